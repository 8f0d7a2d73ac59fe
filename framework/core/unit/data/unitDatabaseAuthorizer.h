#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/unit/data/unitDatabaseConnection.h"

namespace halvex::db {

// While it lives, statements prepared on the connection may not ATTACH or DETACH, and run only the
// pragmas of a short list (schema questions, checks, the user version): SQL from the update server
// runs under it, so a script can neither change the key or the cipher nor leave the database
// locked, read-only or kept otherwise. A refused statement fails to prepare (an EDatabaseError of
// the caller's statement).
class HALVEX_CORE_EXPORT UpdateScriptAuthorizer
{
public:
    explicit UpdateScriptAuthorizer(Connection &connection);
    ~UpdateScriptAuthorizer();
    UpdateScriptAuthorizer(const UpdateScriptAuthorizer &) = delete;
    UpdateScriptAuthorizer &operator=(const UpdateScriptAuthorizer &) = delete;

private:
    Connection &m_connection;
};

} // namespace halvex::db
