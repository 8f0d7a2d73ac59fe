/*
 * Copies a data set's records into rows of variants at Reload, so data, Value and headerData read
 * only the cached FRows and FShown and never touch the set. Reload first resolves the shown
 * columns and their field indices, then walks the set once. MoveTo is the other place that moves
 * the set's cursor. Both SetDataSet and SetColumns end in Reload, so either call rebuilds the
 * whole model.
 */
#include "framework/core/ui/unitHalvexDataSetModel.h"

#include "framework/core/unit/data/unitHalvexDataSet.h"

#include <QDateTime>

THalvexDataSetModel::THalvexDataSetModel(QObject *parent) : QAbstractTableModel(parent) {}

void THalvexDataSetModel::SetDataSet(THalvexDataSet *DataSet)
{
    FDataSet = DataSet;
    Reload();
}

void THalvexDataSetModel::SetColumns(QList<TColumn> Columns)
{
    FColumns = std::move(Columns);
    Reload();
}

void THalvexDataSetModel::Reload()
{
    beginResetModel();
    FShown.clear();
    FFieldOf.clear();
    FRows.clear();
    if (FDataSet && FDataSet->Active()) {
        // With no columns asked for, every field is shown with an empty title, so headerData falls
        // back to the field name.
        if (FColumns.isEmpty()) {
            for (int i = 0; i < FDataSet->FieldCount(); ++i) {
                FShown.append({FDataSet->Fields(i)->FieldName(), QString()});
                FFieldOf.push_back(i);
            }
        } else {
            for (const TColumn &column : FColumns) {
                TField *field = FDataSet->FindField(column.FieldName);
                FShown.append(column);
                // A requested column whose field the set lacks is still shown, with index -1, and
                // every cell of it is null.
                FFieldOf.push_back(field ? field->Index() : -1);
            }
        }
        // The cursor is put back where it was, so a caller walking the set is not disturbed.
        const int recNo = FDataSet->RecNo();
        for (FDataSet->First(); !FDataSet->Eof(); FDataSet->Next()) {
            QVariantList row;
            row.reserve(qsizetype(FFieldOf.size()));
            for (int field : FFieldOf)
                row.append(field < 0 ? QVariant() : FDataSet->CurrentValue(field));
            FRows.push_back(std::move(row));
        }
        // MoveTo counts rows from 0, hence recNo - 1: record 3 is row 2. On an empty set MoveTo
        // returns false and the cursor is left where the walk ended.
        MoveTo(recNo - 1);
    }
    endResetModel();
}

bool THalvexDataSetModel::MoveTo(int Row) const
{
    if (!FDataSet || !FDataSet->Active() || Row < 0 || Row >= int(FRows.size()))
        return false;
    // The cursor is walked from the first record, so row 2 costs two Next calls and every call
    // costs time linear in Row.
    FDataSet->First();
    for (int i = 0; i < Row && !FDataSet->Eof(); ++i)
        FDataSet->Next();
    return !FDataSet->Eof();
}

QVariant THalvexDataSetModel::Value(int Row, const QString &FieldName) const
{
    if (Row < 0 || Row >= int(FRows.size()))
        return {};
    // Only shown columns are searched, case-insensitively and first match first; a field of the
    // set that is not shown gives null.
    for (int c = 0; c < FShown.size(); ++c)
        if (FShown[c].FieldName.compare(FieldName, Qt::CaseInsensitive) == 0)
            return FRows[size_t(Row)][c];
    return {};
}

int THalvexDataSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(FRows.size());
}

int THalvexDataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(FShown.size());
}

QVariant THalvexDataSetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(FRows.size()) || index.column() >= FShown.size())
        return {};
    const QVariant &value = FRows[size_t(index.row())][index.column()];
    const bool isBool = value.typeId() == QMetaType::Bool;
    switch (role) {
    case Qt::DisplayRole:
        // A Boolean shows no text, only the check state given for Qt::CheckStateRole.
        if (isBool || value.isNull())
            return QString();
        if (value.typeId() == QMetaType::QDateTime)
            return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        return value.toString();
    case Qt::CheckStateRole:
        return isBool ? QVariant(value.toBool() ? Qt::Checked : Qt::Unchecked) : QVariant();
    case Qt::EditRole:
        return value;
    default:
        return {};
    }
}

QVariant THalvexDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers, other roles and out-of-range sections get the base class's default.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= FShown.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    const TColumn &column = FShown[section];
    return column.Title.isEmpty() ? column.FieldName : column.Title;
}

Qt::ItemFlags THalvexDataSetModel::flags(const QModelIndex &index) const
{
    // No ItemIsEditable flag is returned, so views cannot start editing cells.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
