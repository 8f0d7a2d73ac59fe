#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/unit/data/unitDatabaseConnection.h"

#include <chrono>

namespace halvex::db {

// How long SQL from the update server may run while one guard lives (a whole script).
inline constexpr std::chrono::milliseconds kUpdateScriptTimeLimit{60000};

// While it lives, statements prepared on the connection run only the pragmas of a short list (schema
// questions, checks, the user version) and may change nothing that outlives them on the connection:
// no ATTACH or DETACH, no TEMP table, view, index or trigger (made or dropped), no writes into the temp
// schema, no extension loading. SQL from the update server runs under it, so a script can neither change the
// key or the cipher nor leave the database locked, read-only, hidden behind a temp table or kept otherwise. A
// refused statement fails to prepare (an EDatabaseError of the caller's statement). A statement still
// running when TimeLimit has passed since the guard was made is interrupted (SQLITE_INTERRUPT, an
// EDatabaseError of the caller's statement), once: the caller's rollback after it runs freely.
class HALVEX_CORE_EXPORT UpdateScriptAuthorizer
{
public:
    explicit UpdateScriptAuthorizer(Connection &connection,
                                    std::chrono::milliseconds TimeLimit = kUpdateScriptTimeLimit);
    ~UpdateScriptAuthorizer();
    UpdateScriptAuthorizer(const UpdateScriptAuthorizer &) = delete;
    UpdateScriptAuthorizer &operator=(const UpdateScriptAuthorizer &) = delete;

    // True once a statement was interrupted for the time limit.
    bool TimedOut() const { return m_timedOut; }

private:
    static int stopAtDeadline(void *guard);

    Connection &m_connection;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_timedOut = false;
};

} // namespace halvex::db
