/*
 * Keeps a query's result as rows of cells behind a cursor, either fully buffered (Open, OpenFrom)
 * or as one row refilled by each step of a forward pass (ReadForward). Rows stores cells in blocks
 * and copies texts into arena chunks, so cell and text pointers stay put while rows are appended.
 * A cell holds text as a UTF-8 pointer and size, an integer inline in TextSize behind
 * Cell::kIntegerMark, or a QVariant. m_visible lists the row numbers that pass the filter,
 * m_cursor indexes into it, and TField reads the current row through currentCell. Navigation that
 * goes backwards refuses a forward pass.
 */
#include "framework/core/unit/data/unitHalvexDataSet.h"

#include "framework/core/unit/data/unitDataSetFilter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace {

bool isNull(const QVariant &v)
{
    // An invalid value and a typed null count the same, both in field reads and in Locate.
    return !v.isValid() || v.isNull();
}

// The types are filled in parallel with the field definitions, so the row loops can index a
// vector. The vector is cleared first, so it ends with exactly one entry per column.
QList<THalvexDataSet::FieldDef> fieldsOf(const halvex::db::Statement &statement,
                                         std::vector<TFieldType> *types)
{
    const int columns = statement.ColumnCount();
    QList<THalvexDataSet::FieldDef> fields;
    fields.reserve(columns);
    types->clear();
    types->reserve(static_cast<size_t>(columns));
    for (int i = 0; i < columns; ++i) {
        fields.append({statement.ColumnName(i), statement.ColumnType(i)});
        types->push_back(fields.last().Type);
    }
    return fields;
}

} // namespace

TField::TField(THalvexDataSet *dataSet, int index, const QString &name, TFieldType type)
    : m_set(dataSet), m_index(index), m_name(name), m_type(type)
{
}

QVariant TField::currentValue() const
{
    // There is no cell when the set is closed, empty or past its rows, so the value is then null.
    const THalvexDataSet::Cell *c = m_set->currentCell(m_index);
    return c ? THalvexDataSet::valueOf(*c) : QVariant();
}

// Returns a reference to avoid a copy. This is the cell's own Value for a value cell, a static
// null when there is no cell, or text filled with the converted value for text and integer-marked
// cells. The reference is valid only while text lives and the row stays current.
const QVariant &TField::currentValue(QVariant &text) const
{
    static const QVariant null;
    const THalvexDataSet::Cell *c = m_set->currentCell(m_index);
    if (!c)
        return null;
    if (!c->Text)
        return c->Value; // read in place: numbers and dates need no copy
    text = THalvexDataSet::valueOf(*c);
    return text;
}

QVariant TField::Value() const
{
    return currentValue();
}

bool TField::IsNull() const
{
    const THalvexDataSet::Cell *c = m_set->currentCell(m_index);
    // Text cells (an empty one included) and integer-marked cells have a non-null Text, so they
    // are never null; only value cells consult their QVariant.
    return !c || (!c->Text && isNull(c->Value));
}

QString TField::AsString() const
{
    const THalvexDataSet::Cell *c = m_set->currentCell(m_index);
    // Text cells are decoded straight from their UTF-8 bytes, without building a QVariant first.
    if (c && c->IsText())
        return QString::fromUtf8(c->Text, c->TextSize);
    const QVariant v = c ? THalvexDataSet::valueOf(*c) : QVariant();
    if (isNull(v))
        return QString();
    // Booleans read as "True"/"False" and date-times as kDateTimeFormat, the same text form Bind
    // stores.
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QLatin1String(halvex::db::kDateTimeFormat));
    case QMetaType::QByteArray:
        return QString::fromUtf8(v.toByteArray());
    default:
        return v.toString();
    }
}

bool TField::TextBytes(std::string_view *utf8) const
{
    // No copy is made: the view points into the arena on a buffered set, or into the statement on
    // a forward pass, where it lasts only until the next Next. The result is false for NULL and
    // for non-text cells.
    const THalvexDataSet::Cell *c = m_set->currentCell(m_index);
    if (!c || !c->IsText())
        return false;
    *utf8 = std::string_view(c->Text, size_t(c->TextSize));
    return true;
}

qint64 TField::AsLargeInt() const
{
    // An integer-marked cell is read inline, with no QVariant built.
    if (const THalvexDataSet::Cell *c = m_set->currentCell(m_index); c && c->IsInteger())
        return qint64(c->TextSize);
    QVariant text;
    const QVariant &v = currentValue(text);
    if (isNull(v))
        return 0;
    bool ok = false;
    qint64 n = v.toLongLong(&ok);
    // When the value is not an integer, it falls back to parsing its trimmed text as a double and
    // truncating: " 12.7 " gives 12 and "1e3" gives 1000. Text such as "abc" throws, naming the
    // field.
    if (!ok) {
        const double d = v.toString().trimmed().toDouble(&ok);
        n = static_cast<qint64>(d);
    }
    if (!ok)
        throw EDatabaseError(
            QStringLiteral("'%1' is not a valid integer value for field '%2'").arg(v.toString(), m_name));
    return n;
}

int TField::AsInteger() const
{
    return static_cast<int>(AsLargeInt());
}

bool TField::AsBoolean() const
{
    if (const THalvexDataSet::Cell *c = m_set->currentCell(m_index); c && c->IsInteger())
        return c->TextSize != 0;
    QVariant text;
    const QVariant &v = currentValue(text);
    if (isNull(v))
        return false;
    // A string is true only for "1" or "true" in any case, after trimming. Other kinds go by
    // QVariant::toBool.
    if (v.metaType().id() == QMetaType::QString) {
        const QString t = v.toString().trimmed();
        return t == QLatin1String("1") || t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    }
    return v.toBool();
}

THalvexDataSet::THalvexDataSet() = default;
THalvexDataSet::~THalvexDataSet() = default;

THalvexDataSet::Rows::Rows(size_t columns) : m_columns(columns)
{
    // At most 512 cells (24 KB) per block, in a power of two of rows, so finding a row shifts and masks.
    constexpr size_t kCellsPerBlock = 512;
    // The block takes the largest power of two of rows for which rows times columns stays within
    // 512 cells. With 5 columns the shift ends at 6, giving 64 rows and 320 cells per block. Zero
    // columns count as one, which gives 512 rows. More than 256 columns give one row per block,
    // above 512 cells.
    while ((size_t(2) << m_rowShift) * std::max<size_t>(1, columns) <= kCellsPerBlock)
        ++m_rowShift;
}

THalvexDataSet::Rows::~Rows()
{
    clear();
}

THalvexDataSet::Rows::Rows(Rows &&other) noexcept
{
    *this = std::move(other);
}

THalvexDataSet::Rows &THalvexDataSet::Rows::operator=(Rows &&other) noexcept
{
    if (this == &other)
        return *this;
    // The target's own cells are destroyed before it takes over the other's storage.
    clear();
    m_blocks = std::move(other.m_blocks);
    m_arena = std::move(other.m_arena);
    m_arenaNext = std::exchange(other.m_arenaNext, nullptr);
    m_arenaLeft = std::exchange(other.m_arenaLeft, 0);
    m_columns = other.m_columns;
    m_rowShift = other.m_rowShift;
    m_count = std::exchange(other.m_count, 0);
    // The moved-from containers are emptied explicitly, and its m_count is now 0, so its own clear
    // or destructor destroys nothing.
    other.m_blocks.clear();
    other.m_arena.clear();
    return *this;
}

void THalvexDataSet::Rows::clear()
{
    // Only the cells of appended rows were constructed.
    for (int number = 0; number < m_count; ++number) {
        // Blocks are raw bytes from make_unique_for_overwrite, so only the first m_count rows hold
        // live cells. These are destroyed here before the blocks are freed.
        std::destroy_n(rowAt(number), m_columns);
    }
    m_blocks.clear();
    m_arena.clear();
    m_arenaNext = nullptr;
    m_arenaLeft = 0;
    m_count = 0;
}

THalvexDataSet::Cell *THalvexDataSet::Rows::Append()
{
    // A new block starts when m_count is a multiple of the rows per block; with shift 6, rows 0,
    // 64 and 128 each open one. max(1, ...) keeps a zero-column block from being empty.
    if ((size_t(m_count) & ((size_t(1) << m_rowShift) - 1)) == 0)
        m_blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(
            sizeof(Cell) * (size_t(1) << m_rowShift) * std::max<size_t>(1, m_columns)));
    Cell *cells = rowAt(m_count);
    // The new row's cells are value-constructed in place. Cells that Open or OpenFrom do not fill
    // stay in this state.
    std::uninitialized_value_construct_n(cells, m_columns);
    ++m_count;
    return cells;
}

void THalvexDataSet::Rows::SetText(Cell &cell, std::string_view utf8)
{
    constexpr size_t kArenaChunk = 32 * 1024;
    static const char empty[] = "";
    if (utf8.empty()) {
        cell.Text = empty; // an empty text is still a text, never NULL
        cell.TextSize = 0;
        return;
    }
    // A text that does not fit opens a new chunk and leaves the rest of the old chunk unused. A
    // text over 32 KB gets a chunk of exactly its size. Chunks never move, so earlier Text
    // pointers stay valid. No NUL is appended, so readers rely on TextSize.
    if (utf8.size() > m_arenaLeft) {
        const size_t size = std::max(kArenaChunk, utf8.size());
        m_arena.push_back(std::make_unique_for_overwrite<char[]>(size));
        m_arenaNext = m_arena.back().get();
        m_arenaLeft = size;
    }
    std::memcpy(m_arenaNext, utf8.data(), utf8.size());
    cell.Text = m_arenaNext;
    cell.TextSize = qsizetype(utf8.size());
    m_arenaNext += utf8.size();
    m_arenaLeft -= utf8.size();
}

std::span<const THalvexDataSet::Cell> THalvexDataSet::Rows::Row(int number) const
{
    return std::span<const Cell>(rowAt(number), m_columns);
}

QVariant THalvexDataSet::valueOf(const Cell &cell)
{
    // An integer-marked cell holds its value in TextSize; otherwise Text decides between a string
    // and the stored QVariant.
    if (cell.IsInteger())
        return QVariant(qint64(cell.TextSize));
    return cell.Text ? QVariant(QString::fromUtf8(cell.Text, cell.TextSize)) : cell.Value;
}

std::vector<QVariant> THalvexDataSet::rowValues(int number) const
{
    // Used by the filter: every cell of the row is converted to a QVariant for each row tested.
    std::vector<QVariant> values;
    values.reserve(size_t(FieldCount()));
    for (const Cell &cell : row(number))
        values.push_back(valueOf(cell));
    return values;
}

// Values are moved into the cells. A short row leaves its remaining cells as constructed, and
// extra values in a long row are dropped.
void THalvexDataSet::Open(QList<FieldDef> fields, std::vector<QVariantList> rows)
{
    const qsizetype columns = fields.size();
    Rows buffer(static_cast<size_t>(columns));
    for (QVariantList &r : rows) {
        Cell *cells = buffer.Append();
        const qsizetype n = std::min(columns, r.size());
        for (qsizetype i = 0; i < n; ++i)
            cells[i].Value = std::move(r[i]);
    }
    openRows(fields, std::move(buffer));
}

void THalvexDataSet::setFields(const QList<FieldDef> &fields)
{
    m_fields.clear();
    m_fields.reserve(static_cast<size_t>(fields.size()));
    // Each TField gets its position as its index. Fields live on the heap, so TField pointers stay
    // valid until the next setFields.
    for (int i = 0; i < fields.size(); ++i)
        m_fields.push_back(std::make_unique<TField>(this, i, fields[i].Name, fields[i].Type));
}

void THalvexDataSet::openRows(const QList<FieldDef> &fields, Rows rows)
{
    // Close clears any forward-pass state. The parsed filter is dropped because it resolved names
    // to the old fields' indices. The filter text and m_filtered survive Close, so the filter is
    // reapplied to the new rows.
    Close();
    setFields(fields);
    m_rows = std::move(rows);
    m_active = true;
    m_filter.reset();
    applyFilter();
}

void THalvexDataSet::OpenFrom(halvex::db::Statement &statement)
{
    std::vector<TFieldType> types;
    const QList<FieldDef> fields = fieldsOf(statement, &types);
    const int columns = int(fields.size());
    Rows rows(static_cast<size_t>(columns));
    std::string_view utf8;
    while (statement.Step()) {
        Cell *cells = rows.Append();
        for (int i = 0; i < columns; ++i) {
            const TFieldType type = types[static_cast<size_t>(i)];
            // Non-string columns are converted as their rows are read. String bytes last only
            // until the next step, so they are copied into the arena; a NULL string leaves its
            // cell as constructed.
            if (type != ftString)
                cells[i].Value = statement.ColumnValue(i, type);
            else if (statement.ColumnUtf8(i, &utf8))
                rows.SetText(cells[i], utf8);
        }
    }
    // The statement is reset so that it can be run again.
    statement.Reset();
    openRows(fields, std::move(rows));
}

void THalvexDataSet::ReadForward(halvex::db::Statement &statement,
                                 const std::function<void(THalvexDataSet &)> &read)
{
    // A local set with one reused row is built; m_visible = {0} makes currentCell always read row
    // 0. The set and its fields exist only for the call to read.
    THalvexDataSet set;
    const QList<FieldDef> fields = fieldsOf(statement, &set.m_forwardTypes);
    set.setFields(fields);
    set.m_rows = Rows(static_cast<size_t>(fields.size()));
    set.m_rows.Append();
    set.m_visible = {0};
    set.m_forward = &statement;
    set.m_active = true;
    set.m_bof = true;
    set.m_eof = false;
    // The first row is loaded before read runs, so read sees the first record, or Eof at once for
    // no rows.
    set.stepForward();
    read(set);
    statement.Reset();
}

void THalvexDataSet::stepForward()
{
    if (!m_forward->Step()) {
        m_eof = true;
        // Clearing m_visible makes currentCell return null, so fields read null once the rows are
        // used up.
        m_visible.clear(); // no current record
        return;
    }
    ++m_forwardCount;
    Cell *cells = m_rows.At(0);
    std::string_view utf8;
    for (size_t i = 0; i < m_forwardTypes.size(); ++i) {
        Cell &cell = cells[i];
        const TFieldType type = m_forwardTypes[i];
        qint64 integer = 0;
        // A cell stored as an integer is kept inline in TextSize, avoiding a QVariant. Any other
        // storage, such as REAL, goes through ColumnValue.
        if (type == ftInteger && m_forward->ColumnInteger(int(i), &integer)) {
            cell.Text = Cell::kIntegerMark;
            cell.TextSize = qsizetype(integer);
        } else if (type != ftString) {
            // Text is cleared so that this Value is read, not the previous row's mark.
            cell.Text = nullptr;
            cell.Value = m_forward->ColumnValue(int(i), type);
        } else if (m_forward->ColumnUtf8(int(i), &utf8)) {
            // The cell points into the statement's own text without a copy, valid until the next
            // step.
            cell.Text = utf8.data() ? utf8.data() : ""; // an empty blob is an empty text, never NULL
            cell.TextSize = qsizetype(utf8.size());
        } else {
            cell.Text = nullptr;
            cell.TextSize = 0;
        }
    }
}

void THalvexDataSet::refuseOnForwardPass(const char *operation) const
{
    if (m_forward)
        throw EDatabaseError(
            QStringLiteral("%1 is not possible on a forward pass over rows").arg(QLatin1String(operation)));
}

void THalvexDataSet::Close()
{
    // Only the rows, cursor and forward state are dropped; the filter text and m_filtered stay for
    // the next open.
    m_forward = nullptr;
    m_forwardTypes.clear();
    m_forwardCount = 0;
    m_active = false;
    m_rows = Rows();
    m_visible.clear();
    m_filter.reset();
    m_cursor = 0;
    m_eof = m_bof = true;
}

void THalvexDataSet::Reopen()
{
    // The query is not run again: the visible list is rebuilt from the same buffered rows, with
    // the filter parsed anew.
    refuseOnForwardPass("Reopen");
    m_filter.reset();
    applyFilter();
}

void THalvexDataSet::applyFilter()
{
    if (!m_active)
        return;
    // The filter is parsed only when filtering is on, the text is not blank and nothing is parsed
    // yet. A parse error propagates before m_visible is touched. The resolver maps names
    // case-insensitively to field indices, giving -1 for unknown ones.
    if (m_filtered && !m_filterText.trimmed().isEmpty() && !m_filter) {
        m_filter = std::make_unique<halvex::db::FilterExpression>(m_filterText, [this](const QString &name) {
            const TField *field = FindField(name);
            return field ? field->Index() : -1;
        });
    }
    m_visible.clear();
    m_visible.reserve(static_cast<size_t>(m_rows.Count()));
    for (int i = 0; i < m_rows.Count(); ++i)
        if (!m_filtered || !m_filter || m_filter->Matches(rowValues(i)))
            m_visible.push_back(i);
    First();
}

int THalvexDataSet::RecordCount() const
{
    // On a forward pass this counts the rows stepped so far, including the current one, not the
    // total.
    if (m_forward)
        return m_forwardCount;
    return m_active ? static_cast<int>(m_visible.size()) : 0;
}

int THalvexDataSet::RecNo() const
{
    if (!m_active)
        return -1;
    if (m_forward)
        return m_forwardCount;
    // The number is 1-based, and 0 when no row is visible.
    return m_visible.empty() ? 0 : m_cursor + 1;
}

bool THalvexDataSet::Eof() const
{
    return !m_active || m_eof;
}

bool THalvexDataSet::Bof() const
{
    return !m_active || m_bof;
}

void THalvexDataSet::First()
{
    if (m_forward) {
        // The forward pass already holds its first row, so First does nothing before any Next and
        // throws after one.
        if (!m_bof)
            refuseOnForwardPass("First after Next");
        return;
    }
    m_cursor = 0;
    m_bof = true;
    m_eof = m_visible.empty();
}

void THalvexDataSet::Next()
{
    if (!m_active)
        return;
    if (m_forward) {
        if (!m_eof) {
            m_bof = false;
            stepForward();
        }
        return;
    }
    m_bof = false;
    // At the last row, Eof is set without moving, so the current record stays the last row.
    if (m_cursor + 1 < static_cast<int>(m_visible.size()))
        ++m_cursor;
    else
        m_eof = true;
}

void THalvexDataSet::Prior()
{
    if (!m_active)
        return;
    refuseOnForwardPass("Prior");
    m_eof = false;
    // At the first row only Bof is set; Eof stays true when nothing is visible.
    if (m_cursor > 0)
        --m_cursor;
    else
        m_bof = true;
    if (m_visible.empty())
        m_eof = true;
}

void THalvexDataSet::Last()
{
    if (!m_active)
        return;
    refuseOnForwardPass("Last");
    // Last puts the cursor on the last visible row and also sets Eof.
    m_cursor = m_visible.empty() ? 0 : static_cast<int>(m_visible.size()) - 1;
    m_eof = true;
    m_bof = m_visible.empty();
}

bool THalvexDataSet::Locate(const QString &keyFields, const QVariant &keyValues, TLocateOptions options)
{
    if (!m_active)
        return false;
    refuseOnForwardPass("Locate");
    // Key fields are separated by ';', and keyValues is either a QVariantList with one value per
    // field or a single value. For example, "Code;Kind" takes QVariantList{"A1", 3}.
    const QStringList names = keyFields.split(u';', Qt::SkipEmptyParts);
    QVariantList values;
    if (keyValues.metaType().id() == QMetaType::QVariantList)
        values = keyValues.toList();
    else
        values.append(keyValues);
    if (names.isEmpty() || names.size() != values.size())
        throw EDatabaseError(QStringLiteral("Locate needs one value per key field: %1").arg(keyFields));
    std::vector<int> columns;
    for (const QString &name : names)
        columns.push_back(FieldByName(name.trimmed())->Index());

    const Qt::CaseSensitivity cs = (options & loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    auto matches = [&](std::span<const Cell> cells) {
        for (size_t k = 0; k < columns.size(); ++k) {
            const QVariant have = valueOf(cells[static_cast<size_t>(columns[k])]);
            const QVariant &want = values.at(static_cast<qsizetype>(k));
            // A null key matches only a null cell.
            if (isNull(want) || isNull(have)) {
                if (isNull(want) != isNull(have))
                    return false;
                continue;
            }
            // Both sides are compared as text: Booleans as "True"/"False", the cell's date-times
            // as kDateTimeFormat, and everything else by toString. So an integer cell 3 matches 3
            // or "3", and with loPartialKey "Ab" matches "Abc".
            QString a = have.metaType().id() == QMetaType::Bool
                            ? (have.toBool() ? QStringLiteral("True") : QStringLiteral("False"))
                        : have.metaType().id() == QMetaType::QDateTime
                            ? have.toDateTime().toString(QLatin1String(halvex::db::kDateTimeFormat))
                            : have.toString();
            QString b = want.metaType().id() == QMetaType::Bool
                            ? (want.toBool() ? QStringLiteral("True") : QStringLiteral("False"))
                            : want.toString();
            const bool ok = (options & loPartialKey) ? a.startsWith(b, cs) : a.compare(b, cs) == 0;
            if (!ok)
                return false;
        }
        return true;
    };
    // The search runs over the visible rows from the first. On a match the cursor moves there; on
    // failure it stays where it was.
    for (int i = 0; i < static_cast<int>(m_visible.size()); ++i) {
        if (matches(row(m_visible[static_cast<size_t>(i)]))) {
            m_cursor = i;
            m_bof = m_eof = false;
            return true;
        }
    }
    return false;
}

TField *THalvexDataSet::Fields(int index) const
{
    if (index < 0 || index >= FieldCount())
        return nullptr;
    return m_fields[static_cast<size_t>(index)].get();
}

TField *THalvexDataSet::FindField(const QString &name) const
{
    // Names are matched case-insensitively, and the first match in field order wins.
    for (const auto &field : m_fields)
        if (field->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return field.get();
    return nullptr;
}

TField *THalvexDataSet::FieldByName(const QString &name) const
{
    TField *field = FindField(name);
    if (!field)
        throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    return field;
}

QVariant THalvexDataSet::FieldValues(const QString &name) const
{
    return FieldByName(name)->Value();
}

const THalvexDataSet::Cell *THalvexDataSet::currentCell(int index) const
{
    if (!m_active || m_visible.empty() || index < 0 || index >= FieldCount())
        return nullptr;
    // m_cursor indexes m_visible, which gives the row number.
    return &row(m_visible[static_cast<size_t>(m_cursor)])[static_cast<size_t>(index)];
}

QVariant THalvexDataSet::CurrentValue(int index) const
{
    const Cell *c = currentCell(index);
    return c ? valueOf(*c) : QVariant();
}

void THalvexDataSet::SetFilter(const QString &filter)
{
    refuseOnForwardPass("A filter");
    // Setting the same text again does not re-filter the rows.
    if (filter == m_filterText)
        return;
    // Parse first: a bad expression leaves the old filter in force.
    std::unique_ptr<halvex::db::FilterExpression> previous = std::move(m_filter);
    const QString oldText = m_filterText;
    // While filtering is off, applyFilter does not parse, so a bad expression is kept and only
    // throws at SetFiltered(true).
    m_filterText = filter;
    try {
        applyFilter();
    } catch (...) {
        m_filterText = oldText;
        m_filter = std::move(previous);
        throw;
    }
}

void THalvexDataSet::SetFiltered(bool filtered)
{
    refuseOnForwardPass("A filter");
    if (filtered == m_filtered)
        return;
    m_filtered = filtered;
    try {
        applyFilter();
    } catch (...) {
        // A parse failure leaves filtering off. m_visible is unchanged, because parsing happens
        // before it is rebuilt.
        m_filtered = false;
        throw;
    }
}
