#include "framework/core/unit/data/unitDatabaseAuthorizer.h"

#include <QByteArray>
#include <sqlcipher/sqlite3.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// Functions with effects beyond the statement (an extension library, a tokenizer by address), and the
// engine's LIKE and GLOB when the guard could not put its own in their place (they may run for ever).
bool allowedFunction(const char *name, bool ownPatterns)
{
    if (!name)
        return true;
    if (!ownPatterns && (qstricmp(name, "like") == 0 || qstricmp(name, "glob") == 0))
        return false;
    return qstricmp(name, "load_extension") != 0 && qstricmp(name, "fts3_tokenizer") != 0;
}

int authorizeUpdateScript(void *guard, int action, const char *arg1, const char *arg2, const char *database,
                          const char *)
{
    switch (action) {
    // The script runs inside the guard's transaction, whole or not at all: a COMMIT, a ROLLBACK or a
    // savepoint of its own would split it. The transaction levels' own statements pass.
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
        return static_cast<const UpdateScriptAuthorizer *>(guard)->LevelStatementRunning() ? SQLITE_OK
                                                                                           : SQLITE_DENY;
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
        return allowedFunction(arg2, static_cast<const UpdateScriptAuthorizer *>(guard)->OwnPatterns())
                   ? SQLITE_OK
                   : SQLITE_DENY;
    case SQLITE_PRAGMA:
        return allowedPragma(arg1, arg2, database) ? SQLITE_OK : SQLITE_DENY;
    default:
        return SQLITE_OK;
    }
}

// Virtual machine steps between two looks at the clock.
constexpr int kStepsBetweenChecks = 1000;
// Steps of one pattern match between two looks at the clock.
constexpr unsigned kMatchStepsBetweenChecks = 4096;

// One element of a LIKE or GLOB pattern: any run of characters, any one character, one character, or a
// GLOB class ("[a-z]", "[^]x]").
struct PatternPart
{
    enum Kind
    {
        AnyRun,
        AnyOne,
        Literal,
        Class
    };
    Kind kind = Literal;
    char32_t c = 0;
    bool invert = false;
    std::vector<std::pair<char32_t, char32_t>> ranges; // of a class
};

// UTF-8 as the engine reads it: a malformed lead byte stands for itself.
std::u32string codePoints(const unsigned char *text)
{
    std::u32string out;
    if (!text)
        return out;
    const size_t n = std::strlen(reinterpret_cast<const char *>(text));
    for (size_t i = 0; i < n;) {
        char32_t c = text[i++];
        if (c >= 0xC0) {
            int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
            c &= 0xFFu >> (more + 2);
            while (more-- > 0 && i < n && (text[i] & 0xC0) == 0x80)
                c = (c << 6) | (text[i++] & 0x3F);
        }
        out.push_back(c);
    }
    return out;
}

// The pattern's parts; false for a pattern that can match nothing (an escape at its end, a class that
// never closes), as the engine's own matcher answers for those.
bool parsePattern(const std::u32string &p, bool glob, char32_t escape, std::vector<PatternPart> &parts)
{
    for (size_t i = 0; i < p.size();) {
        PatternPart part;
        const char32_t c = p[i++];
        if (!glob && escape && c == escape) {
            if (i == p.size())
                return false;
            part.c = p[i++];
        } else if (c == (glob ? U'*' : U'%')) {
            part.kind = PatternPart::AnyRun;
            if (!parts.empty() && parts.back().kind == PatternPart::AnyRun)
                continue;
        } else if (c == (glob ? U'?' : U'_')) {
            part.kind = PatternPart::AnyOne;
        } else if (glob && c == U'[') {
            part.kind = PatternPart::Class;
            if (i < p.size() && p[i] == U'^') {
                part.invert = true;
                ++i;
            }
            if (i < p.size() && p[i] == U']')
                part.ranges.emplace_back(U']', U']'), ++i;
            char32_t prior = 0;
            while (i < p.size() && p[i] != U']') {
                const char32_t d = p[i++];
                if (d == U'-' && prior && i < p.size() && p[i] != U']') {
                    part.ranges.back().second = p[i++];
                    prior = 0;
                } else {
                    part.ranges.emplace_back(d, d);
                    prior = d;
                }
            }
            if (i == p.size())
                return false;
            ++i;
        } else {
            part.c = c;
        }
        parts.push_back(std::move(part));
    }
    return true;
}

bool partMatches(const PatternPart &part, char32_t c)
{
    switch (part.kind) {
    case PatternPart::AnyOne:
        return true;
    case PatternPart::Literal:
        return part.c == c;
    case PatternPart::Class: {
        bool seen = false;
        for (const auto &[low, high] : part.ranges)
            seen |= c >= low && c <= high;
        return seen != part.invert;
    }
    case PatternPart::AnyRun:
        break;
    }
    return false;
}

// Every part but a run matches exactly one character, so a failed attempt only ever needs to go back to
// the last run and let it take one character more: at most (text x pattern) steps, never the
// exponential backtracking of the engine's recursive matcher. Past the deadline it gives up (nullopt).
std::optional<bool> matchParts(const std::vector<PatternPart> &parts, const std::u32string &text,
                               std::chrono::steady_clock::time_point deadline)
{
    size_t t = 0, p = 0, run = SIZE_MAX, resume = 0;
    unsigned steps = 0;
    while (t < text.size()) {
        if (++steps % kMatchStepsBetweenChecks == 0 && std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        if (p < parts.size() && parts[p].kind == PatternPart::AnyRun) {
            run = p++;
            resume = t;
        } else if (p < parts.size() && partMatches(parts[p], text[t])) {
            ++p;
            ++t;
        } else if (run != SIZE_MAX) {
            p = run + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < parts.size() && parts[p].kind == PatternPart::AnyRun)
        ++p;
    return p == parts.size();
}

// like(pattern, text [, escape]) and glob(pattern, text) of server scripts, with the engine's answers:
// NULL for a NULL argument, LIKE as case-sensitive as the connection's own (case_sensitive_like is on),
// a one-character ESCAPE, GLOB with its classes.
void patternFunction(sqlite3_context *context, int argc, sqlite3_value **argv, bool glob)
{
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL)
            return;
    const auto &clock = *static_cast<std::shared_ptr<PatternClock> *>(sqlite3_user_data(context));
    const std::u32string pattern = codePoints(sqlite3_value_text(argv[0]));
    const std::u32string text = codePoints(sqlite3_value_text(argv[1]));
    if (sqlite3_value_bytes(argv[0]) >
        sqlite3_limit(sqlite3_context_db_handle(context), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
        sqlite3_result_error(context, "LIKE or GLOB pattern too complex", -1);
        return;
    }
    char32_t escape = 0;
    if (argc == 3) {
        const std::u32string e = codePoints(sqlite3_value_text(argv[2]));
        if (e.size() != 1) {
            sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = e[0];
    }
    std::vector<PatternPart> parts;
    if (!parsePattern(pattern, glob, escape, parts)) {
        sqlite3_result_int(context, 0);
        return;
    }
    const std::optional<bool> matched = matchParts(parts, text, clock->Deadline);
    if (!matched) {
        clock->TimedOut = true;
        sqlite3_result_error_code(context, SQLITE_INTERRUPT);
        return;
    }
    sqlite3_result_int(context, *matched ? 1 : 0);
}

void likeFunction(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    patternFunction(context, argc, argv, false);
}

void globFunction(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    patternFunction(context, argc, argv, true);
}

// Registers the matchers above for LIKE and GLOB on Clock. Each registration keeps a share of the clock
// until the engine drops it, so a function left registered never reaches a guard that is gone.
// Not deterministic, so the engine refuses them in an index expression or a partial index's WHERE: the
// connection's own LIKE and GLOB (from case_sensitive_like) are not deterministic either, so such an index
// would make the schema unreadable on the connection at its next reload. Not SQLITE_DIRECTONLY: the
// engine in use predates it, and it would break a trigger or view using LIKE while the guard lives.
bool registerPatternFunctions(sqlite3 *db, const std::shared_ptr<PatternClock> &clock)
{
    constexpr int flags = SQLITE_UTF8;
    const auto add = [&](const char *name, int args,
                         void (*function)(sqlite3_context *, int, sqlite3_value **)) {
        // The engine frees the share (xDestroy) also when the registration fails.
        return sqlite3_create_function_v2(db, name, args, flags, new std::shared_ptr<PatternClock>(clock),
                                          function, nullptr, nullptr, [](void *share) {
                                              delete static_cast<std::shared_ptr<PatternClock> *>(share);
                                          }) == SQLITE_OK;
    };
    return add("like", 2, likeFunction) && add("like", 3, likeFunction) && add("glob", 2, globFunction);
}

} // namespace

UpdateScriptAuthorizer::UpdateScriptAuthorizer(Connection &connection, std::chrono::milliseconds TimeLimit)
    : m_connection(connection), m_deadline(std::chrono::steady_clock::now() + TimeLimit),
      m_clock(std::make_shared<PatternClock>(m_deadline))
{
    // The engine's LIKE and GLOB backtrack without bound on patterns like '%a%a%a%a%b', inside one step
    // of the virtual machine where the progress handler never looks at the clock; these do not.
    m_ownPatterns = registerPatternFunctions(m_connection.Handle(), m_clock);
    sqlite3_set_authorizer(m_connection.Handle(), authorizeUpdateScript, this);
    sqlite3_progress_handler(m_connection.Handle(), kStepsBetweenChecks, &stopAtDeadline, this);
}

UpdateScriptAuthorizer::~UpdateScriptAuthorizer()
{
    sqlite3_progress_handler(m_connection.Handle(), 0, nullptr, nullptr);
    sqlite3_set_authorizer(m_connection.Handle(), nullptr, nullptr);
    // The engine's own functions back (they use an index where they can): the pragma registers LIKE
    // and GLOB again. Ours without a deadline first, should an engine keep GLOB apart from the pragma.
    registerPatternFunctions(m_connection.Handle(),
                             std::make_shared<PatternClock>(std::chrono::steady_clock::time_point::max()));
    sqlite3_exec(m_connection.Handle(), "PRAGMA case_sensitive_like = ON", nullptr, nullptr, nullptr);
}

bool UpdateScriptAuthorizer::TimedOut() const
{
    return m_timedOut || m_clock->TimedOut;
}

bool UpdateScriptAuthorizer::LevelStatementRunning() const
{
    return m_connection.RunningLevelStatement();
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
