/*
 * Tests the message presenter that PresentMessage shows boxes through. ScriptedPresenter installs
 * itself as the current presenter for its lifetime and answers from a queue. It records each box
 * it is asked to show and puts the previous presenter back when destroyed. The plain presenter is
 * exercised with real QMessageBox dialogs. A zero-delay timer fires inside the box's modal loop,
 * reads its text and clicks the requested button.
 */
#include "framework/core/unit/system/unitPresenter.h"
#include "support/ScriptedPresenter.h"

#include "unit/CodecTestSupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using codec_test::app;
using codec_test::q;

TEST(ScriptedPresenter, AnswersFromQueueRecordsBoxesAndRestoresPrevious)
{
    IHalvexMessagePresenter *before = &MessagePresenter();
    {
        halvex::test::ScriptedPresenter fake;
        EXPECT_EQ(&MessagePresenter(), &fake);
        fake.answer(mrYes);
        EXPECT_EQ(PresentMessage(TMessageKind::Question, "询问信息", "确认退出吗？", mbsYesNo), mrYes);
        // Queue empty: the negative answer of each set, so nothing is confirmed by accident.
        EXPECT_EQ(PresentMessage(TMessageKind::Question, "询问信息", "x", mbsYesNo), mrNo);
        EXPECT_EQ(PresentMessage(TMessageKind::Question, "询问信息", "x", mbsYesNoCancel), mrCancel);
        // With no button set given, the Error box answers mrOk.
        EXPECT_EQ(PresentMessage(TMessageKind::Error, "错误信息", "x"), mrOk);
        ASSERT_EQ(fake.shown().size(), 4u);
        EXPECT_EQ(fake.shown()[0].Text, QString("确认退出吗？"));
        EXPECT_EQ(fake.shown()[0].Buttons, mbsYesNo);
        EXPECT_EQ(fake.last().Kind, TMessageKind::Error);
    }
    EXPECT_EQ(&MessagePresenter(), before);
}

TEST(PlainPresenter, ShowsRequestedButtonsAndReturnsTheClickedResult)
{
    app();
    struct Case
    {
        int buttons;
        QMessageBox::StandardButton click;
        int expected;
    };
    const Case cases[] = {
        {mbsYesNo, QMessageBox::No, mrNo},
        {mbsOKCancel, QMessageBox::Ok, mrOk},
        {mbsAbortRetryIgnore, QMessageBox::Ignore, mrIgnore},
        {mbsRetryCancel, QMessageBox::Retry, mrRetry},
    };
    for (const Case &c : cases) {
        QString seenText;
        // PresentMessage blocks in the modal loop, so this zero-delay timer fires while the box is
        // active and can click it.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seenText = box->text();
            box->button(c.click)->click();
        });
        // The clicked standard button must come back as the matching mr value, for example
        // QMessageBox::Ignore as mrIgnore.
        EXPECT_EQ(PresentMessage(TMessageKind::Question, "询问信息", "继续吗？", c.buttons), c.expected);
        EXPECT_EQ(seenText, QString("继续吗？"));
    }
}

} // namespace
