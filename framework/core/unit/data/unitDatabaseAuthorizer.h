#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/unit/data/unitDatabaseConnection.h"

#include <atomic>
#include <chrono>
#include <memory>

namespace halvex::db {

// How long SQL from the update server may run while one guard lives (a whole script).
inline constexpr std::chrono::milliseconds kUpdateScriptTimeLimit{60000};

// The deadline the guard's LIKE and GLOB keep to, and whether one of them stopped at it.
struct PatternClock
{
    explicit PatternClock(std::chrono::steady_clock::time_point deadline) : Deadline(deadline) {}
    const std::chrono::steady_clock::time_point Deadline;
    std::atomic<bool> TimedOut{false};
};

// While it lives, statements prepared on the connection run only the pragmas of a short list (schema
// questions, checks, the user version) and may change nothing that outlives them on the connection:
// no ATTACH or DETACH, no TEMP table, view, index or trigger (made or dropped), no writes into the temp
// schema, no extension loading. SQL from the update server runs under it, so a script can neither change the
// key or the cipher nor leave the database locked, read-only, hidden behind a temp table or kept otherwise. A
// refused statement fails to prepare (an EDatabaseError of the caller's statement). A statement still
// running when TimeLimit has passed since the guard was made is interrupted (SQLITE_INTERRUPT, an
// EDatabaseError of the caller's statement), once: the caller's rollback after it runs freely. LIKE and
// GLOB match without backtracking and watch the same clock, so one statement cannot outlast it either.
// Transaction statements (BEGIN, COMMIT, END, ROLLBACK, SAVEPOINT, RELEASE) are refused, so a script
// runs whole or not at all; the connection's own transaction levels pass.
class HALVEX_CORE_EXPORT UpdateScriptAuthorizer
{
public:
    explicit UpdateScriptAuthorizer(Connection &connection,
                                    std::chrono::milliseconds TimeLimit = kUpdateScriptTimeLimit);
    ~UpdateScriptAuthorizer();
    UpdateScriptAuthorizer(const UpdateScriptAuthorizer &) = delete;
    UpdateScriptAuthorizer &operator=(const UpdateScriptAuthorizer &) = delete;

    // True once a statement was interrupted for the time limit.
    bool TimedOut() const;

    // For the guard's callbacks.
    bool LevelStatementRunning() const;
    bool OwnPatterns() const { return m_ownPatterns; }

private:
    static int stopAtDeadline(void *guard);

    Connection &m_connection;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_timedOut = false;
    std::shared_ptr<PatternClock> m_clock; // the deadline of the guard's LIKE and GLOB
    bool m_ownPatterns = false;
};

} // namespace halvex::db
