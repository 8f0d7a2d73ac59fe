#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/unit/data/unitDatabaseStatement.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace halvex::db {
class FilterExpression;
}

class THalvexDataSet;

// Options of THalvexDataSet::Locate.
enum TLocateOption
{
    loCaseInsensitive = 1,
    loPartialKey = 2
};
using TLocateOptions = int;

// One column of a data set, read at the current record.
class HALVEX_CORE_EXPORT TField
{
public:
    TField(THalvexDataSet *dataSet, int index, const QString &name, TFieldType type);

    const QString &FieldName() const { return m_name; }
    TFieldType DataType() const { return m_type; }
    int Index() const { return m_index; }

    // The value at the current record; null (invalid) when the column is NULL or there is no record.
    QVariant Value() const;
    bool IsNull() const;
    // Text form: NULL gives "", a Boolean "True"/"False", a date "yyyy-MM-dd HH:mm:ss".
    QString AsString() const;
    int AsInteger() const; // 0 for NULL; throws EDatabaseError for text that is no integer
    qint64 AsLargeInt() const;
    bool AsBoolean() const;
    // The engine's UTF-8 bytes of a text cell at the current record (valid while the set stays open,
    // on a forward pass until Next); false for any other cell.
    bool TextBytes(std::string_view *utf8) const;

private:
    // The value at the current record (null when there is none); a text cell's QString is made here.
    QVariant currentValue() const;
    // The same without a copy: a reference to the stored value, or to text filled with a text cell's QString.
    const QVariant &currentValue(QVariant &text) const;

    THalvexDataSet *m_set;
    int m_index;
    QString m_name;
    TFieldType m_type;
};

// A fully buffered, read-only result set with a cursor, the way the system's code walks query
// results: First/Next/Prior/Last, Eof/Bof, RecNo (1-based; 0 when there is no record),
// RecordCount, Locate, FieldByName/FieldValues and a Filter expression (see below) that hides the
// rows for which it is not true while Filtered is set.
//
// Filter expressions: comparisons (=, <>, !=, <, >, <=, >=, LIKE, NOT LIKE with % and _, IS [NOT]
// NULL) of field names (bare, [bracketed] or "quoted") and literals ('text' with '' for a quote,
// numbers, TRUE, FALSE, NULL), joined with AND, OR, NOT and brackets. Texts compare case-sensitively.
// A comparison with NULL is not true. A malformed filter throws EDatabaseError when it takes effect.
class HALVEX_CORE_EXPORT THalvexDataSet
{
public:
    struct FieldDef
    {
        QString Name;
        TFieldType Type = ftVariant;
    };

    THalvexDataSet();
    ~THalvexDataSet();
    THalvexDataSet(const THalvexDataSet &) = delete;
    THalvexDataSet &operator=(const THalvexDataSet &) = delete;

    // Takes a result (the query layer fills it) and opens the set on its first record.
    void Open(QList<FieldDef> fields, std::vector<QVariantList> rows);
    // Reads every row of a statement into a new result and opens the set on it.
    void OpenFrom(halvex::db::Statement &statement);
    // One forward pass over a statement's rows without buffering them: read gets a set on the first
    // row whose Next steps the statement, so the set holds only the current row (its texts are the
    // engine's bytes, valid until Next). RecordCount and RecNo count the rows read so far; First
    // after Next, Prior, Last, Locate and a filter raise EDatabaseError.
    static void ReadForward(halvex::db::Statement &statement,
                            const std::function<void(THalvexDataSet &)> &read);
    void Close();
    // Closes the set and opens it again on the rows it holds: the cursor on the first record and
    // the filter read again. A closed set stays closed; a forward pass raises EDatabaseError.
    void Reopen();
    bool Active() const { return m_active; }

    int RecordCount() const;
    int RecNo() const;
    bool Eof() const;
    bool Bof() const;
    bool IsEmpty() const { return RecordCount() == 0; }
    void First();
    void Next();
    void Prior();
    void Last();
    // Moves to the first visible record whose KeyFields (names separated by ';') equal KeyValues
    // (one value, or a QVariantList with one value per field). True when found; the cursor stays
    // where it was otherwise.
    bool Locate(const QString &keyFields, const QVariant &keyValues, TLocateOptions options = 0);

    int FieldCount() const { return static_cast<int>(m_fields.size()); }
    TField *Fields(int index) const;
    TField *FindField(const QString &name) const;   // case-insensitive; nullptr when missing
    TField *FieldByName(const QString &name) const; // throws EDatabaseError when missing
    QVariant FieldValues(const QString &name) const;

    QString Filter() const { return m_filterText; }
    void SetFilter(const QString &filter);
    bool Filtered() const { return m_filtered; }
    void SetFiltered(bool filtered);

    // The value of column index at the current record (TField reads through this).
    QVariant CurrentValue(int index) const;

private:
    friend class TField;

    // One buffered cell: a text cell keeps the engine's UTF-8 bytes (in the arena of its rows) and
    // becomes a QString only when it is read; every other cell holds its value.
    struct Cell
    {
        QVariant Value;
        const char *Text = nullptr; // set for a text cell; kIntegerMark for an integer of a forward pass
        qsizetype TextSize = 0;     // a text's length, or that integer

        // A forward pass keeps an integer column's integers here instead of in a QVariant: Init
        // reads thousands of them.
        static constexpr char kIntegerMark[1] = {};
        bool IsText() const { return Text && Text != kIntegerMark; }
        bool IsInteger() const { return Text == kIntegerMark; }
    };

    // The buffered rows, stored in blocks of whole rows, each well under the allocator's mmap
    // threshold: one block per row costs an allocation per row, and one large block would be
    // mapped, trimmed and regrown on every query, which costs page faults and copies. A block is
    // allocated raw and only the cells of appended rows are constructed; texts are copied into
    // chunks of an arena, so a row costs no allocation of its own.
    class Rows
    {
    public:
        explicit Rows(size_t columns = 0);
        ~Rows();
        Rows(Rows &&other) noexcept;
        Rows &operator=(Rows &&other) noexcept;
        Rows(const Rows &) = delete;
        Rows &operator=(const Rows &) = delete;

        // A new row of null cells at the end.
        Cell *Append();
        // Makes cell a text cell holding a copy of the bytes.
        void SetText(Cell &cell, std::string_view utf8);
        std::span<const Cell> Row(int number) const;
        Cell *At(int number) { return rowAt(number); }
        int Count() const { return m_count; }

    private:
        void clear();
        Cell *rowAt(int number) const
        {
            const size_t n = size_t(number);
            return reinterpret_cast<Cell *>(m_blocks[n >> m_rowShift].get()) +
                   (n & ((size_t(1) << m_rowShift) - 1)) * m_columns;
        }

        std::vector<std::unique_ptr<std::byte[]>> m_blocks;
        std::vector<std::unique_ptr<char[]>> m_arena;
        char *m_arenaNext = nullptr;
        size_t m_arenaLeft = 0;
        size_t m_columns = 0;
        int m_rowShift = 0; // a block holds 2^m_rowShift rows
        int m_count = 0;
    };

    // The value of a cell (a text cell turned into its QString).
    static QVariant valueOf(const Cell &cell);
    // A row as values, for the filter expression.
    std::vector<QVariant> rowValues(int number) const;

    void applyFilter();
    void setFields(const QList<FieldDef> &fields);
    void openRows(const QList<FieldDef> &fields, Rows rows);
    // Steps the forward pass's statement into its one buffered row.
    void stepForward();
    void refuseOnForwardPass(const char *operation) const;
    std::span<const Cell> row(int number) const { return m_rows.Row(number); }
    const Cell *currentCell(int index) const;

    bool m_active = false;
    std::vector<std::unique_ptr<TField>> m_fields;
    Rows m_rows;
    std::vector<int> m_visible; // row numbers
    int m_cursor = 0;           // index into m_visible
    bool m_eof = true;
    bool m_bof = true;
    QString m_filterText;
    bool m_filtered = false;
    std::unique_ptr<halvex::db::FilterExpression> m_filter;
    // Set during a forward pass (ReadForward): its statement, column types and rows read so far.
    halvex::db::Statement *m_forward = nullptr;
    std::vector<TFieldType> m_forwardTypes;
    int m_forwardCount = 0;
};
