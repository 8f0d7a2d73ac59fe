#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/unit/data/unitDatabaseConnection.h"

#include <QString>
#include <QVariant>
#include <string_view>

struct sqlite3_stmt;

// Prepared statements of a connection, and the field types of their parameters and columns.

namespace halvex::db {

// Dates are stored as this text.
inline constexpr char kDateTimeFormat[] = "yyyy-MM-dd HH:mm:ss";

// The parameter type a value gets when the caller names none: small, short and plain integers
// give ftInteger; float, double and 64-bit integers ftFloat; dates ftDateTime; Booleans
// ftBoolean; QString ftString; every other kind (unsigned, bytes, null, ...) ftVariant.
HALVEX_CORE_EXPORT TFieldType DeriveFieldType(const QVariant &value);

// True for values of an integer kind (signed or unsigned, any width).
HALVEX_CORE_EXPORT bool IsIntegralValue(const QVariant &value);

// The field type of a column from its declared SQL type ("BOOLEAN", "DATETIME", "INTEGER",
// "TEXT", "REAL", ...); an expression without a declared type gives ftVariant.
HALVEX_CORE_EXPORT TFieldType FieldTypeOfDeclaration(const QString &declaredType);

// One prepared statement (the first statement of a text). It may be moved (into a container, out of
// a function) but not copied; a moved-from statement is not Valid() and finalises nothing.
class HALVEX_CORE_EXPORT Statement
{
public:
    Statement(Connection &connection, const QString &sql);
    // Prepares the statement of utf8 that starts at offset and moves offset past it; Valid() is
    // false when only blanks or comments were left.
    Statement(Connection &connection, const QByteArray &utf8, qsizetype &offset);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&other) noexcept;

    bool Valid() const { return m_stmt != nullptr; }
    sqlite3_stmt *Handle() const { return m_stmt; }
    QString Sql() const;
    bool ReadOnly() const;

    int ParameterCount() const;
    // 0-based index of a named parameter (":name"), -1 when the statement has none of that name.
    int ParameterIndex(const QString &name) const;
    // Binds parameter index (0-based) with the given type; ftUnknown and ftVariant bind by the
    // value's own kind. An invalid (null) value binds NULL.
    void Bind(int index, const QVariant &value, TFieldType type);
    void ClearBindings();

    // Steps once: true when a row is ready, false when done; throws on error.
    bool Step();
    void Reset();

    int ColumnCount() const;
    QString ColumnName(int column) const;
    TFieldType ColumnType(int column) const;
    // The current row's value converted to the field type (ftVariant: the stored kind).
    QVariant ColumnValue(int column, TFieldType type) const;
    // The current row's cell as the engine's UTF-8 text, valid until the next step or reset; false
    // for NULL (an empty blob gives an empty text), as ColumnValue of ftString reads it.
    bool ColumnUtf8(int column, std::string_view *utf8) const;
    // The cell's value when it is stored as an integer (false for any other storage), in one call
    // into the engine.
    bool ColumnInteger(int column, qint64 *value) const;

private:
    Connection *m_connection;
    sqlite3_stmt *m_stmt = nullptr;
};

} // namespace halvex::db
