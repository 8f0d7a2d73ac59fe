#pragma once

#include "framework/core/ui/frameHalvexCustom.h"
#include "framework/core/ui/unitHalvexDataSetModel.h"

#include <QString>
#include <QVariantList>

class QAction;
class QLabel;
class QPushButton;
class QTableView;
class QToolBar;
class THalvexDataSet;

// The list frame base: a title bar, a tool bar with New, Edit, Delete and Close, a query bar and a
// read-only grid over a data set. Descendants give the set (SetDataSet) with the query that fills
// it (or fill it in OpenDataSet) and implement DoAdd, DoEdit and DoDelete.
class HALVEX_CORE_EXPORT THalvexCustomListFrame : public THalvexCustomFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit THalvexCustomListFrame(QWidget *AOwner = nullptr);

    void SetDataSet(THalvexDataSet *DataSet); // not owned
    // The set and the query of the main database that fills it: the refresh runs it again.
    void SetDataSet(THalvexDataSet *DataSet, const QString &SelectSQL, const QVariantList &Params = {});
    THalvexDataSet *DataSet() const { return FDataSet; }
    THalvexDataSetModel *Model() const { return FModel; }

    void ListAdd() { DoAdd(); }
    void ListEdit() { DoEdit(); }
    void ListDelete() { DoDelete(); }
    // The set is closed when open and opened again; the title bar shows only without several module
    // pages ("UI.MULTIPLEMODULETAB").
    void DoRefresh() override;

    // The action handlers: each disables its action for the run and enables it again however the
    // run ends (an exception goes on to the caller).
    void actNewExecute();
    void actEditExecute();
    void actDeleteExecute();
    void actCloseExecute();

    QWidget *pnlTitle = nullptr;
    QLabel *lblListTitle = nullptr;
    QToolBar *dxBarDockControl1 = nullptr;
    QWidget *pnlTop = nullptr;
    QPushButton *btnQuery = nullptr;
    QTableView *gridMain = nullptr;
    QAction *actNew = nullptr;
    QAction *actEdit = nullptr;
    QAction *actDelete = nullptr;
    QAction *actClose = nullptr;

protected:
    virtual void DoAdd() {}
    virtual void DoEdit() {}
    virtual void DoDelete() {}
    // Closes the set and opens it again: the base runs the query given with the set, or without one
    // reopens the set on the rows it holds; a descendant whose set has another source fills it here
    // (the set comes in as it was, open or closed).
    virtual void OpenDataSet(THalvexDataSet &DataSet);

private:
    void RunAction(QAction *Action, void (THalvexCustomListFrame::*Operation)());

    THalvexDataSet *FDataSet = nullptr;
    QString FSelectSQL;
    QVariantList FParams;
    THalvexDataSetModel *FModel = nullptr;
};
