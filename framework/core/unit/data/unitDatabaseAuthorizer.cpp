#include "framework/core/unit/data/unitDatabaseAuthorizer.h"

#include <QByteArray>
#include <sqlcipher/sqlite3.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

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

// The bits a UTF-8 lead byte (0xC0 and above) gives its character, as the engine's table has them.
constexpr std::uint32_t leadBits(std::uint32_t lead)
{
    return lead < 0xE0   ? lead - 0xC0
           : lead < 0xF0 ? lead - 0xE0
           : lead < 0xF8 ? lead - 0xF0
           : lead < 0xFC ? lead - 0xF8
           : lead < 0xFE ? lead - 0xFC
                         : 0;
}

// One character of NUL-terminated text, not at its end, read as the engine reads UTF-8; Text moves past
// it. A lead byte takes every continuation byte after it, any other byte stands for itself, and an
// overlong form, a surrogate, U+FFFE and U+FFFF read as U+FFFD: an overlong '%' is no wildcard.
char32_t readChar(const unsigned char *&text) noexcept
{
    std::uint32_t c = *text++;
    if (c >= 0xC0) {
        c = leadBits(c);
        while ((*text & 0xC0) == 0x80)
            c = (c << 6) + (*text++ & 0x3Fu);
        if (c < 0x80 || (c & 0xFFFFF800u) == 0xD800 || (c & 0xFFFFFFFEu) == 0xFFFE)
            c = 0xFFFD;
    }
    return c;
}

// What the pattern's characters mean: LIKE's or GLOB's.
struct PatternSyntax
{
    char32_t anyRun; // '%' or '*'
    char32_t anyOne; // '_' or '?'
    char32_t escape; // LIKE's ESCAPE character, 0 for none
    bool classes;    // GLOB's "[a-z]", "[^]x]"
};

// One element of a pattern: any run of characters, any one character, one character, or a class.
// Broken is an escape at the pattern's end or a class that never closes: no text matches past it.
struct PatternElement
{
    enum Kind
    {
        End,
        AnyRun,
        AnyOne,
        Literal,
        Class,
        Broken
    };
    Kind kind = End;
    char32_t c = 0;
    const unsigned char *classBody = nullptr; // just past the class's '['
};

// The element at Pattern, which moves past it.
PatternElement nextElement(const unsigned char *&pattern, const PatternSyntax &syntax) noexcept
{
    if (!*pattern)
        return {};
    const char32_t c = readChar(pattern);
    if (syntax.escape && c == syntax.escape) {
        if (!*pattern)
            return {PatternElement::Broken};
        return {PatternElement::Literal, readChar(pattern)};
    }
    if (c == syntax.anyRun)
        return {PatternElement::AnyRun};
    if (c == syntax.anyOne)
        return {PatternElement::AnyOne};
    if (!syntax.classes || c != U'[')
        return {PatternElement::Literal, c};
    const unsigned char *body = pattern;
    if (*pattern == '^')
        ++pattern;
    if (*pattern == ']')
        ++pattern;
    // A ']' byte is always a character of its own, and a range never ends in one.
    while (*pattern && *pattern != ']')
        ++pattern;
    if (!*pattern)
        return {PatternElement::Broken};
    ++pattern;
    return {PatternElement::Class, 0, body};
}

// Whether C is in the (closed) class at Body, read as the engine reads it: a '-' between two characters
// makes a range, elsewhere it is itself.
bool inClass(const unsigned char *body, char32_t c) noexcept
{
    bool invert = false, seen = false;
    char32_t d = readChar(body);
    if (d == U'^') {
        invert = true;
        d = readChar(body);
    }
    if (d == U']') {
        seen = c == U']';
        d = readChar(body);
    }
    char32_t prior = 0;
    while (d != U']') {
        if (d == U'-' && prior && *body && *body != ']') {
            const char32_t high = readChar(body);
            seen |= c >= prior && c <= high;
            prior = 0;
        } else {
            seen |= c == d;
            prior = d;
        }
        d = readChar(body);
    }
    return seen != invert;
}

bool elementMatches(const PatternElement &element, char32_t c) noexcept
{
    switch (element.kind) {
    case PatternElement::AnyOne:
        return true;
    case PatternElement::Literal:
        return element.c == c;
    case PatternElement::Class:
        return inClass(element.classBody, c);
    default:
        return false;
    }
}

// Walks pattern and text in place, copying neither (a value may be hundreds of megabytes). Every element
// but a run matches exactly one character, so a failed attempt only ever needs to go back to the last
// run and let it take one character more: at most (text x pattern) steps, never the exponential
// backtracking of the engine's recursive matcher. Past the deadline it gives up (nullopt).
std::optional<bool> matchPattern(const unsigned char *pattern, const unsigned char *text,
                                 const PatternSyntax &syntax,
                                 std::chrono::steady_clock::time_point deadline) noexcept
{
    const unsigned char *afterRun = nullptr; // the pattern past the last run
    const unsigned char *runEnd = nullptr;   // where the text that run takes ends
    unsigned steps = 0;
    while (*text) {
        if (++steps % kMatchStepsBetweenChecks == 0 && std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        const PatternElement element = nextElement(pattern, syntax);
        if (element.kind == PatternElement::AnyRun) {
            afterRun = pattern;
            runEnd = text;
            continue;
        }
        if (element.kind == PatternElement::Broken)
            return false;
        const unsigned char *next = text;
        if (elementMatches(element, readChar(next))) {
            text = next;
        } else if (afterRun) {
            readChar(runEnd);
            // The run takes at least the text up to where the element after it can match: for an ASCII
            // character (always a character of its own in UTF-8) that place is found at once.
            const unsigned char *rest = afterRun;
            const PatternElement following = nextElement(rest, syntax);
            if (following.kind == PatternElement::Literal && following.c < 0x80 && *runEnd) {
                const char *found =
                    std::strchr(reinterpret_cast<const char *>(runEnd), static_cast<int>(following.c));
                runEnd = found ? reinterpret_cast<const unsigned char *>(found)
                               : runEnd + std::strlen(reinterpret_cast<const char *>(runEnd));
            }
            pattern = afterRun;
            text = runEnd;
        } else {
            return false;
        }
    }
    for (;;) {
        const PatternElement element = nextElement(pattern, syntax);
        if (element.kind != PatternElement::AnyRun)
            return element.kind == PatternElement::End;
    }
}

// like(pattern, text [, escape]) and glob(pattern, text) of server scripts, with the engine's answers
// in the engine's order: the pattern-length limit, the ESCAPE of one character, NULL for a NULL
// argument, LIKE as case-sensitive as the connection's own (case_sensitive_like is on), GLOB with its
// classes. Nothing here allocates or throws, so nothing can unwind through the engine's frames.
void patternFunction(sqlite3_context *context, int argc, sqlite3_value **argv, bool glob) noexcept
{
    if (sqlite3_value_bytes(argv[0]) >
        sqlite3_limit(sqlite3_context_db_handle(context), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
        sqlite3_result_error(context, "LIKE or GLOB pattern too complex", -1);
        return;
    }
    PatternSyntax syntax{glob ? U'*' : U'%', glob ? U'?' : U'_', 0, glob};
    if (argc == 3) {
        const unsigned char *escape = sqlite3_value_text(argv[2]);
        if (!escape)
            return;
        const unsigned char *rest = escape;
        if (!*rest || (readChar(rest), *rest)) {
            sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
            return;
        }
        syntax.escape = readChar(escape);
    }
    const unsigned char *pattern = sqlite3_value_text(argv[0]);
    const unsigned char *text = sqlite3_value_text(argv[1]);
    if (!pattern || !text)
        return;
    const auto &clock = *static_cast<std::shared_ptr<PatternClock> *>(sqlite3_user_data(context));
    const std::optional<bool> matched = matchPattern(pattern, text, syntax, clock->Deadline);
    if (!matched) {
        clock->TimedOut = true;
        sqlite3_result_error_code(context, SQLITE_INTERRUPT);
        return;
    }
    sqlite3_result_int(context, *matched ? 1 : 0);
}

void likeFunction(sqlite3_context *context, int argc, sqlite3_value **argv) noexcept
{
    patternFunction(context, argc, argv, false);
}

void globFunction(sqlite3_context *context, int argc, sqlite3_value **argv) noexcept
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
