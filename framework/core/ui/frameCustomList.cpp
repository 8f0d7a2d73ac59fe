/*
 * Builds the list frame's widgets in the client panel: a title bar, a tool bar, a query bar and a
 * read-only, row-selecting grid over a THalvexDataSetModel. It wires each of the four actions
 * through HalvexGuard to its handler. SetDataSet records the set and optionally a query with
 * parameters. DoRefresh reopens the set through OpenDataSet, reloads the model and then lets the
 * base start its after-refresh timers. New, Edit and Delete go through RunAction, which keeps the
 * action disabled while the virtual DoAdd, DoEdit or DoDelete runs. Close asks CloseFrame with a
 * query and logs the std::exception errors it throws.
 */
#include "framework/core/ui/frameCustomList.h"

#include "framework/core/dm/dmHalvex.h"
#include "framework/core/ui/formHalvexCustom.h"

#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/data/unitHalvexDataSet.h"
#include "framework/core/unit/system/unitHalvexException.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace {
// Registers the class under this name, so CreateRegisterInstance can create it from the name.
THalvexClassRegistrar<THalvexCustomListFrame> g_registerListFrame("THalvexCustomListFrame");

// The action is owned by owner; its tool tip repeats the caption.
QAction *listAction(QObject *owner, const char *name, const QString &caption, const QKeySequence &shortcut)
{
    auto *action = new QAction(caption, owner);
    action->setObjectName(QLatin1String(name));
    action->setToolTip(caption);
    action->setShortcut(shortcut);
    action->setProperty("Category", QStringLiteral("form"));
    return action;
}
} // namespace

THalvexCustomListFrame::THalvexCustomListFrame(QWidget *AOwner) : THalvexCustomFrame(AOwner)
{
    resize(1264, 722);
    // The layout stacks the children in the order they are added: title bar, tool bar, query bar,
    // grid.
    auto *layout = new QVBoxLayout(pnlClient);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    pnlTitle = new QWidget(pnlClient);
    pnlTitle->setObjectName(QStringLiteral("pnlTitle"));
    pnlTitle->setFixedHeight(25);
    SetVclBackground(pnlTitle, 14649944);
    auto *title = new QHBoxLayout(pnlTitle);
    title->setContentsMargins(6, 0, 6, 0);
    lblListTitle = new QLabel(pnlTitle);
    lblListTitle->setObjectName(QStringLiteral("lblListTitle"));
    SetDesignFont(lblListTitle, QStringLiteral("Tahoma"), 11);
    QFont bold = lblListTitle->font();
    bold.setBold(true);
    lblListTitle->setFont(bold);
    lblListTitle->setStyleSheet(QStringLiteral("color: white;"));
    title->addWidget(lblListTitle);
    layout->addWidget(pnlTitle);

    actNew = listAction(this, "actNew", QStringLiteral("新增报表"), QKeySequence(Qt::CTRL | Qt::Key_N));
    actEdit = listAction(this, "actEdit", QStringLiteral("编辑报表"), QKeySequence(Qt::CTRL | Qt::Key_F));
    actDelete = listAction(this, "actDelete", QStringLiteral("删除报表"), QKeySequence(Qt::CTRL | Qt::Key_S));
    actClose = listAction(this, "actClose", QStringLiteral("关闭"), QKeySequence(Qt::CTRL | Qt::Key_E));
    dxBarDockControl1 = new QToolBar(pnlClient);
    dxBarDockControl1->setObjectName(QStringLiteral("dxBarDockControl1"));
    dxBarDockControl1->addAction(actNew);
    dxBarDockControl1->addAction(actEdit);
    dxBarDockControl1->addAction(actDelete);
    dxBarDockControl1->addSeparator();
    dxBarDockControl1->addAction(actClose);
    // Through ABar, the base ShowFrame gives this tool bar the skin font.
    ABar = dxBarDockControl1;
    layout->addWidget(dxBarDockControl1);

    pnlTop = new QWidget(pnlClient);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    pnlTop->setFixedHeight(33);
    auto *top = new QHBoxLayout(pnlTop);
    btnQuery = new QPushButton(QStringLiteral("查询"), pnlTop);
    btnQuery->setObjectName(QStringLiteral("btnQuery"));
    top->addWidget(btnQuery);
    top->addStretch(1);
    layout->addWidget(pnlTop);

    FModel = new THalvexDataSetModel(this);
    gridMain = new QTableView(pnlClient);
    gridMain->setObjectName(QStringLiteral("gridMain"));
    gridMain->setModel(FModel);
    gridMain->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Together with SelectRows this makes the grid a read-only row picker; the model is the only
    // data path.
    gridMain->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridMain->verticalHeader()->setVisible(false);
    // The stretch factor 1 gives the grid all the height left after the fixed-height title bar
    // (25) and query bar (33).
    layout->addWidget(gridMain, 1);

    // The actions are added to the frame as well as to the tool bar, so the frame itself carries
    // their shortcuts.
    for (QAction *action : {actNew, actEdit, actDelete, actClose})
        addAction(action);
    // An exception that RunAction passes on ends in HalvexGuard's callable, not in the signal
    // emission.
    connect(actNew, &QAction::triggered, this, [this] { HalvexGuard(this, [this] { actNewExecute(); }); });
    connect(actEdit, &QAction::triggered, this, [this] { HalvexGuard(this, [this] { actEditExecute(); }); });
    connect(actDelete, &QAction::triggered, this,
            [this] { HalvexGuard(this, [this] { actDeleteExecute(); }); });
    connect(actClose, &QAction::triggered, this,
            [this] { HalvexGuard(this, [this] { actCloseExecute(); }); });
}

void THalvexCustomListFrame::SetDataSet(THalvexDataSet *DataSet)
{
    // The frame does not own the set; the model is pointed at the same set.
    FDataSet = DataSet;
    FModel->SetDataSet(DataSet);
}

void THalvexCustomListFrame::SetDataSet(THalvexDataSet *DataSet, const QString &SelectSQL,
                                        const QVariantList &Params)
{
    // The one-argument overload leaves FSelectSQL as it was, so a later SetDataSet(set) without a
    // query still runs this query on the new set.
    FSelectSQL = SelectSQL;
    FParams = Params;
    SetDataSet(DataSet);
}

void THalvexCustomListFrame::OpenDataSet(THalvexDataSet &DataSet)
{
    // A set given without its query has no source but the rows it holds.
    if (FSelectSQL.isEmpty()) {
        // Reopen acts on whatever the set already holds.
        DataSet.Reopen();
        return;
    }
    // The set is closed first, so Execute fills it from a closed state.
    if (DataSet.Active())
        DataSet.Close();
    // If this throws, a set that was open has already been closed.
    if (!HalvexDM)
        throw EHalvexError(QStringLiteral("数据库未打开"));
    HalvexDM->Execute(FSelectSQL, FParams, &DataSet);
}

void THalvexCustomListFrame::DoRefresh()
{
    // Without a set nothing is opened, but the model is still reloaded.
    if (FDataSet)
        OpenDataSet(*FDataSet);
    FModel->Reload();
    // The title bar is hidden only when a system config exists and it reports several module
    // pages; with no config it stays visible.
    pnlTitle->setVisible(!(HalvexSystemConfig && HalvexSystemConfig->UIMultipleModuleTab()));
    // The base is called last, so its after-refresh timers start only once the rows are loaded.
    THalvexCustomFrame::DoRefresh();
}

void THalvexCustomListFrame::RunAction(QAction *Action, void (THalvexCustomListFrame::*Operation)())
{
    // The operation may free the frame: the action is reached only through a guarded pointer.
    QPointer<QAction> guard(Action);
    // A disabled action does not trigger, so the shortcut cannot start the same operation again
    // while it runs.
    Action->setEnabled(false);
    try {
        (this->*Operation)();
    } catch (...) {
        // The action is re-enabled on the failing path too, and the rethrow passes the exception
        // on to HalvexGuard.
        if (guard)
            guard->setEnabled(true);
        throw;
    }
    if (guard)
        guard->setEnabled(true);
}

void THalvexCustomListFrame::actNewExecute()
{
    // ListAdd calls the virtual DoAdd, which does nothing in this class.
    RunAction(actNew, &THalvexCustomListFrame::ListAdd);
}

void THalvexCustomListFrame::actEditExecute()
{
    RunAction(actEdit, &THalvexCustomListFrame::ListEdit);
}

void THalvexCustomListFrame::actDeleteExecute()
{
    RunAction(actDelete, &THalvexCustomListFrame::ListDelete);
}

void THalvexCustomListFrame::actCloseExecute()
{
    // Unlike RunAction, errors are logged here rather than passed on. Only std::exception is
    // caught; other exception types still propagate.
    QPointer<QAction> guard(actClose);
    actClose->setEnabled(false);
    try {
        // AskQuery is true, so CloseQuery can refuse with mcaNone and keep the frame.
        CloseFrame(nullptr, true);
    } catch (const std::exception &e) {
        // The frame may be gone; closing reports nothing more.
        LogCaughtException(QStringLiteral("Closing the list frame"), e);
    }
    // The guard reads null when the action was destroyed along with the closed frame.
    if (guard)
        guard->setEnabled(true);
}
