#include "framework/core/unit/data/unitDatabaseConnection.h"

#include "platform/PlatformLog.h"

#include <QFile>
#include <QFileInfo>
#include <sqlcipher/sqlite3.h>
#include <utility>

#include <cstdlib>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

EDatabaseError::EDatabaseError(const QString &message, int errorCode)
    : EHalvexError(message), ErrorCode(errorCode)
{
}

bool EDatabaseError::Damaged() const
{
    return ErrorCode == SQLITE_CORRUPT || ErrorCode == SQLITE_NOTADB;
}

namespace halvex::db {

namespace {

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx"))) void zeroUpperVectorState()
{
    _mm256_zeroupper();
}
#endif

// Qt's seeded string hash and static initialisers of Qt's libraries leave the upper halves of the AVX
// registers in use; every one of the key derivation's ~256,000 small SHA-1 calls (SSE code) then pays
// a state-transition penalty, which doubles its time. Cleared right before the first keyed read.
void clearUpperVectorState()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool hasAvx = __builtin_cpu_supports("avx");
    if (hasAvx)
        zeroUpperVectorState();
#endif
}

const int kDefaultBusyTimeoutMs = 10000;

// The first column of a one-row pragma as text (empty when it returns nothing).
QString pragmaText(sqlite3 *db, const char *pragma)
{
    QString text;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, pragma, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    return text;
}

// The cipher's page size for this connection (PRAGMA cipher_page_size reads no page).
qint64 cipherPageSize(sqlite3 *db)
{
    bool ok = false;
    const qint64 size = pragmaText(db, "PRAGMA cipher_page_size").toLongLong(&ok);
    return ok ? size : 1024;
}

} // namespace

// Reads the first 16 bytes: a plain SQLite file starts with "SQLite format 3\0".
bool IsPlainSqliteFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.read(16) == QByteArray("SQLite format 3\0", 16);
}

void DatabaseLock::lock()
{
    if (!m_mutex.try_lock()) {
        ++m_waiters;
        m_mutex.lock();
        --m_waiters;
    }
    m_owner.store(std::this_thread::get_id());
    ++m_depth;
}

bool DatabaseLock::try_lock()
{
    if (!m_mutex.try_lock())
        return false;
    m_owner.store(std::this_thread::get_id());
    ++m_depth;
    return true;
}

void DatabaseLock::unlock()
{
    Q_ASSERT_X(HeldByCurrentThread(), "DatabaseLock::unlock", "released by a thread that does not hold it");
    if (--m_depth == 0)
        m_owner.store(std::thread::id());
    m_mutex.unlock();
}

bool DatabaseLock::HeldByCurrentThread() const
{
    return m_owner.load() == std::this_thread::get_id();
}

void DatabaseLock::AssertNotHeld(const char *where) const
{
#ifndef NDEBUG
    if (HeldByCurrentThread()) {
        halvex::platform::logMessage(halvex::platform::LogLevel::Error,
                                     std::string("Database lock held while waiting for another thread: ") +
                                         where);
        std::abort();
    }
#else
    (void)where;
#endif
}

DatabaseLock &HalvexDBLock()
{
    static DatabaseLock lock;
    return lock;
}

namespace {

// Refuses a file that cannot be what the mode expects, before the engine could create or read it.
void checkFileForMode(const QString &fileName, const QFileInfo &info, Connection::OpenMode mode)
{
    if (mode == Connection::OpenMode::Existing) {
        if (!info.exists())
            throw EDatabaseError(QStringLiteral("Database file not found: %1").arg(fileName),
                                 SQLITE_CANTOPEN);
        if (info.size() == 0)
            throw EDatabaseError(QStringLiteral("Database file is empty, not a database: %1").arg(fileName),
                                 SQLITE_NOTADB);
    } else if (info.exists()) {
        throw EDatabaseError(QStringLiteral("Database file already exists: %1").arg(fileName),
                             SQLITE_CANTOPEN);
    }
}

// Why the first keyed read failed, as a message and code naming the file: locked, plain, cut, wrong key or
// other.
std::pair<QString, int> firstReadFailure(sqlite3 *db, const QString &fileName, const QFileInfo &info,
                                         Connection::OpenMode mode, int check, const QString &reason)
{
    const bool existing = mode == Connection::OpenMode::Existing;
    if (check == SQLITE_BUSY || check == SQLITE_LOCKED)
        return {QStringLiteral("Database is locked by another process: %1").arg(fileName), check};
    if (existing && IsPlainSqliteFile(fileName))
        return {QStringLiteral("Database file is not encrypted (a plain SQLite database): %1").arg(fileName),
                SQLITE_NOTADB};
    // No key can open less than one page: the file was cut, not keyed differently.
    if (existing && info.size() < cipherPageSize(db))
        return {QStringLiteral("Database file is damaged (shorter than one page of %1 bytes): %2")
                    .arg(cipherPageSize(db))
                    .arg(fileName),
                SQLITE_CORRUPT};
    if (check == SQLITE_NOTADB)
        return {QStringLiteral("Database file cannot be opened with the configured table passwords "
                               "(wrong key) or is not a database: %1")
                    .arg(fileName),
                check};
    return {QStringLiteral("Cannot read database file %1: %2").arg(fileName, reason), check};
}

} // namespace

Connection::Connection(const QString &fileName, const QByteArray &key, OpenMode mode) : m_fileName(fileName)
{
    const QFileInfo info(fileName);
    checkFileForMode(fileName, info, mode);

    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
    if (mode == OpenMode::CreateNew)
        flags |= SQLITE_OPEN_CREATE;
    const int rc = sqlite3_open_v2(QFile::encodeName(fileName).constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString reason = QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc));
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw EDatabaseError(QStringLiteral("Cannot open database file %1: %2").arg(fileName, reason), rc);
    }
    sqlite3_extended_result_codes(m_db, 0);

    auto closeAndThrow = [this](const QString &message, int code) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw EDatabaseError(message, code);
    };

    if (key.isEmpty())
        closeAndThrow(QStringLiteral("No key for the database file %1").arg(fileName), SQLITE_MISUSE);
    if (sqlite3_key_v2(m_db, "main", key.constData(), static_cast<int>(key.size())) != SQLITE_OK)
        closeAndThrow(QStringLiteral("Cannot set the key of the database file %1").arg(fileName),
                      SQLITE_ERROR);
    SetBusyTimeout(kDefaultBusyTimeoutMs);

    // The key is only tried by the first read: do it now, so a wrong key fails here.
    clearUpperVectorState();
    char *checkError = nullptr;
    const int check = sqlite3_exec(m_db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &checkError);
    if (check != SQLITE_OK) {
        // Taken now: the calls below that tell the causes apart overwrite the connection's message.
        const QString reason = QString::fromUtf8(checkError ? checkError : sqlite3_errstr(check));
        sqlite3_free(checkError);
        const auto [message, code] = firstReadFailure(m_db, fileName, info, mode, check, reason);
        closeAndThrow(message, code);
    }

    // An engine without the cipher would have read a plain file and ignored the key.
    if (pragmaText(m_db, "PRAGMA cipher_version").isEmpty())
        closeAndThrow(QStringLiteral("The SQL engine has no encryption; refusing to open %1").arg(fileName),
                      SQLITE_MISUSE);

    // The connection is for writing: say so now rather than at the first write.
    if (sqlite3_db_readonly(m_db, "main") == 1)
        closeAndThrow(QStringLiteral("Database file is read-only: %1").arg(fileName), SQLITE_READONLY);
    if (::access(QFile::encodeName(info.absolutePath()).constData(), W_OK) != 0)
        closeAndThrow(
            QStringLiteral("Database folder is read-only (no journal can be written): %1").arg(fileName),
            SQLITE_READONLY);

    ExecuteDirect(QStringLiteral("PRAGMA case_sensitive_like = ON; PRAGMA synchronous = FULL;"));
}

Connection::~Connection()
{
    if (m_db)
        sqlite3_close_v2(m_db);
}

void Connection::RaiseLastError(const QString &what, int code) const
{
    RaiseError(what, code, QString::fromUtf8(sqlite3_errmsg(m_db)));
}

void Connection::RaiseError(const QString &what, int code, QString reason) const
{
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
        reason = QStringLiteral("database is locked by another process");
    throw EDatabaseError(QStringLiteral("%1 (%2): %3").arg(what, m_fileName, reason), code);
}

void Connection::ExecuteDirect(const QString &sql)
{
    char *error = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString reason = QString::fromUtf8(error ? error : sqlite3_errstr(rc));
        sqlite3_free(error);
        RaiseError(QStringLiteral("SQL failed"), rc, reason);
    }
}

bool Connection::InTransaction() const
{
    return sqlite3_get_autocommit(m_db) == 0;
}

static QString savepointName(int depth)
{
    return QStringLiteral("halvex_level_%1").arg(depth);
}

namespace {

// Marks a level's own statement for the time it is prepared and run.
class LevelStatement
{
public:
    explicit LevelStatement(bool &flag) : m_flag(flag), m_previous(std::exchange(flag, true)) {}
    ~LevelStatement() { m_flag = m_previous; }
    LevelStatement(const LevelStatement &) = delete;
    LevelStatement &operator=(const LevelStatement &) = delete;

private:
    bool &m_flag;
    bool m_previous;
};

} // namespace

void Connection::BeginLevel()
{
    // SQLite may have rolled the whole transaction back on its own (a full disk, an interrupt).
    if (!InTransaction())
        m_depth = 0;
    const LevelStatement own(m_levelStatement);
    ExecuteDirect(m_depth == 0 ? QStringLiteral("BEGIN IMMEDIATE")
                               : QStringLiteral("SAVEPOINT ") + savepointName(m_depth));
    ++m_depth;
}

void Connection::CommitLevel()
{
    if (m_depth == 0 || !InTransaction()) {
        m_depth = 0;
        throw EDatabaseError(QStringLiteral("No transaction is active on %1").arg(m_fileName));
    }
    const LevelStatement own(m_levelStatement);
    ExecuteDirect(m_depth == 1 ? QStringLiteral("COMMIT")
                               : QStringLiteral("RELEASE ") + savepointName(m_depth - 1));
    --m_depth;
}

void Connection::RollbackLevel()
{
    if (m_depth == 0)
        return;
    --m_depth;
    if (!InTransaction()) {
        m_depth = 0;
        return;
    }
    const LevelStatement own(m_levelStatement);
    if (m_depth == 0) {
        ExecuteDirect(QStringLiteral("ROLLBACK"));
        return;
    }
    const QString name = savepointName(m_depth);
    ExecuteDirect(QStringLiteral("ROLLBACK TO %1; RELEASE %1").arg(name));
}

qint64 Connection::LastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

qint64 Connection::TotalChanges() const
{
    return sqlite3_total_changes(m_db);
}

int Connection::LastChanges() const
{
    return sqlite3_changes(m_db);
}

void Connection::SetBusyTimeout(int milliseconds)
{
    m_busyTimeout = milliseconds;
    sqlite3_busy_timeout(m_db, milliseconds);
}

} // namespace halvex::db
