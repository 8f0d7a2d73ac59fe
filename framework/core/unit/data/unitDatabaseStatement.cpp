/*
 * Wraps the engine's prepared statements. It can prepare one statement or walk a script statement
 * by statement, bind 0-based parameters by a field type or by the value's own kind, step, and read
 * cells back converted to a field type. Dates go in and out as text in kDateTimeFormat, so what
 * Bind writes is what ColumnValue of ftDateTime parses back. Connection::ExecuteScript drives the
 * offset constructor, Bind and Step to run several statements with one list of values. Column
 * reads refer to the row that the last Step produced.
 */
#include "framework/core/unit/data/unitDatabaseStatement.h"

#include <QDateTime>
#include <sqlcipher/sqlite3.h>

#include <utility>

namespace halvex::db {

namespace {

// A QDate is written as its midnight, so both date kinds give the same text shape, ending in
// "00:00:00" for a date. Any other value gives its own toString text.
QString dateTimeText(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QDate)
        return QDateTime(value.toDate(), QTime(0, 0)).toString(QLatin1String(kDateTimeFormat));
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime().toString(QLatin1String(kDateTimeFormat));
    return value.toString();
}

} // namespace

// Bool is not counted here, so under ftFloat a Boolean binds as the double 1.0 or 0.0.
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

// Long and LongLong map to ftFloat, but Bind's ftFloat case binds integral values as int64 first,
// so they keep their exact value. Unsigned kinds fall to ftVariant and bind by their kind.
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

// The tests are substring tests on the upper-cased declaration, and the first match wins. BOOL and
// DATE/TIME are tested first, then INT, text, then real, in the engine's affinity order. So
// "BIGINT" gives ftInteger, "VARCHAR(20)" ftString, "TIMESTAMP" ftDateTime, "FLOAT" ftFloat
// (through "FLOA"), and "BLOB" ftVariant.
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

// A member of Connection defined here, with the statements it steps: the connection's unit stays
// below this one.
int Connection::ExecuteScript(const QString &sql, const QVariantList &params,
                              const std::function<void(Statement &)> &readRows)
{
    // Statements are cut from one UTF-8 copy by byte offset, and parameter values are taken in
    // order across them. For "INSERT ... (?, ?); DELETE ... WHERE id = ?" with three values, the
    // insert takes values 0 and 1 and the delete takes value 2.
    const QByteArray utf8 = sql.toUtf8();
    qsizetype offset = 0;
    qsizetype nextParam = 0;
    int rows = 0;
    while (offset < utf8.size()) {
        Statement statement(*this, utf8, offset);
        // Only blanks or comments were left, so the script is finished.
        if (!statement.Valid())
            break;
        const int count = statement.ParameterCount();
        // The count is checked before anything is bound, so a short list runs nothing more from
        // this statement on.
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
        // A statement with result columns is handed to readRows, which does its own stepping; any
        // other statement runs to its end here. Either way the statement is finalised when it
        // leaves scope at the end of this loop pass.
        if (readRows && statement.ColumnCount() > 0) {
            readRows(statement);
        } else {
            while (statement.Step()) {
            }
        }
        // sqlite3_changes still reports the last write after a select, so it is added only when
        // the total moved.
        if (sqlite3_total_changes(m_db) != before)
            rows += sqlite3_changes(m_db);
    }
    return rows;
}

Statement::Statement(Connection &connection, const QString &sql) : m_connection(&connection)
{
    // Only the first statement of the text is prepared; text after it is ignored. A text holding
    // only blanks or comments prepares with SQLITE_OK and a null handle, which is refused below.
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(connection.Handle(), utf8.constData(), static_cast<int>(utf8.size()),
                                      &m_stmt, nullptr);
    if (rc != SQLITE_OK)
        connection.RaiseLastError(QStringLiteral("SQL cannot be prepared: %1").arg(sql.simplified()), rc);
    if (!m_stmt)
        throw EDatabaseError(QStringLiteral("SQL text holds no statement"));
}

Statement::Statement(Connection &connection, const QByteArray &utf8, qsizetype &offset)
    : m_connection(&connection)
{
    // offset is a byte offset into the UTF-8 copy, not a QString index.
    const char *start = utf8.constData() + offset;
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v2(connection.Handle(), start, static_cast<int>(utf8.size() - offset),
                                      &m_stmt, &tail);
    if (rc != SQLITE_OK)
        connection.RaiseLastError(
            QStringLiteral("SQL cannot be prepared: %1").arg(QString::fromUtf8(start).simplified().left(200)),
            rc);
    // tail points just past the statement just prepared. For "SELECT 1; SELECT 2" from offset 0,
    // offset becomes 9, where the next call starts.
    offset = tail ? tail - utf8.constData() : utf8.size();
}

Statement::~Statement()
{
    // The engine ignores a null handle, so a moved-from statement finalises nothing.
    sqlite3_finalize(m_stmt);
}

Statement::Statement(Statement &&other) noexcept
    : m_connection(other.m_connection), m_stmt(std::exchange(other.m_stmt, nullptr))
{
}

Statement &Statement::operator=(Statement &&other) noexcept
{
    if (this != &other) {
        // The own handle is finalised before taking the other's, or it would never be released.
        sqlite3_finalize(m_stmt);
        m_connection = other.m_connection;
        m_stmt = std::exchange(other.m_stmt, nullptr);
    }
    return *this;
}

QString Statement::Sql() const
{
    return QString::fromUtf8(sqlite3_sql(m_stmt));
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
    // The engine numbers parameters from 1 and gives 0 for an unknown name, so subtracting 1
    // yields the 0-based index or -1. For example, "id" is looked up as ":id", while "@id" is
    // looked up as it stands.
    if (!key.startsWith(':') && !key.startsWith('@') && !key.startsWith('$'))
        key.prepend(':');
    return sqlite3_bind_parameter_index(m_stmt, key.constData()) - 1;
}

namespace {

int bindText(sqlite3_stmt *stmt, int slot, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes the engine copy the bytes, which is needed because utf8 is destroyed
    // when this function returns.
    return sqlite3_bind_text(stmt, slot, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

// A parameter without a declared type is bound by the kind of its value.
int bindByValueKind(sqlite3_stmt *stmt, int slot, const QVariant &value)
{
    // A Boolean is bound as 0 or 1, a float or double as a double, bytes as a blob (copied for the
    // same reason as text), and dates as kDateTimeFormat text.
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return sqlite3_bind_int(stmt, slot, value.toBool() ? 1 : 0);
    case QMetaType::Float:
    case QMetaType::Double:
        return sqlite3_bind_double(stmt, slot, value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return sqlite3_bind_blob(stmt, slot, bytes.constData(), static_cast<int>(bytes.size()),
                                 SQLITE_TRANSIENT);
    }
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        return bindText(stmt, slot, dateTimeText(value));
    default:
        // Integers of any width are bound as int64. Everything else is bound as its toString text.
        if (IsIntegralValue(value))
            return sqlite3_bind_int64(stmt, slot, value.toLongLong());
        return bindText(stmt, slot, value.toString());
    }
}

} // namespace

void Statement::Bind(int index, const QVariant &value, TFieldType type)
{
    // The index is 0-based; the engine's slot is index + 1.
    if (index < 0 || index >= ParameterCount())
        throw EDatabaseError(QStringLiteral("Parameter %1 is out of range: %2").arg(index).arg(Sql()));
    const int slot = index + 1;
    auto badValue = [&](const char *kind) {
        throw EDatabaseError(QStringLiteral("Parameter %1: '%2' is not %3 value")
                                 .arg(index)
                                 .arg(value.toString(), QLatin1String(kind)));
    };

    int rc = SQLITE_OK;
    // A null or invalid value binds NULL whatever type is asked for, so it never reaches a
    // conversion that could throw.
    if (!value.isValid() || value.isNull()) {
        rc = sqlite3_bind_null(m_stmt, slot);
    } else {
        switch (type) {
        case ftString:
            // Dates are bound as kDateTimeFormat text, so a string column holding them reads back
            // in the same shape.
            rc = bindText(m_stmt, slot,
                          value.metaType().id() == QMetaType::QDateTime ||
                                  value.metaType().id() == QMetaType::QDate
                              ? dateTimeText(value)
                              : value.toString());
            break;
        case ftInteger: {
            bool ok = false;
            // For example, "42" converts and binds 42, while "abc" fails and throws.
            const qint64 n = value.toLongLong(&ok);
            if (!ok)
                badValue("an integer");
            rc = sqlite3_bind_int64(m_stmt, slot, n);
            break;
        }
        case ftBoolean:
            // toBool cannot fail, so any value binds as 0 or 1.
            rc = sqlite3_bind_int(m_stmt, slot, value.toBool() ? 1 : 0);
            break;
        case ftFloat: {
            // Integers keep all 64 bits; a double would round them above 2^53.
            if (IsIntegralValue(value)) {
                rc = sqlite3_bind_int64(m_stmt, slot, value.toLongLong());
                break;
            }
            bool ok = false;
            // A numeric string such as "3.5" binds 3.5; a non-numeric one throws.
            const double d = value.toDouble(&ok);
            if (!ok)
                badValue("a number");
            rc = sqlite3_bind_double(m_stmt, slot, d);
            break;
        }
        case ftDateTime:
            // A value that is not a date is bound as its toString text.
            rc = bindText(m_stmt, slot, dateTimeText(value));
            break;
        // ExecuteScript binds with ftUnknown, so its values always go by their own kind.
        case ftUnknown:
        case ftVariant:
            rc = bindByValueKind(m_stmt, slot, value);
            break;
        }
    }
    if (rc != SQLITE_OK)
        m_connection->RaiseLastError(QStringLiteral("Parameter %1 cannot be bound").arg(index), rc);
}

void Statement::ClearBindings()
{
    sqlite3_clear_bindings(m_stmt);
}

bool Statement::Step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // sqlite3_prepare_v2 statements set their message on step; it is taken before reset runs.
    const QString reason = QString::fromUtf8(sqlite3_errmsg(m_connection->Handle()));
    // The reset runs after the message is taken, so that the statement can be stepped again from
    // the start.
    sqlite3_reset(m_stmt);
    m_connection->RaiseError(QStringLiteral("SQL failed: %1").arg(Sql().simplified().left(200)), rc, reason);
}

void Statement::Reset()
{
    sqlite3_reset(m_stmt);
}

int Statement::ColumnCount() const
{
    return sqlite3_column_count(m_stmt);
}

QString Statement::ColumnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, column));
}

TFieldType Statement::ColumnType(int column) const
{
    return FieldTypeOfDeclaration(QString::fromUtf8(sqlite3_column_decltype(m_stmt, column)));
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
    // A null pointer with a storage class other than NULL means an empty blob, which gives an
    // empty view and true.
    return sqlite3_column_type(m_stmt, column) != SQLITE_NULL;
}

bool Statement::ColumnInteger(int column, qint64 *value) const
{
    // sqlite3_column_type and sqlite3_column_int64 each take the connection's mutex; the value's own
    // readers take none, and an integer cell is read without converting or allocating anything.
    sqlite3_value *cell = sqlite3_column_value(m_stmt, column);
    // No conversion is attempted: a REAL or text cell gives false and leaves value alone, and the
    // caller falls back to ColumnValue.
    if (sqlite3_value_type(cell) != SQLITE_INTEGER)
        return false;
    *value = sqlite3_value_int64(cell);
    return true;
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
        return QString(); // an empty blob
    }
    // All types other than ftString read the storage class first, so a NULL cell is null for every
    // type.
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
        // A REAL cell is truncated by the engine, so 2.9 gives 2. Text and blob cells fall through
        // to the stored kind below.
        if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT)
            return static_cast<qint64>(sqlite3_column_int64(m_stmt, column));
        break;
    case ftBoolean:
        if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT)
            return sqlite3_column_int64(m_stmt, column) != 0;
        {
            // Text of "1", or "true" in any case, gives true; anything else, including "yes",
            // gives false. Blob cells are read as text here too.
            const QString t = text().trimmed();
            return t == QLatin1String("1") || t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        }
    case ftFloat:
        if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT)
            return sqlite3_column_double(m_stmt, column);
        break;
    case ftDateTime:
        // Three formats are tried in order: kDateTimeFormat, then ISO date-time with 'T', then a
        // plain ISO date taken at midnight. Text that fits none of them is returned unchanged as a
        // QString, so nothing is lost. Non-text storage, such as an integer, falls to the stored
        // kind.
        if (storage == SQLITE_TEXT) {
            const QString t = text();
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
    // The storage class decides the kind returned; default covers text.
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

} // namespace halvex::db
