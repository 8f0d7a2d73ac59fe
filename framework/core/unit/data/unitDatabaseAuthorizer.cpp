#include "framework/core/unit/data/unitDatabaseAuthorizer.h"

#include <QByteArray>
#include <sqlcipher/sqlite3.h>

namespace halvex::db {

namespace {

// Server SQL may only ask about the schema, check the database and set its own version: every other
// pragma could change the key or cipher, lock the file (locking_mode), stop later writes
// (query_only), or change how the database is kept (journal_mode, schema_version,
// temp_store_directory, ...). Those marked read may only be asked, not set.
bool allowedPragma(const char *name, const char *value)
{
    if (!name)
        return false;
    struct Allowed
    {
        const char *name;
        bool readOnly;
    };
    static const Allowed allowed[] = {
        {"table_info", false},       {"table_xinfo", false},       {"table_list", false},
        {"index_list", false},       {"index_info", false},        {"index_xinfo", false},
        {"foreign_key_list", false}, {"foreign_key_check", false}, {"integrity_check", false},
        {"quick_check", false},      {"user_version", false},      {"defer_foreign_keys", false},
        {"foreign_keys", true},      {"encoding", true},           {"page_size", true},
        {"page_count", true},        {"freelist_count", true},     {"application_id", true},
        {"data_version", true},      {"collation_list", true},     {"function_list", true},
        {"pragma_list", true},       {"compile_options", true},
    };
    const QByteArray pragma = QByteArray(name).toLower();
    for (const Allowed &a : allowed)
        if (pragma == a.name)
            return !a.readOnly || !value;
    return false;
}

int authorizeUpdateScript(void *, int action, const char *arg1, const char *arg2, const char *, const char *)
{
    switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
        return SQLITE_DENY;
    case SQLITE_PRAGMA:
        return allowedPragma(arg1, arg2) ? SQLITE_OK : SQLITE_DENY;
    default:
        return SQLITE_OK;
    }
}

} // namespace

UpdateScriptAuthorizer::UpdateScriptAuthorizer(Connection &connection) : m_connection(connection)
{
    sqlite3_set_authorizer(m_connection.Handle(), authorizeUpdateScript, nullptr);
}

UpdateScriptAuthorizer::~UpdateScriptAuthorizer()
{
    sqlite3_set_authorizer(m_connection.Handle(), nullptr, nullptr);
}

} // namespace halvex::db
