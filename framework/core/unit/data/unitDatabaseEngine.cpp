/*
 * Implements the encrypted SQLite connection, its statements, the process-wide recursive lock, the
 * whole-file operations (create, back up, attach a snapshot, check) and the authorizer for server
 * scripts. A Connection opens the file and proves the key with a first read. Statement objects
 * then prepare, bind, step and read columns on its handle, and ExecuteScript walks a
 * multi-statement text by preparing one statement at a time from a moving byte offset. TFieldType
 * links both directions: DeriveFieldType and FieldTypeOfDeclaration choose a type, Bind turns a
 * QVariant into an SQLite value, and ColumnValue turns a cell back. BackupDatabase,
 * AttachedSnapshot and IntegrityCheck take HalvexDBLock around their work on a shared connection,
 * and CreateDatabase and BackupDatabase delete the file they were writing when they fail.
 */
#include "framework/core/unit/data/unitDatabaseEngine.h"

#include "platform/PlatformLog.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <sqlcipher/sqlite3.h>

#include <cstdlib>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

EDatabaseError::EDatabaseError(const QString &message, int errorCode)
    : EHalvexError(message), ErrorCode(errorCode)
{
}

namespace halvex::db {

namespace {

#if defined(__x86_64__) || defined(__i386__)
// The target attribute lets this one function use an AVX instruction while the rest of the file is
// built without AVX.
__attribute__((target("avx"))) void zeroUpperVectorState()
{
    // Executing this on a CPU without AVX is an illegal instruction, so it is only reached after
    // the runtime check in clearUpperVectorState.
    _mm256_zeroupper();
}
#endif

// Qt's seeded string hash and static initialisers of Qt's libraries leave the upper halves of the AVX
// registers in use; every one of the key derivation's ~256,000 small SHA-1 calls (SSE code) then pays
// a state-transition penalty, which doubles its time. Cleared right before the first keyed read.
void clearUpperVectorState()
{
#if defined(__x86_64__) || defined(__i386__)
    // The CPU feature query runs once per process; later calls reuse the cached answer.
    static const bool hasAvx = __builtin_cpu_supports("avx");
    if (hasAvx)
        zeroUpperVectorState();
#endif
}

// Busy timeout every new connection starts with, applied in the constructor before the first read
// so that read already waits on a locked file instead of failing at once.
const int kDefaultBusyTimeoutMs = 10000;

QString fromUtf8(const char *text)
{
    // A null C string from the engine (for example a column name that cannot be reported) becomes
    // a null QString, not a crash.
    return text ? QString::fromUtf8(text) : QString();
}

QString dateTimeText(const QVariant &value)
{
    // A bare date is stored as that date at midnight, so dates and date-times share one text
    // format and sort together.
    if (value.metaType().id() == QMetaType::QDate)
        return QDateTime(value.toDate(), QTime(0, 0)).toString(QLatin1String(kDateTimeFormat));
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime().toString(QLatin1String(kDateTimeFormat));
    return value.toString();
}

// Reads the first 16 bytes: a plain SQLite file starts with "SQLite format 3\0".
bool looksLikePlainSqlite(const QString &fileName)
{
    QFile file(fileName);
    // An unreadable file counts as not plain, so the caller goes on to its other explanations of
    // the failure.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.read(16) == QByteArray("SQLite format 3\0", 16);
}

// The cipher's page size for this connection (PRAGMA cipher_page_size reads no page).
qint64 cipherPageSize(sqlite3 *db)
{
    qint64 size = 1024;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA cipher_page_size", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        size = sqlite3_column_int64(stmt, 0);
    // Finalizing a null statement is a harmless no-op in SQLite, so this also covers the
    // failed-prepare path.
    sqlite3_finalize(stmt);
    return size;
}

} // namespace

// Bool is left out on purpose in effect: booleans take their own 0/1 branch in Bind, while every
// signed and unsigned integer type is bound as a 64-bit integer.
bool IsIntegralValue(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// Chooses a field type from a value's runtime type: int or short gives ftInteger, qint64 gives
// ftFloat, and unsigned types or byte arrays give ftVariant. A qint64 still binds exactly, because
// Bind's ftFloat branch sends integral values through sqlite3_bind_int64.
TFieldType DeriveFieldType(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Short:
    case QMetaType::Int:
        return ftInteger;
    case QMetaType::Float:
    case QMetaType::Double:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return ftFloat;
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        return ftDateTime;
    case QMetaType::Bool:
        return ftBoolean;
    case QMetaType::QString:
        return ftString;
    default:
        return ftVariant;
    }
}

// Tests run in order and the first match wins, so "DATEINT" is ftDateTime. "BIGINT" gives
// ftInteger and "VARCHAR(40)" gives ftString. An empty declaration, which is what expression
// columns report, gives ftVariant, and "BLOB" also falls through to ftVariant.
TFieldType FieldTypeOfDeclaration(const QString &declaredType)
{
    const QString t = declaredType.toUpper();
    if (t.isEmpty())
        return ftVariant;
    if (t.contains(QLatin1String("BOOL")))
        return ftBoolean;
    if (t.contains(QLatin1String("DATE")) || t.contains(QLatin1String("TIME")))
        return ftDateTime;
    if (t.contains(QLatin1String("INT")))
        return ftInteger;
    if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("TEXT")) ||
        t.contains(QLatin1String("CLOB")))
        return ftString;
    if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA")) ||
        t.contains(QLatin1String("DOUB")) || t.contains(QLatin1String("NUMERIC")) ||
        t.contains(QLatin1String("DECIMAL")))
        return ftFloat;
    return ftVariant;
}

void DatabaseLock::lock()
{
    // The uncontended path never touches the waiter counter, so Waiters() counts only threads
    // actually blocked in the lock call below.
    if (!m_mutex.try_lock()) {
        ++m_waiters;
        m_mutex.lock();
        --m_waiters;
    }
    // Set after the mutex is held, so only the owner writes it. A re-entrant lock stores the same
    // id again and only raises the depth.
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
    // The owner is cleared before the mutex is released, so the next thread to acquire cannot have
    // its freshly stored id overwritten by this one. With depth 2, the first unlock only drops to
    // 1 and the thread still owns the lock.
    if (--m_depth == 0)
        m_owner.store(std::thread::id());
    m_mutex.unlock();
}

bool DatabaseLock::HeldByCurrentThread() const
{
    // The atomic lets any thread ask without taking the mutex; a non-owner always sees another id
    // or the empty id.
    return m_owner.load() == std::this_thread::get_id();
}

void DatabaseLock::AssertNotHeld(const char *where) const
{
#ifndef NDEBUG
    // In release builds this check compiles away, so a violation there only shows as a possible
    // deadlock.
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
    // A function-local static is constructed once, thread-safely, on first use, and is shared by
    // every connection in the process.
    static DatabaseLock lock;
    return lock;
}

Connection::Connection(const QString &fileName, const QByteArray &key, OpenMode mode) : m_fileName(fileName)
{
    const QFileInfo info(fileName);
    if (mode == OpenMode::Existing) {
        // The file-level checks run before sqlite3_open_v2 because SQLite would open an empty or
        // missing path as a fresh empty database. Without them, those cases would pass the key
        // check instead of failing.
        if (!info.exists())
            throw EDatabaseError(QStringLiteral("Database file not found: %1").arg(fileName),
                                 SQLITE_CANTOPEN);
        if (info.size() == 0)
            throw EDatabaseError(QStringLiteral("Database file is empty, not a database: %1").arg(fileName),
                                 SQLITE_NOTADB);
    } else if (info.exists()) {
        // CreateNew refuses an existing file, so a create can never key over or overwrite real
        // data.
        throw EDatabaseError(QStringLiteral("Database file already exists: %1").arg(fileName),
                             SQLITE_CANTOPEN);
    }

    // FULLMUTEX makes the handle serialize its own calls. That is why each column call in
    // ColumnValue takes the connection's mutex.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
    if (mode == OpenMode::CreateNew)
        flags |= SQLITE_OPEN_CREATE;
    const int rc = sqlite3_open_v2(QFile::encodeName(fileName).constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually returns a handle even when opening fails, and that handle holds the
        // detailed message; without one, only the generic text of the code is available.
        const QString reason = fromUtf8(m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc));
        // sqlite3_close_v2 accepts a null handle, so this is correct whether or not a handle was
        // returned.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw EDatabaseError(QStringLiteral("Cannot open database file %1: %2").arg(fileName, reason), rc);
    }
    // Only primary codes are reported, so comparisons such as SQLITE_BUSY or SQLITE_NOTADB, here
    // and in EDatabaseError::ErrorCode, match without masking.
    sqlite3_extended_result_codes(m_db, 0);

    // A throwing constructor never runs the destructor, so each failure after the open must close
    // the handle itself before throwing.
    auto closeAndThrow = [this](const QString &message, int code) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw EDatabaseError(message, code);
    };

    // An empty key would open a plain, unencrypted database, so it is refused as misuse before
    // anything is read.
    if (key.isEmpty())
        closeAndThrow(QStringLiteral("No key for the database file %1").arg(fileName), SQLITE_MISUSE);
    if (sqlite3_key_v2(m_db, "main", key.constData(), static_cast<int>(key.size())) != SQLITE_OK)
        closeAndThrow(QStringLiteral("Cannot set the key of the database file %1").arg(fileName),
                      SQLITE_ERROR);
    SetBusyTimeout(kDefaultBusyTimeoutMs);

    // The key is only tried by the first read: do it now, so a wrong key fails here.
    clearUpperVectorState();
    char *checkError = nullptr;
    // Counting sqlite_master entries reads the first page, which is where SQLCipher first applies
    // the key.
    const int check = sqlite3_exec(m_db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &checkError);
    if (check != SQLITE_OK) {
        // Taken now: the calls below that tell the causes apart overwrite the connection's message.
        const QString reason = fromUtf8(checkError ? checkError : sqlite3_errstr(check));
        sqlite3_free(checkError);
        // The causes are tested in a fixed order: a lock, then a plain SQLite header, then a file
        // shorter than one cipher page, then NOTADB as a wrong key, then anything else. For
        // example, a 600-byte file against a page size of 1024 is reported damaged, not wrongly
        // keyed.
        if (check == SQLITE_BUSY || check == SQLITE_LOCKED)
            closeAndThrow(QStringLiteral("Database is locked by another process: %1").arg(fileName), check);
        if (mode == OpenMode::Existing && looksLikePlainSqlite(fileName))
            closeAndThrow(
                QStringLiteral("Database file is not encrypted (a plain SQLite database): %1").arg(fileName),
                SQLITE_NOTADB);
        // No key can open less than one page: the file was cut, not keyed differently.
        if (mode == OpenMode::Existing && info.size() < cipherPageSize(m_db))
            closeAndThrow(QStringLiteral("Database file is damaged (shorter than one page of %1 bytes): %2")
                              .arg(cipherPageSize(m_db))
                              .arg(fileName),
                          SQLITE_CORRUPT);
        if (check == SQLITE_NOTADB)
            closeAndThrow(QStringLiteral("Database file cannot be opened with the configured table passwords "
                                         "(wrong key) or is not a database: %1")
                              .arg(fileName),
                          check);
        closeAndThrow(QStringLiteral("Cannot read database file %1: %2").arg(fileName, reason), check);
    }

    // An engine without the cipher would have read a plain file and ignored the key.
    QString cipherVersion;
    {
        // The Statement is scoped so it is finalized before any later closeAndThrow closes the
        // handle.
        Statement pragma(*this, QStringLiteral("PRAGMA cipher_version"));
        if (pragma.Step())
            cipherVersion = pragma.ColumnValue(0, ftString).toString();
    }
    // An empty cipher_version means the linked engine has no SQLCipher, and the earlier read may
    // then have succeeded on a plain file.
    if (cipherVersion.isEmpty())
        closeAndThrow(QStringLiteral("The SQL engine has no encryption; refusing to open %1").arg(fileName),
                      SQLITE_MISUSE);

    // The connection is for writing: say so now rather than at the first write.
    if (sqlite3_db_readonly(m_db, "main") == 1)
        closeAndThrow(QStringLiteral("Database file is read-only: %1").arg(fileName), SQLITE_READONLY);
    // The journal is created beside the database file, so a writable file in a read-only folder
    // would still fail at the first write; this catches that case at open.
    if (::access(QFile::encodeName(info.absolutePath()).constData(), W_OK) != 0)
        closeAndThrow(
            QStringLiteral("Database folder is read-only (no journal can be written): %1").arg(fileName),
            SQLITE_READONLY);

    // case_sensitive_like makes LIKE match case exactly, and synchronous FULL syncs at each
    // commit. These are the last steps of the constructor, so a throw here still comes after every
    // check above.
    ExecuteDirect(QStringLiteral("PRAGMA case_sensitive_like = ON; PRAGMA synchronous = FULL;"));
}

Connection::~Connection()
{
    // m_db is null only after a failed constructor, and then this destructor does not run; the
    // test is a guard.
    if (m_db)
        sqlite3_close_v2(m_db);
}

void Connection::RaiseLastError(const QString &what, int code) const
{
    RaiseError(what, code, fromUtf8(sqlite3_errmsg(m_db)));
}

void Connection::RaiseError(const QString &what, int code, QString reason) const
{
    // Busy and locked errors get one fixed reason, so the user sees the same text whichever call
    // hit the lock.
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
        reason = QStringLiteral("database is locked by another process");
    // The message has the form "what (file): reason", and the primary code travels along for
    // EDatabaseError::Damaged and similar checks.
    throw EDatabaseError(QStringLiteral("%1 (%2): %3").arg(what, m_fileName, reason), code);
}

void Connection::ExecuteDirect(const QString &sql)
{
    char *error = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        // sqlite3_exec returns its own allocated message, which is copied before sqlite3_free
        // releases it. When no message was given, the generic text for rc is used.
        const QString reason = fromUtf8(error ? error : sqlite3_errstr(rc));
        sqlite3_free(error);
        RaiseError(QStringLiteral("SQL failed"), rc, reason);
    }
}

int Connection::ExecuteScript(const QString &sql, const QVariantList &params,
                              const std::function<void(Statement &)> &readRows)
{
    const QByteArray utf8 = sql.toUtf8();
    qsizetype offset = 0;
    qsizetype nextParam = 0;
    int rows = 0;
    // Each pass prepares the next statement from the byte offset, and the Statement constructor
    // advances offset past it. The loop ends at the end of the text or when a piece prepares to
    // nothing valid, such as trailing whitespace.
    while (offset < utf8.size()) {
        Statement statement(*this, utf8, offset);
        if (!statement.Valid())
            break;
        const int count = statement.ParameterCount();
        // Values are consumed in order across statements. With params {1,2,3} and two statements
        // of two "?" each, the first takes 1 and 2, and the second needs 4 values in all, so it
        // throws before binding anything.
        if (nextParam + count > params.size())
            throw EDatabaseError(QStringLiteral("The statement needs %1 parameter values, %2 were given: %3")
                                     .arg(nextParam + count)
                                     .arg(params.size())
                                     .arg(statement.Sql()));
        for (int i = 0; i < count; ++i)
            statement.Bind(i, params.at(nextParam + i), ftUnknown);
        nextParam += count;
        // total_changes moves only for rows written, so selects and DDL add nothing.
        const int before = sqlite3_total_changes(m_db);
        // A statement that returns columns goes to the callback only when one is given, and the
        // callback must step it. Without a callback, its rows are stepped and discarded.
        if (readRows && statement.ColumnCount() > 0) {
            readRows(statement);
        } else {
            while (statement.Step()) {
            }
        }
        // sqlite3_changes keeps the count of the last writing statement. Comparing totals stops a
        // SELECT after an INSERT of 3 rows from adding those 3 again, so the sum stays 3.
        if (sqlite3_total_changes(m_db) != before)
            rows += sqlite3_changes(m_db);
    }
    return rows;
}

bool Connection::InTransaction() const
{
    // SQLite leaves autocommit mode while any BEGIN or savepoint is open, which makes this the
    // engine's own view, independent of m_depth.
    return sqlite3_get_autocommit(m_db) == 0;
}

static QString savepointName(int depth)
{
    // The name uses the depth the level was opened at, so the savepoint opened from depth 1 is
    // halvex_level_1. CommitLevel and RollbackLevel at depth 2 address it by depth minus one.
    return QStringLiteral("halvex_level_%1").arg(depth);
}

void Connection::BeginLevel()
{
    // SQLite may have rolled the whole transaction back on its own (a full disk, an interrupt).
    if (!InTransaction())
        m_depth = 0;
    // Depth 0 gives BEGIN IMMEDIATE, which takes the write lock at once, so a busy database fails
    // here rather than at a later write. Any deeper level opens a savepoint.
    ExecuteDirect(m_depth == 0 ? QStringLiteral("BEGIN IMMEDIATE")
                               : QStringLiteral("SAVEPOINT ") + savepointName(m_depth));
    // The depth is raised only after the statement succeeds, so a failed BEGIN leaves no level
    // counted.
    ++m_depth;
}

void Connection::CommitLevel()
{
    // A commit with nothing open resets the counter to match the engine and throws, instead of
    // sending a COMMIT that SQLite would reject.
    if (m_depth == 0 || !InTransaction()) {
        m_depth = 0;
        throw EDatabaseError(QStringLiteral("No transaction is active on %1").arg(m_fileName));
    }
    ExecuteDirect(m_depth == 1 ? QStringLiteral("COMMIT")
                               : QStringLiteral("RELEASE ") + savepointName(m_depth - 1));
    // Reached only when COMMIT or RELEASE succeeded. A busy COMMIT throws before this line, so the
    // level stays counted and RollbackLevel can still undo it.
    --m_depth;
}

void Connection::RollbackLevel()
{
    if (m_depth == 0)
        return;
    // The level is counted down first, so the remaining depth names what to undo: from depth 2
    // this rolls back to halvex_level_1, and from depth 1 it runs ROLLBACK.
    --m_depth;
    // When SQLite has already ended the transaction itself, there is nothing to undo, and the
    // counter is only realigned.
    if (!InTransaction()) {
        m_depth = 0;
        return;
    }
    if (m_depth == 0) {
        ExecuteDirect(QStringLiteral("ROLLBACK"));
        return;
    }
    const QString name = savepointName(m_depth);
    // ROLLBACK TO keeps the savepoint open, so the RELEASE is needed to close this level and keep
    // the savepoint stack in step with m_depth.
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
    // The value is remembered because BackupDatabase reuses it as its own retry limit, which the
    // engine cannot report back.
    sqlite3_busy_timeout(m_db, milliseconds);
}

Statement::Statement(Connection &connection, const QString &sql) : m_connection(connection)
{
    const QByteArray utf8 = sql.toUtf8();
    // Only the first statement of the text is prepared, because no tail pointer is asked for; the
    // rest of the text is ignored.
    const int rc = sqlite3_prepare_v2(connection.Handle(), utf8.constData(), static_cast<int>(utf8.size()),
                                      &m_stmt, nullptr);
    if (rc != SQLITE_OK)
        connection.RaiseLastError(QStringLiteral("SQL cannot be prepared: %1").arg(sql.simplified()), rc);
    // An empty or comment-only text prepares successfully but yields no statement, which this
    // constructor treats as an error.
    if (!m_stmt)
        throw EDatabaseError(QStringLiteral("SQL text holds no statement"));
}

Statement::Statement(Connection &connection, const QByteArray &utf8, qsizetype &offset)
    : m_connection(connection)
{
    const char *start = utf8.constData() + offset;
    const char *tail = nullptr;
    // The length is bounded by the bytes left from offset, so the prepare never reads past the end
    // of the array.
    const int rc = sqlite3_prepare_v2(connection.Handle(), start, static_cast<int>(utf8.size() - offset),
                                      &m_stmt, &tail);
    if (rc != SQLITE_OK)
        connection.RaiseLastError(
            QStringLiteral("SQL cannot be prepared: %1").arg(QString::fromUtf8(start).simplified().left(200)),
            rc);
    // A null tail means the prepare consumed the whole text, so offset jumps to the end and ends
    // the caller's loop.
    offset = tail ? tail - utf8.constData() : utf8.size();
}

Statement::~Statement()
{
    // m_stmt can be null for a piece with no statement, and finalizing null is a no-op.
    sqlite3_finalize(m_stmt);
}

QString Statement::Sql() const
{
    return fromUtf8(sqlite3_sql(m_stmt));
}

bool Statement::ReadOnly() const
{
    return sqlite3_stmt_readonly(m_stmt) != 0;
}

int Statement::ParameterCount() const
{
    return sqlite3_bind_parameter_count(m_stmt);
}

int Statement::ParameterIndex(const QString &name) const
{
    QByteArray key = name.toUtf8();
    // A bare name gets the ':' prefix, so "id" looks up ":id". A parameter written "@id" in the
    // SQL must be asked for with its '@'.
    if (!key.startsWith(':') && !key.startsWith('@') && !key.startsWith('$'))
        key.prepend(':');
    // SQLite numbers parameters from 1 and returns 0 when a name is missing, so the result is
    // zero-based, and -1 means not found.
    return sqlite3_bind_parameter_index(m_stmt, key.constData()) - 1;
}

void Statement::Bind(int index, const QVariant &value, TFieldType type)
{
    if (index < 0 || index >= ParameterCount())
        throw EDatabaseError(QStringLiteral("Parameter %1 is out of range: %2").arg(index).arg(Sql()));
    // Callers index parameters from 0, and SQLite slots start at 1.
    const int slot = index + 1;
    auto bindText = [&](const QString &text) {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is destroyed
        // when the lambda returns.
        return sqlite3_bind_text(m_stmt, slot, utf8.constData(), static_cast<int>(utf8.size()),
                                 SQLITE_TRANSIENT);
    };
    auto badValue = [&](const char *kind) {
        throw EDatabaseError(QStringLiteral("Parameter %1: '%2' is not %3 value")
                                 .arg(index)
                                 .arg(value.toString(), QLatin1String(kind)));
    };

    int rc = SQLITE_OK;
    // An invalid or null QVariant binds SQL NULL whatever the requested type, so no branch below
    // sees an empty value.
    if (!value.isValid() || value.isNull()) {
        rc = sqlite3_bind_null(m_stmt, slot);
    } else {
        switch (type) {
        case ftString:
            rc = bindText(value.metaType().id() == QMetaType::QDateTime ||
                                  value.metaType().id() == QMetaType::QDate
                              ? dateTimeText(value)
                              : value.toString());
            break;
        case ftInteger: {
            bool ok = false;
            const qint64 n = value.toLongLong(&ok);
            // A value that does not convert, such as the text "abc", throws with the parameter
            // index and value instead of binding 0.
            if (!ok)
                badValue("an integer");
            rc = sqlite3_bind_int64(m_stmt, slot, n);
            break;
        }
        case ftBoolean:
            rc = sqlite3_bind_int(m_stmt, slot, value.toBool() ? 1 : 0);
            break;
        case ftFloat: {
            // Integers keep all 64 bits; a double would round them above 2^53.
            if (IsIntegralValue(value)) {
                rc = sqlite3_bind_int64(m_stmt, slot, value.toLongLong());
                break;
            }
            bool ok = false;
            const double d = value.toDouble(&ok);
            if (!ok)
                badValue("a number");
            rc = sqlite3_bind_double(m_stmt, slot, d);
            break;
        }
        case ftDateTime:
            rc = bindText(dateTimeText(value));
            break;
        case ftUnknown:
        case ftVariant:
            // Without a declared type, the runtime type decides: a byte array becomes a blob, as
            // the snapshot key does in AttachedSnapshot, and unmatched types bind as text.
            switch (value.metaType().id()) {
            case QMetaType::Bool:
                rc = sqlite3_bind_int(m_stmt, slot, value.toBool() ? 1 : 0);
                break;
            case QMetaType::Float:
            case QMetaType::Double:
                rc = sqlite3_bind_double(m_stmt, slot, value.toDouble());
                break;
            case QMetaType::QByteArray: {
                const QByteArray bytes = value.toByteArray();
                rc = sqlite3_bind_blob(m_stmt, slot, bytes.constData(), static_cast<int>(bytes.size()),
                                       SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::QDate:
            case QMetaType::QDateTime:
                rc = bindText(dateTimeText(value));
                break;
            default:
                if (IsIntegralValue(value))
                    rc = sqlite3_bind_int64(m_stmt, slot, value.toLongLong());
                else
                    rc = bindText(value.toString());
            }
            break;
        }
    }
    if (rc != SQLITE_OK)
        m_connection.RaiseLastError(QStringLiteral("Parameter %1 cannot be bound").arg(index), rc);
}

void Statement::ClearBindings()
{
    sqlite3_clear_bindings(m_stmt);
}

bool Statement::Step()
{
    // The result is true while a row is current and false once the statement is done. Any other
    // code throws, after the statement has been reset.
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // sqlite3_prepare_v2 statements set their message on step; it is taken before reset runs.
    const QString reason = fromUtf8(sqlite3_errmsg(m_connection.Handle()));
    // The reset returns the statement to its start so the object can be stepped again after the
    // error is handled.
    sqlite3_reset(m_stmt);
    m_connection.RaiseError(QStringLiteral("SQL failed: %1").arg(Sql().simplified().left(200)), rc, reason);
}

void Statement::Reset()
{
    // Bound values survive a reset; ClearBindings is the separate call that drops them.
    sqlite3_reset(m_stmt);
}

int Statement::ColumnCount() const
{
    return sqlite3_column_count(m_stmt);
}

QString Statement::ColumnName(int column) const
{
    return fromUtf8(sqlite3_column_name(m_stmt, column));
}

TFieldType Statement::ColumnType(int column) const
{
    // Expression columns have no declared type; the null text becomes empty, which gives
    // ftVariant.
    return FieldTypeOfDeclaration(fromUtf8(sqlite3_column_decltype(m_stmt, column)));
}

bool Statement::ColumnUtf8(int column, std::string_view *utf8) const
{
    // A non-null text pointer already says the cell is not NULL (see ColumnValue).
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    if (text) {
        *utf8 = std::string_view(text, size_t(sqlite3_column_bytes(m_stmt, column)));
        return true;
    }
    *utf8 = std::string_view();
    // A null text pointer is also returned for a zero-length blob, so the storage class decides
    // whether the cell is NULL or merely empty.
    return sqlite3_column_type(m_stmt, column) != SQLITE_NULL;
}

QVariant Statement::ColumnValue(int column, TFieldType type) const
{
    if (type == ftString) {
        // Text columns are most cells: a non-null text pointer already says the cell is not NULL,
        // which saves asking for the storage class (each call takes the connection's mutex).
        const auto *utf8 = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        if (utf8)
            return QString::fromUtf8(utf8, sqlite3_column_bytes(m_stmt, column));
        if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL)
            return QVariant();
        // Reached for a cell that is not NULL but has no text, such as a zero-length blob; it
        // reads as an empty string, not as NULL.
        return QString(); // an empty blob
    }
    const int storage = sqlite3_column_type(m_stmt, column);
    if (storage == SQLITE_NULL)
        return QVariant();
    auto text = [&] {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column)),
                                 sqlite3_column_bytes(m_stmt, column));
    };
    switch (type) {
    case ftString:
        return text();
    case ftInteger:
        // Float storage is truncated to an integer by SQLite here. Text or blob storage falls
        // through to the storage-class switch below and comes back unconverted.
        if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT)
            return static_cast<qint64>(sqlite3_column_int64(m_stmt, column));
        break;
    case ftBoolean:
        if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT)
            return sqlite3_column_int64(m_stmt, column) != 0;
        {
            const QString t = text().trimmed();
            // Text counts as true only for "1" or "true" in any case after trimming, so " TRUE "
            // is true and "yes" is false.
            return t == QLatin1String("1") || t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        }
    case ftFloat:
        if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT)
            return sqlite3_column_double(m_stmt, column);
        break;
    case ftDateTime:
        if (storage == SQLITE_TEXT) {
            const QString t = text();
            // Three text forms are tried in order: kDateTimeFormat, ISO date-time, then a bare ISO
            // date at midnight. Text matching none is returned as the original string, not as
            // NULL.
            QDateTime dt = QDateTime::fromString(t, QLatin1String(kDateTimeFormat));
            if (!dt.isValid())
                dt = QDateTime::fromString(t, Qt::ISODate);
            if (!dt.isValid()) {
                const QDate d = QDate::fromString(t, Qt::ISODate);
                if (d.isValid())
                    dt = QDateTime(d, QTime(0, 0));
            }
            if (dt.isValid())
                return dt;
            return t;
        }
        break;
    case ftUnknown:
    case ftVariant:
        break;
    }
    // This is the storage-class fallback for ftVariant, for ftUnknown, and for typed requests
    // whose cell had an unexpected storage class.
    switch (storage) {
    case SQLITE_INTEGER:
        return static_cast<qint64>(sqlite3_column_int64(m_stmt, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(m_stmt, column);
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(m_stmt, column)),
                          sqlite3_column_bytes(m_stmt, column));
    default:
        return text();
    }
}

void CreateDatabase(const QString &fileName, const QByteArray &key, const QString &schemaSql,
                    const QString &seedSql)
{
    // This check comes before the try so that the clean-up below can only delete a file this call
    // created itself.
    if (QFileInfo::exists(fileName))
        throw EDatabaseError(QStringLiteral("Database file already exists: %1").arg(fileName),
                             SQLITE_CANTOPEN);
    try {
        Connection connection(fileName, key, Connection::OpenMode::CreateNew);
        // Schema and seed run in one transaction, so a failure in either leaves an empty database
        // that is then deleted, never a half-built one.
        connection.ExecuteDirect(QStringLiteral("BEGIN IMMEDIATE"));
        try {
            connection.ExecuteScript(schemaSql);
            connection.ExecuteScript(seedSql);
            connection.ExecuteDirect(QStringLiteral("COMMIT"));
        } catch (...) {
            connection.ExecuteDirect(QStringLiteral("ROLLBACK"));
            throw;
        }
    } catch (...) {
        // Leave no half-made database behind.
        QFile::remove(fileName);
        throw;
    }
}

namespace {

struct BackupFinish
{
    // Used as the unique_ptr deleter below, so any throw before the explicit finish still releases
    // the backup handle.
    void operator()(sqlite3_backup *backup) const { sqlite3_backup_finish(backup); }
};

void removeDatabaseFiles(const QString &fileName)
{
    QFile::remove(fileName);
    // The rollback journal beside the file is removed as well, so a failed copy leaves no stray
    // journal.
    QFile::remove(fileName + QStringLiteral("-journal"));
}

} // namespace

void BackupDatabase(Connection &source, const QString &destFile, const QByteArray &key)
{
    // Refused before the clean-up below could remove a file that is not ours.
    if (QFileInfo::exists(destFile))
        throw EDatabaseError(QStringLiteral("Database file already exists: %1").arg(destFile),
                             SQLITE_CANTOPEN);
    // The global lock is held for the whole copy, so no other thread writes the source between
    // pages.
    std::scoped_lock lock(HalvexDBLock());
    try {
        {
            // The destination is created and keyed like any new database, so the backup pages are
            // encrypted with this key.
            Connection dest(destFile, key, Connection::OpenMode::CreateNew);
            std::unique_ptr<sqlite3_backup, BackupFinish> backup(
                sqlite3_backup_init(dest.Handle(), "main", source.Handle(), "main"));
            if (!backup)
                dest.RaiseLastError(QStringLiteral("Backup cannot start"), sqlite3_errcode(dest.Handle()));
            // Another process may hold its write lock for a moment: wait as long as a statement would.
            QElapsedTimer waited;
            waited.start();
            int rc;
            // A step of -1 copies every page at once. While the source is busy or locked, it
            // retries every 20 ms until the source's busy timeout has passed; with 10000 ms that
            // is at most about 500 tries.
            while ((rc = sqlite3_backup_step(backup.get(), -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) {
                if (waited.elapsed() > source.BusyTimeout())
                    break;
                sqlite3_sleep(20);
            }
            if (rc != SQLITE_DONE)
                source.RaiseError(QStringLiteral("Backup failed"), rc, fromUtf8(sqlite3_errstr(rc)));
            // release() hands the handle over so the deleter does not finish it a second time, and
            // finishing explicitly exposes its result code.
            const int finished = sqlite3_backup_finish(backup.release());
            if (finished != SQLITE_OK)
                dest.RaiseLastError(QStringLiteral("Backup failed"), finished);
        }
        // The header is read only after the destination connection has closed, when every page is
        // on disk. A plain SQLite header here means the copy was not encrypted.
        if (looksLikePlainSqlite(destFile))
            throw EDatabaseError(
                QStringLiteral("The backup was written without encryption and was removed: %1").arg(destFile),
                SQLITE_MISUSE);
    } catch (...) {
        removeDatabaseFiles(destFile);
        throw;
    }
}

AttachedSnapshot::AttachedSnapshot(Connection &connection, const QString &fileName, const QByteArray &key)
    : m_connection(connection)
{
    std::scoped_lock lock(HalvexDBLock());
    // SQLite refuses ATTACH inside an open transaction; this check gives that case a clear message
    // first.
    if (connection.InTransaction())
        throw EDatabaseError(
            QStringLiteral("A database cannot be attached inside a transaction: %1").arg(fileName));
    if (!QFileInfo(fileName).isFile())
        throw EDatabaseError(QStringLiteral("Database file not found: %1").arg(fileName), SQLITE_CANTOPEN);
    if (key.isEmpty())
        throw EDatabaseError(QStringLiteral("No key for the database file %1").arg(fileName), SQLITE_MISUSE);
    {
        // File name and key are bound as parameters, so the key never appears in SQL text. The
        // fixed schema name snap means a second snapshot on the same connection fails at ATTACH
        // while the first is attached.
        Statement attach(connection, QStringLiteral("ATTACH ?1 AS snap KEY ?2"));
        attach.Bind(0, fileName, ftString);
        // As a QByteArray under ftVariant, the key binds as a blob.
        attach.Bind(1, key, ftVariant);
        attach.Step();
    }
    try {
        // The key is only tried by the first read.
        Statement check(connection, QStringLiteral("SELECT count(*) FROM snap.sqlite_master"));
        // ATTACH only records the key; this first read proves it, as the Connection constructor
        // does for the main file.
        check.Step();
    } catch (const EDatabaseError &e) {
        // A failed detach is only logged, so the caller sees the key or format error and not the
        // detach error.
        try {
            connection.ExecuteDirect(QStringLiteral("DETACH snap"));
        } catch (const std::exception &detach) {
            halvex::platform::logMessage(halvex::platform::LogLevel::Error,
                                         std::string("Detaching a refused snapshot failed: ") +
                                             detach.what());
        }
        // The original primary code is kept, so callers can still tell a damaged file from other
        // failures.
        throw EDatabaseError(
            QStringLiteral("Database file cannot be opened with the key, or is not a database "
                           "(%1): %2")
                .arg(fileName, e.Message()),
            e.ErrorCode);
    }
}

AttachedSnapshot::~AttachedSnapshot()
{
    // Detaching may throw, and a destructor must not, so every std::exception is caught and
    // logged.
    try {
        std::scoped_lock lock(HalvexDBLock());
        m_connection.ExecuteDirect(QStringLiteral("DETACH snap"));
    } catch (const std::exception &e) {
        halvex::platform::logMessage(halvex::platform::LogLevel::Error,
                                     std::string("Detaching a snapshot failed: ") + e.what());
    }
}

QString AttachedSnapshot::IntegrityCheck()
{
    std::scoped_lock lock(HalvexDBLock());
    Statement check(m_connection, QStringLiteral("PRAGMA snap.integrity_check"));
    // Only the first row is returned: "ok" for a sound snapshot, otherwise the first problem
    // found. No row gives an empty string.
    return check.Step() ? check.ColumnValue(0, ftString).toString() : QString();
}

QString QuotedIdentifier(const QString &name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    // Embedded quotes are doubled, so a"b becomes "a""b" and the name cannot end the identifier
    // early.
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

CheckReport CheckDatabase(const QString &fileName, const QByteArray &key, int expectedVersion)
{
    CheckReport report;
    try {
        // Opening with the default Existing mode runs all the constructor's checks, so a wrong
        // key, a plain file or a lock becomes one problem line through the catch below.
        Connection connection(fileName, key);
        {
            Statement cipher(connection, QStringLiteral("PRAGMA cipher_version"));
            if (cipher.Step())
                report.CipherVersion = cipher.ColumnValue(0, ftString).toString();
        }
        {
            Statement version(connection, QStringLiteral("PRAGMA user_version"));
            if (version.Step())
                report.SchemaVersion = version.ColumnValue(0, ftInteger).toInt();
        }
        Statement integrity(connection, QStringLiteral("PRAGMA integrity_check"));
        while (integrity.Step()) {
            const QString line = integrity.ColumnValue(0, ftString).toString();
            // integrity_check returns a single "ok" row for a sound file, otherwise one row per
            // problem, and each such row is recorded.
            if (line != QLatin1String("ok"))
                report.Problems << QStringLiteral("integrity: %1").arg(line);
        }
        // A negative expected version skips the version comparison.
        if (expectedVersion >= 0 && report.SchemaVersion != expectedVersion)
            report.Problems << QStringLiteral("schema version is %1, expected %2")
                                   .arg(report.SchemaVersion)
                                   .arg(expectedVersion);
    } catch (const EHalvexError &e) {
        report.Problems << e.Message();
    }
    // Errors are reported, never thrown, so the report is always returned, and Ok is true only
    // when nothing was collected.
    report.Ok = report.Problems.isEmpty();
    return report;
}

int SchemaVersionOf(const QString &schemaSql)
{
    static const QRegularExpression pattern(QStringLiteral("PRAGMA\\s+user_version\\s*=\\s*(\\d+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(schemaSql);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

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
    // The callback runs while a statement is prepared, so a denied action makes the prepare itself
    // fail before anything runs.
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
    // The authorizer stays in force for every statement prepared on this connection while the
    // object lives, and it replaces any authorizer set before.
    sqlite3_set_authorizer(m_connection.Handle(), authorizeUpdateScript, nullptr);
}

UpdateScriptAuthorizer::~UpdateScriptAuthorizer()
{
    // Clearing it restores unrestricted statements, so the guard covers only the lifetime of this
    // object.
    sqlite3_set_authorizer(m_connection.Handle(), nullptr, nullptr);
}

} // namespace halvex::db
