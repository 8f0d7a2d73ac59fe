#include "framework/core/unit/data/unitDatabaseAuthorizer.h"

#include <QByteArray>
#include <sqlcipher/sqlite3.h>

namespace halvex::db {

namespace {

bool isTemp(const char *database)
{
    return database && qstricmp(database, "temp") == 0;
}

// Server SQL may only ask about the schema, check the database and set its own version: every other
// pragma could change the key or cipher, lock the file (locking_mode), stop later writes
// (query_only), or change how the database is kept (journal_mode, schema_version,
// temp_store_directory, ...). Those marked Read may only be asked, not set; those marked Set are set
// in the main database only (the temp one lives as long as the connection).
bool allowedPragma(const char *name, const char *value, const char *database)
{
    if (!name)
        return false;
    enum Use
    {
        Ask, // a question, its value naming what is asked
        Read,
        Set,
    };
    struct Allowed
    {
        const char *name;
        Use use;
    };
    static const Allowed allowed[] = {
        {"table_info", Ask},       {"table_xinfo", Ask},       {"table_list", Ask},
        {"index_list", Ask},       {"index_info", Ask},        {"index_xinfo", Ask},
        {"foreign_key_list", Ask}, {"foreign_key_check", Ask}, {"integrity_check", Ask},
        {"quick_check", Ask},      {"user_version", Set},      {"defer_foreign_keys", Set},
        {"foreign_keys", Read},    {"encoding", Read},         {"page_size", Read},
        {"page_count", Read},      {"freelist_count", Read},   {"application_id", Read},
        {"data_version", Read},    {"collation_list", Read},   {"function_list", Read},
        {"pragma_list", Read},     {"compile_options", Read},
    };
    const QByteArray pragma = QByteArray(name).toLower();
    for (const Allowed &a : allowed)
        if (pragma == a.name)
            return !value || a.use == Ask || (a.use == Set && !isTemp(database));
    return false;
}

// Functions with effects beyond the statement (an extension library, a tokenizer by address).
bool allowedFunction(const char *name)
{
    return !name || (qstricmp(name, "load_extension") != 0 && qstricmp(name, "fts3_tokenizer") != 0);
}

int authorizeUpdateScript(void *, int action, const char *arg1, const char *arg2, const char *database,
                          const char *)
{
    switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
    // Temp objects live as long as the connection: a temp table hides the real one of that name, a
    // temp trigger acts on every later write of the program.
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_TEMP_TRIGGER:
    case SQLITE_DROP_TEMP_VIEW:
        return SQLITE_DENY;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
    case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_VTABLE:
    case SQLITE_ALTER_TABLE:
        return isTemp(database) ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_FUNCTION:
        return allowedFunction(arg2) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_PRAGMA:
        return allowedPragma(arg1, arg2, database) ? SQLITE_OK : SQLITE_DENY;
    default:
        return SQLITE_OK;
    }
}

// Virtual machine steps between two looks at the clock.
constexpr int kStepsBetweenChecks = 1000;

} // namespace

UpdateScriptAuthorizer::UpdateScriptAuthorizer(Connection &connection, std::chrono::milliseconds TimeLimit)
    : m_connection(connection), m_deadline(std::chrono::steady_clock::now() + TimeLimit)
{
    sqlite3_set_authorizer(m_connection.Handle(), authorizeUpdateScript, nullptr);
    sqlite3_progress_handler(m_connection.Handle(), kStepsBetweenChecks, &stopAtDeadline, this);
}

UpdateScriptAuthorizer::~UpdateScriptAuthorizer()
{
    sqlite3_progress_handler(m_connection.Handle(), 0, nullptr, nullptr);
    sqlite3_set_authorizer(m_connection.Handle(), nullptr, nullptr);
}

int UpdateScriptAuthorizer::stopAtDeadline(void *guard)
{
    auto *self = static_cast<UpdateScriptAuthorizer *>(guard);
    if (self->m_timedOut || std::chrono::steady_clock::now() < self->m_deadline)
        return 0;
    self->m_timedOut = true;
    return 1;
}

} // namespace halvex::db
