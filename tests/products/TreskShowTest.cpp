/*
 * Tests the skinned message boxes: TtreskShowForm for questions and messages, and
 * TTreskKptsShowForm for invoice questions. SkinnedPresenter installs the skinned presenter around
 * a test, and ScriptedPresenter stands in for it where only the requests matter. Each box test
 * registers a whenModal callback before calling the show routine. The callback runs inside the
 * blocking modal loop, inspects the box, and must close it or press a button so that the call can
 * return. The box size rule is also tested alone through CalcBoxSize with scripted text heights,
 * and a final table covers SetPageBtnState.
 */
#include "framework/core/ui/formWait.h"
#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "products/tresk/ui/formTreskKptsShow.h"
#include "products/tresk/ui/formTreskShow.h"
#include "products/tresk/ui/treskImage.h"
#include "support/QtPrinters.h"
#include "support/ScriptedPresenter.h"
#include "support/WidgetTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using namespace halvex::test;

namespace {

// Installs the skinned boxes as the presenter for one test.
struct SkinnedPresenter
{
    // SetMessagePresenter returns the presenter it replaces. The destructor puts that one back, so
    // later tests keep their own presenter.
    SkinnedPresenter() : previous(SetMessagePresenter(&TreskShowPresenter())) {}
    ~SkinnedPresenter() { SetMessagePresenter(previous); }
    IHalvexMessagePresenter *previous;
};

// Returns null when the modal widget is not a TtreskShowForm.
TtreskShowForm *asBox(QWidget *modal)
{
    return qobject_cast<TtreskShowForm *>(modal);
}

TEST(TreskShow, QuestionModesGiveTheirResultsInsideTheModalLoop)
{
    SkinnedPresenter skinned;
    enum Way
    {
        FirstButton,
        SecondButton,
        Esc,
        Enter,
        CloseButton
    };
    struct Case
    {
        int buttons;
        Way way;
        int expected;
    };
    // Esc and the close button give the negative answer for each mode. AbortRetryIgnore closed
    // gives mrIgnore, and mode 9, which is no named mode, gives mrNone.
    const Case cases[] = {
        {mbsYesNo, FirstButton, mrYes},
        {mbsYesNo, SecondButton, mrNo},
        {mbsYesNo, Esc, mrNo},
        {mbsYesNo, CloseButton, mrNo},
        {mbsOKCancel, FirstButton, mrOk},
        {mbsOKCancel, SecondButton, mrCancel},
        {mbsOKCancel, Esc, mrCancel},
        {mbsOKCancel, CloseButton, mrCancel},
        {mbsOKCancel, Enter, mrOk},
        {mbsYesNoCancel, CloseButton, mrCancel},
        {mbsYesNoCancel, SecondButton, mrNo},
        {mbsAbortRetryIgnore, CloseButton, mrIgnore},
        {mbsAbortRetryIgnore, FirstButton, mrYes},
        {mbsRetryCancel, FirstButton, mrRetry},
        {mbsRetryCancel, CloseButton, mrCancel},
        {mbsOK, FirstButton, mrNone},
        {9, CloseButton, mrNone},
    };
    for (const Case &c : cases) {
        QString seen;
        whenModal([&](QWidget *modal) {
            TtreskShowForm *box = asBox(modal);
            // Closing whatever modal is active lets ShowQuestion return instead of hanging. The
            // check on seen then fails the case.
            if (!box) {
                seen = QStringLiteral("no box");
                QApplication::activeModalWidget()->close();
                return;
            }
            seen = box->labCap->text() + u'|' + box->labMsgContact->text();
            // Every mode in the table, mbsOK and 9 included, is expected to show img3 and the
            // second button.
            EXPECT_TRUE(box->img3->isVisibleTo(box));
            EXPECT_TRUE(box->btnCancel->isVisibleTo(box));
            switch (c.way) {
            case FirstButton:
                QTest::mouseClick(box->btnOK, Qt::LeftButton, {}, {5, 5});
                break;
            case SecondButton:
                QTest::mouseClick(box->btnCancel, Qt::LeftButton, {}, {5, 5});
                break;
            case Esc:
                QTest::keyClick(box, Qt::Key_Escape);
                break;
            case Enter:
                QTest::keyClick(box, Qt::Key_Return);
                break;
            case CloseButton:
                QTest::mouseClick(box->btnClose, Qt::LeftButton, {}, {5, 5});
                break;
            }
        });
        EXPECT_EQ(ShowQuestion(QStringLiteral("确定要退出系统吗？"), c.buttons), c.expected)
            << "buttons " << c.buttons << " way " << c.way;
        EXPECT_EQ(seen, QStringLiteral("询问信息|确定要退出系统吗？"));
    }
}

TEST(TreskShow, MessageRoutinesShowTheirCaptionIconAndOnlyOK)
{
    SkinnedPresenter skinned;
    struct Case
    {
        std::function<int(const QString &)> routine;
        const char *caption;
        int icon;
    };
    // icon indexes the array built in the callback: 0 imgImgMsgIco, 1 img1, 2 img2, 3 img3.
    const Case cases[] = {
        {[](const QString &m) { return ShowError(m); }, "错误信息", 2},
        {[](const QString &m) { return ShowWarning(m); }, "警告信息", 1},
        {[](const QString &m) { return ShowInfo(m); }, "提示信息", 0},
    };
    for (const Case &c : cases) {
        QString caption;
        int icon = -1;
        bool onlyOK = false;
        whenModal([&](QWidget *modal) {
            TtreskShowForm *box = asBox(modal);
            ASSERT_TRUE(box);
            caption = box->labCap->text();
            QLabel *icons[] = {box->imgImgMsgIco, box->img1, box->img2, box->img3};
            // If several icons were visible, icon would keep the last visible one.
            for (int i = 0; i < 4; ++i)
                if (icons[i]->isVisibleTo(box))
                    icon = i;
            // OK counts as alone when the second button is hidden and OK sits at that button's x
            // position.
            onlyOK = !box->btnCancel->isVisibleTo(box) && box->btnOK->x() == box->btnCancel->x();
            QTest::keyClick(box, Qt::Key_Escape); // closes; the result stays 1
        });
        EXPECT_EQ(c.routine(QStringLiteral("保存失败")), mrOk) << c.caption;
        EXPECT_EQ(caption, QString::fromUtf8(c.caption));
        EXPECT_EQ(icon, c.icon) << c.caption;
        EXPECT_TRUE(onlyOK) << c.caption;
    }
}

TEST(TreskShow, EmptyCaptionShowsTheApplicationTitle)
{
    QString caption;
    whenModal([&](QWidget *modal) {
        caption = asBox(modal)->labCap->text();
        modal->close();
    });
    // An empty caption is expected to fall back to the application display name.
    FormShowInfo(nullptr, QStringLiteral("x"), QString());
    EXPECT_EQ(caption, QGuiApplication::applicationDisplayName());
}

TEST(TreskShow, MessageRoutinesCloseTheWaitWindowForGood)
{
    ScriptedPresenter fake;
    // The wait window is opened before the message to check that showing the message closes it
    // first.
    ShowFormWait(nullptr, QStringLiteral("正在处理"), true);
    bool waitGoneWhileShown = false;
    // The flag is read at the moment of showing, so the wait window must already be gone then, not
    // merely afterwards.
    fake.onShow([&](const TMessageRequest &) { waitGoneWhileShown = WaitForm == nullptr; });
    EXPECT_EQ(ShowInfo(QStringLiteral("完成")), mrOk);
    EXPECT_TRUE(waitGoneWhileShown);
    EXPECT_EQ(WaitForm, nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    ASSERT_EQ(fake.shown().size(), 1u);
    EXPECT_EQ(fake.last().Caption, QStringLiteral("提示信息"));
    EXPECT_EQ(fake.last().Kind, TMessageKind::Info);

    // Sets the reply the fake gives to the next request.
    fake.answer(mrYes);
    EXPECT_EQ(ShowQuestion(QStringLiteral("继续吗？"), mbsYesNo), mrYes);
    EXPECT_EQ(fake.last().Caption, QStringLiteral("询问信息"));
    EXPECT_EQ(fake.last().Buttons, mbsYesNo);
}

TEST(TreskShow, SizingRuleAsATable)
{
    struct Case
    {
        const char *what;
        std::function<int(int)> height; // wrapped text height at a width
        QSize expected;
    };
    // The first two cases show that 155 is the least height. The last one shows that when no width
    // fits, the box stops at 485 wide and the height follows the text: 300 + 71 = 371.
    const Case cases[] = {
        {"fits at once", [](int) { return 82; }, QSize(295, 155)},
        {"one line", [](int) { return 19; }, QSize(295, 155)},
        // Fits when the label is 260 wide: (260 + 90) / 2 - 63 = 112.
        {"grows in steps of 20", [](int w) { return w >= 260 ? 112 : 200; }, QSize(355, 185)},
        {"never fits: 485 wide, text + 71", [](int w) { return w >= 370 ? 300 : 400; }, QSize(485, 371)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TtreskShowForm::CalcBoxSize(200, c.height), c.expected) << c.what;
    // Widths past 370 are measured at 370.
    std::vector<int> asked;
    // Starting at 360, the text is measured at 360 and 380, then at 370. The height 1000 never
    // fits at any of them.
    TtreskShowForm::CalcBoxSize(360, [&](int w) {
        asked.push_back(w);
        return 1000;
    });
    EXPECT_EQ(asked, (std::vector<int>{360, 380, 370}));
}

TEST(TreskShow, BoxSizesItselfToRealText)
{
    SkinnedPresenter skinned;
    struct Case
    {
        QString text;
        int width;
        int height; // 0: not checked
    };
    const Case cases[] = {
        {QStringLiteral("保存成功。"), 295, 155},
        {QString(QStringLiteral("网络连接失败，请检查代理设置后重试。")).repeated(20), 485, 0},
    };
    for (const Case &c : cases) {
        QSize size;
        int labelWidth = 0;
        whenModal([&](QWidget *modal) {
            size = modal->size();
            labelWidth = asBox(modal)->labMsgContact->width();
            modal->close();
        });
        ShowInfo(c.text);
        EXPECT_EQ(size.width(), c.width) << c.text.toStdString();
        if (c.height)
            EXPECT_EQ(size.height(), c.height) << c.text.toStdString();
        else
            EXPECT_GT(size.height(), 155) << c.text.toStdString();
        // The label width is the box width less 92 (2 + 65 + 25), e.g. 295 - 92 = 203.
        EXPECT_EQ(labelWidth, c.width - 2 - 65 - 25) << "the label follows the box";
    }
}

TEST(TreskShow, CaptionBarDragsTheBox)
{
    QPoint before, after;
    whenModal([&](QWidget *modal) {
        TtreskShowForm *box = asBox(modal);
        before = box->pos();
        QTest::mousePress(box->labCap, Qt::LeftButton, {}, {20, 10});
        // A move carries Qt::NoButton as the event button, with the left button held in the
        // buttons state.
        QMouseEvent move(QEvent::MouseMove, QPointF(50, 40), box->labCap->mapToGlobal(QPointF(50, 40)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box->labCap, &move);
        QTest::mouseRelease(box->labCap, Qt::LeftButton, {}, {50, 40});
        after = box->pos();
        box->close();
    });
    FormShowWarning(nullptr, QStringLiteral("拖动"), QStringLiteral("警告信息"));
    // Pressing at (20,10) and moving to (50,40) moves the box by the same (30,30).
    EXPECT_EQ(after - before, QPoint(30, 30));
}

TEST(TreskShow, InvoiceQuestionBox)
{
    SkinnedPresenter skinned;
    QStringList texts;
    QSize size;
    whenModal([&](QWidget *modal) {
        auto *box = qobject_cast<TTreskKptsShowForm *>(modal);
        ASSERT_TRUE(box);
        texts << box->labCap->text() << box->labMsgContact->text() << box->lblFpdm->text()
              << box->lblFphm->text() << box->lbl3->text();
        size = box->size();
        saveScreenshot(box, QStringLiteral("invoice-question-box.png"));
        QTest::mouseClick(box->btnOK, Qt::LeftButton, {}, {5, 5});
    });
    // An empty caption again gives the display name. The five label texts are collected in order:
    // caption, message, invoice code, invoice number, note.
    EXPECT_EQ(TTreskKptsShowForm::FormShowQuestion(nullptr, "044001900111", "00012345", mbsYesNo, QString(),
                                                   QString(), QStringLiteral("请核对。")),
              mrYes);
    EXPECT_EQ(texts, (QStringList{QGuiApplication::applicationDisplayName(), "开具的发票信息为：",
                                  "044001900111", "00012345", "请核对。"}));
    EXPECT_EQ(size, QSize(390, 167)) << "the invoice box keeps its size";

    // Another presenter (tests, headless runs) gets the question as one text.
    ScriptedPresenter fake;
    fake.answer(mrNo);
    EXPECT_EQ(TTreskKptsShowForm::FormShowQuestion(nullptr, "1", "2", mbsYesNo, "开具", QString(), QString()),
              mrNo);
    // Under another presenter, the invoice number is folded into the single question text.
    EXPECT_TRUE(fake.last().Text.contains(QStringLiteral("发票号码：2")));
}

TEST(TreskShow, QuestionBoxScreenshot)
{
    SkinnedPresenter skinned;
    QString path;
    whenModal([&](QWidget *modal) {
        path = saveScreenshot(modal, QStringLiteral("question-box.png"));
        modal->close();
    });
    ShowQuestion(QStringLiteral("当前有模块正在运行，确定要退出系统吗？"), mbsYesNo);
    QImage shot(path);
    ASSERT_FALSE(shot.isNull());
    // The message area holds dark text pixels.
    int dark = 0;
    // The scan skips 40 rows at the top, 35 at the bottom, 70 columns at the left and 30 at the
    // right. Pixels with gray below 100 count as dark.
    for (int y = 40; y < shot.height() - 35; ++y)
        for (int x = 70; x < shot.width() - 30; ++x)
            dark += qGray(shot.pixel(x, y)) < 100;
    EXPECT_GT(dark, 50);
}

TEST(PageButtons, StateTable)
{
    QAction first, prior, next, last, jump;
    struct Case
    {
        const char *count;
        const char *index;
        const char *expected; // enabled of First Prior Next Last Jump
    };
    // Each expected string lists enabled flags in the order First, Prior, Next, Last, Jump. For
    // example, count "3" at index "1" disables only First and Prior. An empty, zero or negative
    // count disables all five.
    const Case cases[] = {
        {"3", "2", "11111"},   {"3", "3", "11001"},   {"3", "1", "00111"},  {"1", "1", "00001"},
        {"0", "0", "00000"},   {"", "", "00000"},     {"-1", "1", "00000"}, {"12", "9", "11111"},
        {"12", "10", "11111"}, {"12", "12", "11001"}, {"3", "0", "00001"},
    };
    for (const Case &c : cases) {
        // All actions are re-enabled first, so any disabled flag comes from SetPageBtnState
        // itself.
        for (QAction *a : {&first, &prior, &next, &last, &jump})
            a->setEnabled(true);
        SetPageBtnState(c.count, c.index, &first, &prior, &next, &last, &jump);
        QString state;
        for (QAction *a : {&first, &prior, &next, &last, &jump})
            state += a->isEnabled() ? u'1' : u'0';
        EXPECT_EQ(state, QString(c.expected)) << c.count << "/" << c.index;
    }
    // A non-numeric index is expected to throw EHalvexError.
    EXPECT_THROW(SetPageBtnState("3", "x2", &first, &prior, &next, &last, &jump), EHalvexError);
}

} // namespace
