/*
 * Widget tests of the framework's base forms under the offscreen platform: the wizard, the
 * OK/Cancel and info dialogs, the popup form, the list frame, the data-set model and the property
 * grid. Forms that block in a modal loop are driven from inside it with whenModal, which clicks
 * buttons and snapshots state before the blocking call returns its result. Test subclasses
 * override the wizard's and list frame's virtual hooks to script answers and count calls, and
 * table-driven cases are labelled with SCOPED_TRACE so a failure names its case.
 */
#include "framework/core/ui/HalvexPropertyGrid.h"
#include "framework/core/ui/dlgHalvexCustom.h"
#include "framework/core/ui/dlgInfoCustom.h"
#include "framework/core/ui/formCustomPopup.h"
#include "framework/core/ui/formHalvexWizard.h"
#include "framework/core/ui/frameCustomList.h"
#include "framework/core/ui/unitHalvexDataSetModel.h"
#include "framework/core/unit/data/unitHalvexDataSet.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "support/QtPrinters.h"
#include "support/ScriptedPresenter.h"
#include "support/TestDatabase.h"
#include "support/WidgetTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace halvex::test;

namespace {

// A wizard of four pages (the welcome page and three more) whose entries and answers the test sets.
class TTestWizard : public THalvexWizrdForm
{
public:
    // The three pages added here follow the welcome page, giving four pages whose shown flags the
    // entries decide, 1 for shown and 0 for hidden.
    explicit TTestWizard(std::vector<int> entries) : FEntries(std::move(entries))
    {
        for (int i = 1; i < 4; ++i)
            pagesMain->addWidget(new QWidget(pagesMain));
    }
    // When set, LeavePage refuses, so Next must keep the current page.
    bool refuseLeave = false;
    int completions = 0;
    // Each leave and enter call is recorded as "leave N" or "enter N" in call order, so a test can
    // check which hooks ran.
    std::vector<QString> steps;

protected:
    bool InitWizard() override
    {
        // Each entry is the shown flag of the page at the same index; an empty vector leaves no
        // page to show, which the test without pages relies on.
        Wizard_Tab_Sheets_Show = FEntries;
        return true;
    }
    bool LeavePage(int page) override
    {
        steps.push_back(QStringLiteral("leave %1").arg(page));
        // Returning false is how this hook keeps the wizard on its page.
        return !refuseLeave;
    }
    bool EnterPage(int page) override
    {
        steps.push_back(QStringLiteral("enter %1").arg(page));
        return true;
    }
    bool CompleteWizard() override
    {
        // Counted so a test can see that completion ran exactly once.
        ++completions;
        return true;
    }

private:
    std::vector<int> FEntries;
};

// A snapshot of what the user sees: the active page index, whether Prev is enabled, and Next's
// caption.
struct WizardState
{
    int page;
    bool prevEnabled;
    QString nextText;
};

WizardState stateOf(const TTestWizard &w)
{
    return {w.ActivePageIndex(), w.btnPrev->isEnabled(), w.btnNext->text()};
}

} // namespace

// Each case opens the wizard, records the opening state, presses Next once and records again (or the
// end of the run when Next completed it).
TEST(Wizard, PagePatternsDecideOpeningPageButtonsAndCompletion)
{
    struct Case
    {
        const char *name;
        std::vector<int> entries;
        WizardState opened;
        WizardState afterNext; // page -1: Next completed the wizard
    };
    // The captions Next is expected to carry: the moving-on one, and the finishing one on the last
    // shown page.
    const QString next = QStringLiteral("下一步"), done = QStringLiteral("完成");
    // First case: pages 0 and 2 are hidden, so it opens on page 1 with Prev off, and Next skips
    // page 2 to page 3, the last shown, where Prev is on and Next reads done. Second: page 0 is
    // the only shown page, so Next already reads done and pressing it completes. Third: every page
    // shown, so Next just moves from 0 to 1.
    const Case cases[] = {
        {"hidden pages are passed over", {0, 1, 0, 1}, {1, false, next}, {3, true, done}},
        {"the only shown page completes", {1, 0, 0}, {0, false, done}, {-1, false, done}},
        {"every page shown", {1, 1, 1, 1}, {0, false, next}, {1, true, next}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TTestWizard wizard(c.entries);
        WizardState opened{}, after{};
        // The step runs inside ShowWizardForm's modal loop; a ModalResult of mrNone after the
        // click means the wizard is still open, so Cancel ends it and the expected result is
        // mrCancel.
        whenModal([&](QWidget *) {
            opened = stateOf(wizard);
            wizard.btnNext->click();
            const bool running = wizard.ModalResult() == mrNone;
            after = running ? stateOf(wizard) : WizardState{-1, false, done};
            if (running)
                wizard.btnCancel->click();
        });
        const int result = wizard.ShowWizardForm();
        EXPECT_EQ(opened.page, c.opened.page);
        EXPECT_EQ(opened.prevEnabled, c.opened.prevEnabled);
        EXPECT_EQ(opened.nextText, c.opened.nextText);
        EXPECT_EQ(after.page, c.afterNext.page);
        // Only a running wizard has buttons to compare; a completed one must have returned mrOk
        // after exactly one CompleteWizard.
        if (c.afterNext.page >= 0) {
            EXPECT_EQ(after.prevEnabled, c.afterNext.prevEnabled);
            EXPECT_EQ(after.nextText, c.afterNext.nextText);
            EXPECT_EQ(result, mrCancel);
        } else {
            EXPECT_EQ(result, mrOk);
            EXPECT_EQ(wizard.completions, 1);
        }
    }
}

TEST(Wizard, WithoutPagesItCompletesUnshownAndASkippedFirstPageCanComplete)
{
    TTestWizard none({});
    // With no pages the wizard completes inside ShowWizardForm, returning 1 without becoming
    // visible.
    EXPECT_EQ(none.ShowWizardForm(), 1);
    EXPECT_EQ(none.completions, 1);
    EXPECT_FALSE(none.isVisible());

    // Only a hidden first page: moving past it completes without the window.
    TTestWizard hidden({0});
    EXPECT_EQ(hidden.ShowWizardForm(), 1);
    EXPECT_EQ(hidden.completions, 1);
}

TEST(Wizard, ARefusingLeavePageKeepsThePageAndTheButtons)
{
    TTestWizard wizard({1, 1, 1, 1});
    // Every Next is refused, so the page, the Prev state and the caption must match the snapshot
    // taken before the click.
    wizard.refuseLeave = true;
    WizardState before{}, after{};
    whenModal([&](QWidget *) {
        before = stateOf(wizard);
        wizard.btnNext->click();
        after = stateOf(wizard);
        wizard.btnCancel->click();
    });
    // Cancel is clicked from the step, so the run ends with mrCancel.
    EXPECT_EQ(wizard.ShowWizardForm(), mrCancel);
    EXPECT_EQ(after.page, before.page);
    EXPECT_EQ(after.prevEnabled, before.prevEnabled);
    EXPECT_EQ(after.nextText, before.nextText);
    // Leave is asked and Enter is not, since the first answer refused.
    EXPECT_EQ(wizard.steps, std::vector<QString>{QStringLiteral("leave 0")});
}

TEST(Dialogs, OkAndCancelGiveTheirResultsAndTheInfoDialogOnlyCloses)
{
    // Each pass builds a fresh dialog and clicks the button found by its object name from inside
    // the modal loop; the result must match that button.
    for (auto [button, result] : {std::pair{"btnOK", mrOk}, std::pair{"btnCancel", mrCancel}}) {
        THalvexCustomDialog dialog;
        whenModal([&](QWidget *) { dialog.findChild<QPushButton *>(QLatin1String(button))->click(); });
        EXPECT_EQ(dialog.ShowModal(), result) << button;
    }
    THalvexCustomInfoDialog info;
    // The info dialog only closes: OK is disabled and Cancel carries the closing caption.
    EXPECT_FALSE(info.btnOK->isEnabled());
    EXPECT_EQ(info.btnCancel->text(), QStringLiteral("关闭"));
    // Return is pressed first; the expected mrCancel shows it did not end the dialog with another
    // result before the Cancel click.
    whenModal([&](QWidget *) {
        QTest::keyClick(&info, Qt::Key_Return);
        info.btnCancel->click();
    });
    EXPECT_EQ(info.ShowModal(), mrCancel);
}

TEST(PopupForm, EnterMovesTheFocusAndCloseAndCancelClose)
{
    THalvexCustomPopupForm popup;
    // Two editors in the client panel, one below the other, give Enter a next widget to move to.
    auto *first = new QLineEdit(popup.pnlClient);
    auto *second = new QLineEdit(popup.pnlClient);
    first->move(0, 0);
    second->move(0, 30);
    popup.SetCaption(QStringLiteral("标题"));
    EXPECT_EQ(popup.labCap->text(), QStringLiteral("标题"));
    // Both closing buttons are tried on the same form; each run must end with mrCancel, and Enter
    // in the first editor must have moved the focus to the second.
    for (QPushButton *closer : {popup.btnClose, popup.btnCancel}) {
        bool moved = false;
        whenModal([&](QWidget *) {
            first->setFocus();
            QTest::keyClick(first, Qt::Key_Return);
            moved = popup.focusWidget() == second;
            closer->click();
        });
        EXPECT_EQ(popup.ShowModal(), mrCancel);
        EXPECT_TRUE(moved);
    }
}

namespace {

// A list frame whose operations the test scripts.
class TTestListFrame : public THalvexCustomListFrame
{
public:
    // The body DoAdd runs; left empty, adding does nothing.
    std::function<void()> add;
    // The count of OpenDataSet calls; the second row's ID takes this count, so each reopen shows a
    // new value.
    int opens = 0;

protected:
    void DoAdd() override
    {
        if (add)
            add();
    }
    void OpenDataSet(THalvexDataSet &set) override
    {
        ++opens;
        // The first open yields rows (1, a) and (1, b); the second yields (1, a) and (2, b).
        set.Open({{QStringLiteral("ID"), ftInteger}, {QStringLiteral("Name"), ftString}},
                 {{1, QStringLiteral("a")}, {opens, QStringLiteral("b")}});
    }
};

} // namespace

// A frame given its set with the query that fills it reopens the set on refresh without a
// descendant's OpenDataSet, so rows written since show.
TEST(ListFrame, RefreshRunsTheSetsQueryAgain)
{
    TestDatabase db;
    // Rows are named LISTFRAME so the query's parameter picks only the rows this test inserts.
    db.exec("insert into CodeTable (Name, Code, Description) values ('LISTFRAME', '1', 'one')");
    THalvexCustomListFrame frame;
    THalvexDataSet set;
    // The query and its one parameter value are handed over with the set, so a refresh can run
    // them again.
    frame.SetDataSet(&set,
                     QStringLiteral("select Code, Description from CodeTable where Name = ? order by Code"),
                     {QStringLiteral("LISTFRAME")});
    frame.DoRefresh();
    ASSERT_EQ(frame.Model()->rowCount(), 1);
    db.exec("insert into CodeTable (Name, Code, Description) values ('LISTFRAME', '2', 'two')");
    // The second refresh must see the row inserted after the first, which only a new run of the
    // query gives.
    frame.DoRefresh();
    ASSERT_EQ(frame.Model()->rowCount(), 2);
    // Row 1 is Code 2 because the query orders by Code.
    EXPECT_EQ(frame.Model()->Value(1, QStringLiteral("Description")).toString(), "two");
}

// A set given without its query is opened again on its own rows: the cursor back on the first
// record, the filter still in force, a closed set left closed.
TEST(ListFrame, RefreshReopensASetGivenWithoutItsQuery)
{
    THalvexCustomListFrame frame;
    THalvexDataSet set;
    // Three rows, with ID 2 filtered out and the cursor moved to the last record before the frame
    // gets the set.
    set.Open({{QStringLiteral("ID"), ftInteger}, {QStringLiteral("Name"), ftString}},
             {{1, QStringLiteral("a")}, {2, QStringLiteral("b")}, {3, QStringLiteral("c")}});
    set.SetFilter(QStringLiteral("ID <> 2"));
    set.SetFiltered(true);
    set.Last();
    frame.SetDataSet(&set);
    // After refresh the cursor is back on the first record and two rows remain visible, the second
    // being c, so the filter survived the reopen.
    frame.DoRefresh();
    EXPECT_TRUE(set.Active());
    EXPECT_EQ(set.RecNo(), 1);
    ASSERT_EQ(frame.Model()->rowCount(), 2);
    EXPECT_EQ(frame.Model()->Value(1, QStringLiteral("Name")).toString(), "c");

    // A closed set stays closed through refresh, and the model then shows no rows.
    set.Close();
    frame.DoRefresh();
    EXPECT_FALSE(set.Active());
    EXPECT_EQ(frame.Model()->rowCount(), 0);
}

TEST(ListFrame, AnActionIsEnabledAgainWhenItsOperationRaises)
{
    // The presenter must exist while the action runs, since the error caught at the boundary is
    // shown through it.
    ScriptedPresenter presenter; // the boundary shows the error through it
    TTestListFrame frame;
    frame.add = [] { throw EHalvexError(QStringLiteral("新增失败")); };
    // Called directly, the handler lets the error out, and the action must still be enabled
    // afterwards.
    EXPECT_THROW(frame.actNewExecute(), EHalvexError);
    EXPECT_TRUE(frame.actNew->isEnabled());
    // Through the action the boundary catches it; the action is enabled again all the same.
    frame.actNew->trigger();
    EXPECT_TRUE(frame.actNew->isEnabled());

    bool disabledDuringRun = false;
    // This script only records whether the action was disabled while its operation ran.
    frame.add = [&] { disabledDuringRun = !frame.actNew->isEnabled(); };
    frame.actNew->trigger();
    EXPECT_TRUE(disabledDuringRun);
    EXPECT_TRUE(frame.actNew->isEnabled());
}

TEST(ListFrame, CloseSurvivesTheFrameGoingAndRefreshReopensTheSet)
{
    // The owner gives the frame a parent; the QPointer tracks whether the frame has been deleted.
    auto *owner = new QWidget;
    QPointer<TTestListFrame> frame = new TTestListFrame;
    frame->setParent(owner);
    THalvexDataSet set;
    frame->SetDataSet(&set);
    frame->DoRefresh();
    frame->DoRefresh();
    // With no query given, each refresh goes to OpenDataSet, so two refreshes make two opens.
    EXPECT_EQ(frame->opens, 2);
    ASSERT_EQ(frame->Model()->rowCount(), 2);
    // Looking up "id" finds the ID column; its value 2 is the count from the second open.
    EXPECT_EQ(frame->Model()->Value(1, QStringLiteral("id")).toInt(), 2);

    // Closing frees the frame (its owner's close handler) and with it the action.
    frame->OnClose = [&](qintptr) { frame->deleteLater(); };
    // The close action calls OnClose, which schedules deletion of the frame that owns the action
    // still running.
    frame->actClose->trigger();
    // Runs the deferred deletion now, without an event loop, so the QPointer can be checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(frame.isNull());
    delete owner;
}

TEST(DataSetModel, ShowsVisibleRecordsOfTheChosenColumnsAndKeepsTheCursor)
{
    THalvexDataSet set;
    const QDateTime when(QDate(2024, 3, 5), QTime(6, 7, 8));
    // Record 2 holds NULLs in Name and Made and false in Active, for the empty display and the
    // unchecked box.
    set.Open({{QStringLiteral("ID"), ftInteger},
              {QStringLiteral("Name"), ftString},
              {QStringLiteral("Active"), ftBoolean},
              {QStringLiteral("Made"), ftDateTime}},
             {{1, QStringLiteral("a"), true, when},
              {2, QVariant(), false, QVariant()},
              {3, QStringLiteral("c"), true, when}});
    // The model must leave the cursor where it found it, which the RecNo check after SetDataSet
    // confirms.
    set.Next(); // the cursor on record 2
    THalvexDataSetModel model;
    // "name" matches the Name field regardless of case, an empty caption falls back to the field's
    // name, and Missing has no field in the set.
    model.SetColumns({{QStringLiteral("name"), QStringLiteral("名称")},
                      {QStringLiteral("Active"), {}},
                      {QStringLiteral("Made"), {}},
                      {QStringLiteral("Missing"), {}}});
    model.SetDataSet(&set);
    EXPECT_EQ(set.RecNo(), 2);
    ASSERT_EQ(model.rowCount(), 3);
    ASSERT_EQ(model.columnCount(), 4);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("名称"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Active"));
    EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("a"));
    EXPECT_EQ(model.index(1, 0).data().toString(), QString()); // NULL
    // A boolean column shows as a check state rather than text.
    EXPECT_EQ(model.index(0, 1).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_EQ(model.index(1, 1).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    // Date-times are shown as yyyy-MM-dd HH:mm:ss.
    EXPECT_EQ(model.index(0, 2).data().toString(), QStringLiteral("2024-03-05 06:07:08"));
    EXPECT_EQ(model.index(0, 3).data().toString(), QString()); // a column the set lacks shows empty
    EXPECT_FALSE(model.index(0, 3).data(Qt::EditRole).isValid());
    // Cells are read-only.
    EXPECT_FALSE(model.flags(model.index(0, 0)).testFlag(Qt::ItemIsEditable));

    set.SetFilter(QStringLiteral("ID <> 2"));
    set.SetFiltered(true);
    // Reload picks up the filter: two visible rows, IDs 1 and 3.
    model.Reload();
    ASSERT_EQ(model.rowCount(), 2);
    // MoveTo takes a visible row index, so row 1 puts the set's cursor on the record with ID 3.
    EXPECT_TRUE(model.MoveTo(1));
    EXPECT_EQ(set.FieldByName(QStringLiteral("ID"))->AsInteger(), 3);
    set.Close();
    model.Reload();
    EXPECT_EQ(model.rowCount(), 0);
    // A closed set reloads to no rows, and MoveTo then fails.
    EXPECT_FALSE(model.MoveTo(0));
}

TEST(PropertyGrid, EachKindReadsBackWhatWasSetInItsOwnForm)
{
    using K = THalvexPropertyGrid::TRowKind;
    // Code and caption pairs offered to the combo and radio rows; the value read back is the code.
    const QList<QPair<QString, QString>> items{{QStringLiteral("01"), QStringLiteral("一般纳税人")},
                                               {QStringLiteral("02"), QStringLiteral("小规模纳税人")}};
    struct Case
    {
        const char *name;
        K kind;
        QString set;
        QString expected;
        QString format;
    };
    // Values are set as text and read back in each kind's own form: TRUE becomes 1 for a check, an
    // unknown combo code reads empty, a date loses its time, and currency keeps the format's
    // decimals, so 1234.5 reads 1234.50 and 7.6 under #,##0 reads 8.
    const Case cases[] = {
        {"text", K::Text, QStringLiteral("税号 1"), QStringLiteral("税号 1"), {}},
        {"password", K::Password, QStringLiteral("p w"), QStringLiteral("p w"), {}},
        {"check from TRUE", K::Check, QStringLiteral("TRUE"), QStringLiteral("1"), {}},
        {"check off", K::Check, QStringLiteral("0"), QStringLiteral("0"), {}},
        {"combo by code", K::Combo, QStringLiteral("02"), QStringLiteral("02"), {}},
        {"combo unknown code", K::Combo, QStringLiteral("09"), QString(), {}},
        {"date", K::Date, QStringLiteral("2023-12-31 10:00:00"), QStringLiteral("2023-12-31"), {}},
        {"date empty", K::Date, QString(), QString(), {}},
        {"currency", K::Currency, QStringLiteral("1234.5"), QStringLiteral("1234.50"),
         QStringLiteral("￥#,##0.00")},
        {"currency whole", K::Currency, QStringLiteral("7.6"), QStringLiteral("8"), QStringLiteral("#,##0")},
        {"radio", K::Radio, QStringLiteral("01"), QStringLiteral("01"), {}},
        {"radio none", K::Radio, QString(), QString(), {}},
    };
    THalvexPropertyGrid grid;
    grid.AddCategory(QStringLiteral("基本信息"));
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own row named by its index, so row8 is the currency case with the ￥
        // format.
        const QString name = QStringLiteral("row%1").arg(n++);
        ASSERT_TRUE(grid.AddRow({name, QString::fromUtf8(c.name), c.kind, items, c.format, {}, {}}));
        grid.SetValue(name, c.set);
        EXPECT_EQ(grid.Value(name), c.expected);
    }
    // A second row named row0 is refused.
    EXPECT_FALSE(grid.AddRow({QStringLiteral("row0"), {}, K::Text, {}, {}, {}, {}}));
    auto *currency = qobject_cast<QDoubleSpinBox *>(grid.Editor(QStringLiteral("row8")));
    ASSERT_NE(currency, nullptr);
    // The editor shows the format's symbol and grouping while Value gives the plain number.
    EXPECT_EQ(currency->text(), QStringLiteral("￥1,234.50"));
}

TEST(PropertyGrid, UserInputReportsItsRowAndRowsCarryHintDisabledAndInvalidStyle)
{
    using K = THalvexPropertyGrid::TRowKind;
    THalvexPropertyGrid grid;
    grid.AddCategory(QStringLiteral("登录"));
    // The sixth field is the hint, which the test expects as the editor's placeholder and tooltip.
    grid.AddRow({QStringLiteral("name"),
                 QStringLiteral("用户名"),
                 K::Text,
                 {},
                 {},
                 QStringLiteral("请输入用户名"),
                 {}});
    grid.AddRow({QStringLiteral("kind"),
                 QStringLiteral("类型"),
                 K::Radio,
                 {{QStringLiteral("A"), QStringLiteral("甲")}, {QStringLiteral("B"), QStringLiteral("乙")}},
                 {},
                 {},
                 {}});
    QStringList changed;
    // Every ValueChanged is recorded by row name, so each keystroke counts once.
    QObject::connect(&grid, &THalvexPropertyGrid::ValueChanged, [&](const QString &n) { changed.append(n); });
    grid.show();
    // Three keystrokes give three changes for name; the radio click gives one for kind.
    QTest::keyClicks(grid.Editor(QStringLiteral("name")), QStringLiteral("abc"));
    EXPECT_EQ(grid.Value(QStringLiteral("name")), QStringLiteral("abc"));
    // A radio row's editor is a container holding one button per item.
    auto radios = grid.Editor(QStringLiteral("kind"))->findChildren<QRadioButton *>();
    ASSERT_EQ(radios.size(), 2);
    radios[1]->click();
    EXPECT_EQ(grid.Value(QStringLiteral("kind")), QStringLiteral("B"));
    EXPECT_EQ(changed.count(QStringLiteral("name")), 3);
    EXPECT_EQ(changed.count(QStringLiteral("kind")), 1);

    auto *edit = qobject_cast<QLineEdit *>(grid.Editor(QStringLiteral("name")));
    EXPECT_EQ(edit->placeholderText(), QStringLiteral("请输入用户名"));
    EXPECT_EQ(edit->toolTip(), QStringLiteral("请输入用户名"));
    grid.SetRowEnabled(QStringLiteral("name"), false);
    EXPECT_FALSE(edit->isEnabled());
    // An invalid row gets a style sheet, and clearing the flag empties it again.
    grid.SetRowInvalid(QStringLiteral("kind"), true);
    EXPECT_TRUE(grid.RowInvalid(QStringLiteral("kind")));
    EXPECT_FALSE(grid.Editor(QStringLiteral("kind"))->styleSheet().isEmpty());
    grid.SetRowInvalid(QStringLiteral("kind"), false);
    EXPECT_TRUE(grid.Editor(QStringLiteral("kind"))->styleSheet().isEmpty());
}

TEST(PropertyGrid, EnterAndTabGoToTheNextEnabledRowWhenSwitchedOn)
{
    using K = THalvexPropertyGrid::TRowKind;
    THalvexPropertyGrid grid;
    grid.AddCategory(QStringLiteral("帐号"));
    // Rows of several kinds with one item each, so the combo and radio rows have something to
    // hold.
    for (const auto &[name, kind] :
         {std::pair{"a", K::Text}, {"off", K::Text}, {"b", K::Date}, {"c", K::Radio}, {"d", K::Combo}})
        grid.AddRow({QLatin1String(name),
                     QLatin1String(name),
                     kind,
                     {{QStringLiteral("1"), QStringLiteral("一")}},
                     {},
                     {},
                     {}});
    // The keys must pass over this disabled row.
    grid.SetRowEnabled(QStringLiteral("off"), false);
    grid.SetKeysMoveBetweenRows(true);
    grid.show();
    // The window is activated and awaited so focus changes and key clicks reach its widgets.
    QApplication::setActiveWindow(&grid);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&grid));
    // Names the row whose editor holds the focus or contains it, as the radio row's buttons do;
    // empty when none does.
    const auto rowOfFocus = [&]() -> QString {
        for (const QString &name : grid.RowNames())
            if (QWidget *editor = grid.Editor(name);
                editor == QApplication::focusWidget() || editor->isAncestorOf(QApplication::focusWidget()))
                return name;
        return {};
    };
    // Keys go to whatever holds the focus now, following each move.
    const auto press = [&](Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); };

    grid.Editor(QStringLiteral("a"))->setFocus();
    ASSERT_EQ(rowOfFocus(), QStringLiteral("a"));
    // Return from a skips the disabled row to b; Tab, keypad Enter, Return on the last row and
    // Backtab are then checked in turn.
    press(Qt::Key_Return);
    EXPECT_EQ(rowOfFocus(), QStringLiteral("b")) << "the disabled row is passed over";
    press(Qt::Key_Tab);
    EXPECT_EQ(rowOfFocus(), QStringLiteral("c"));
    press(Qt::Key_Enter);
    EXPECT_EQ(rowOfFocus(), QStringLiteral("d"));
    press(Qt::Key_Return);
    EXPECT_EQ(rowOfFocus(), QStringLiteral("d")) << "Enter on the last row stays";
    press(Qt::Key_Backtab);
    EXPECT_EQ(rowOfFocus(), QStringLiteral("c"));

    // A grid without SetKeysMoveBetweenRows checks that Return then leaves the focus where it is.
    THalvexPropertyGrid plain;
    plain.AddRow({QStringLiteral("a"), QStringLiteral("a"), K::Text, {}, {}, {}, {}});
    plain.AddRow({QStringLiteral("b"), QStringLiteral("b"), K::Text, {}, {}, {}, {}});
    plain.show();
    QApplication::setActiveWindow(&plain);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&plain));
    plain.Editor(QStringLiteral("a"))->setFocus();
    QTest::keyClick(plain.Editor(QStringLiteral("a")), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), plain.Editor(QStringLiteral("a"))) << "off by default";
}
