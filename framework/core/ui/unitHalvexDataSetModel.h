#pragma once

#include "HalvexCoreExport.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QVariant>
#include <vector>

class THalvexDataSet;

// A read-only table model over a THalvexDataSet for grids: one row per visible record (the set's
// filter applies), one column per field or per column chosen with SetColumns. The rows are read when
// Reload is called (the set is a buffered result; the model does not follow its cursor); Reload after
// the set was opened, closed or filtered again. NULL shows as empty text, a Boolean as a check state,
// a date as "yyyy-MM-dd HH:mm:ss"; the edit role gives the stored value.
class HALVEX_CORE_EXPORT THalvexDataSetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    struct TColumn
    {
        QString FieldName;
        QString Title; // empty: the field name
    };

    explicit THalvexDataSetModel(QObject *parent = nullptr);

    // The set shown (not owned; it must outlive the model or be replaced first); Reload follows.
    void SetDataSet(THalvexDataSet *DataSet);
    THalvexDataSet *DataSet() const { return FDataSet; }
    // The columns shown, in order; empty: every field of the set. Reload follows.
    void SetColumns(QList<TColumn> Columns);
    // Reads the set's visible records again (none when the set is missing or closed).
    void Reload();

    // The value of a field at a row (null when either is unknown).
    QVariant Value(int Row, const QString &FieldName) const;
    // Moves the set's cursor to the record shown at Row; false when there is none.
    bool MoveTo(int Row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    THalvexDataSet *FDataSet = nullptr;
    QList<TColumn> FColumns;   // as asked
    QList<TColumn> FShown;     // resolved at Reload
    std::vector<int> FFieldOf; // field index of each shown column
    std::vector<QVariantList> FRows;
};
