/*
 * Tests the custom form base: its modal loop and each way out of it, the close query and close
 * action that can keep a window open, and creating registered classes by name with fallbacks. It
 * also covers skin pictures and fonts read from a skin folder on disk, and the keep-in-front
 * decision. Two test forms are registered by name so that CreateInstance and CreateHalvexObjectAs
 * can find them. TUnregisteredForm stays unregistered to reach the throwing path. SkinFixture
 * writes config.ini into a temporary folder and loads it before forms are created, then clears it
 * after each test.
 */
#include "framework/core/ui/formHalvexCustom.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "products/tresk/ui/treskImage.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"
#include "support/WidgetTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace halvex::test;

// A window with an OK and a Cancel button, as dialogs of the system are built.
class TOkCancelForm : public THalvexCustomForm
{
    Q_OBJECT
public:
    // The Cancel button is moved so the two buttons do not overlap and each click lands on its own
    // button. The default and cancel buttons make Enter and Esc map to OK and Cancel.
    Q_INVOKABLE explicit TOkCancelForm(QWidget *owner = nullptr) : THalvexCustomForm(owner)
    {
        ok = new QPushButton(QStringLiteral("确定"), this);
        cancel = new QPushButton(QStringLiteral("取消"), this);
        cancel->move(100, 0);
        SetButtonModalResult(ok, mrOk);
        SetButtonModalResult(cancel, mrCancel);
        SetDefaultButton(ok);
        SetCancelButton(cancel);
    }
    QPushButton *ok;
    QPushButton *cancel;
    // allowClose is what CloseQuery answers, action is what DoClose sets, and closeQueries counts
    // the queries.
    bool allowClose = true;
    TCloseAction action = caHide;
    int closeQueries = 0;

protected:
    // Counts every query, so a test can tell how many ways out asked before closing.
    bool CloseQuery() override
    {
        ++closeQueries;
        return allowClose;
    }
    // Replaces whatever action the base chose with the one the test set.
    void DoClose(TCloseAction &Action) override { Action = action; }
};

// A window whose controls the skin walk dresses.
class TSkinnedForm : public THalvexCustomForm
{
    Q_OBJECT
public:
    // The children carry the names the skin walk looks for: btnSave_1 for the Save_N pictures,
    // imgskinLogo for Logo and imgSkinPopupOnly for PopupOnly. The title has no skin name and its
    // own bold font, to show that a skin font leaves a control's own style alone.
    Q_INVOKABLE explicit TSkinnedForm(QWidget *owner = nullptr) : THalvexCustomForm(owner)
    {
        save = new ttreskImage(this);
        save->setObjectName(QStringLiteral("btnSave_1"));
        save->resize(20, 10);
        logo = new QLabel(this);
        logo->setObjectName(QStringLiteral("imgskinLogo"));
        popupOnly = new QLabel(this);
        popupOnly->setObjectName(QStringLiteral("imgSkinPopupOnly"));
        title = new QLabel(QStringLiteral("标题"), this);
        QFont bold = title->font();
        bold.setBold(true);
        bold.setFamily(QStringLiteral("DejaVu Sans"));
        title->setFont(bold);
    }
    ttreskImage *save;
    QLabel *logo;
    QLabel *popupOnly;
    QLabel *title;
};

// Has no registrar, so a lookup by its meta object finds nothing to fall back on.
class TUnregisteredForm : public THalvexCustomForm
{
    Q_OBJECT
public:
    using THalvexCustomForm::THalvexCustomForm;
};

namespace {

// Registrars at file scope make these names findable by every test below.
THalvexClassRegistrar<TOkCancelForm> g_okCancel("TOkCancelForm");
THalvexClassRegistrar<TSkinnedForm> g_skinned("TSkinnedForm");

TEST(CustomForm, ModalLoopReturnsTheResultOfEachWayOut)
{
    struct Case
    {
        const char *what;
        std::function<void(TOkCancelForm *)> act;
        int expected;
    };
    const Case cases[] = {
        {"OK button", [](TOkCancelForm *f) { QTest::mouseClick(f->ok, Qt::LeftButton); }, mrOk},
        {"Cancel button", [](TOkCancelForm *f) { QTest::mouseClick(f->cancel, Qt::LeftButton); }, mrCancel},
        {"Esc", [](TOkCancelForm *f) { QTest::keyClick(f, Qt::Key_Escape); }, mrCancel},
        {"Enter", [](TOkCancelForm *f) { QTest::keyClick(f, Qt::Key_Return); }, mrOk},
        {"close box", [](TOkCancelForm *f) { f->close(); }, mrCancel},
        {"result set in code", [](TOkCancelForm *f) { f->SetModalResult(mrRetry); }, mrRetry},
    };
    for (const Case &c : cases) {
        // Each case gets a fresh form, so no result or state carries over.
        THalvexFormPtr<TOkCancelForm> form(NewHalvexForm<TOkCancelForm>());
        bool wasModal = false;
        whenModal([&](QWidget *modal) {
            // Checked while the loop runs: the modal widget is this form, and it is both modal and
            // shown.
            wasModal = modal == form.get() && form->IsModal() && form->isVisible();
            c.act(form.get());
        });
        EXPECT_EQ(form->ShowModal(), c.expected) << c.what;
        EXPECT_TRUE(wasModal) << c.what;
        // Whatever the way out, the form ends hidden and no longer modal.
        EXPECT_FALSE(form->isVisible()) << c.what;
        EXPECT_FALSE(form->IsModal()) << c.what;
    }
}

TEST(CustomForm, CloseQueryAndCloseActionCanKeepTheWindowOpen)
{
    THalvexFormPtr<TOkCancelForm> form(NewHalvexForm<TOkCancelForm>());
    form->allowClose = false;
    std::vector<bool> openAfter;
    whenModal([&](QWidget *) {
        QTest::mouseClick(form->ok, Qt::LeftButton); // refused by the close query
        // A refused close leaves the modal result at mrNone and the window shown.
        openAfter.push_back(form->isVisible() && form->ModalResult() == mrNone);
        form->allowClose = true;
        form->action = caNone;
        QTest::keyClick(form.get(), Qt::Key_Escape); // refused by the close action
        openAfter.push_back(form->isVisible() && form->ModalResult() == mrNone);
        form->action = caHide;
        QTest::mouseClick(form->cancel, Qt::LeftButton);
    });
    EXPECT_EQ(form->ShowModal(), mrCancel);
    EXPECT_EQ(openAfter, (std::vector<bool>{true, true}));
    // Three queries are counted: the refused OK, the Esc refused by the action (the query still
    // ran first) and the accepted Cancel.
    EXPECT_EQ(form->closeQueries, 3);

    // Outside a modal loop, a close action of caFree frees the window (later).
    QPointer<TOkCancelForm> modeless(NewHalvexForm<TOkCancelForm>());
    modeless->action = caFree;
    modeless->show();
    modeless->close();
    EXPECT_FALSE(modeless->isVisible());
    // caFree deletion is deferred, so only running the event loop brings the pointer to null.
    ASSERT_TRUE(processUntil([&] { return modeless.isNull(); }));
}

TEST(CustomForm, CreateInstanceFindsClassesByNameWithItsFallBacks)
{
    struct Case
    {
        const char *what;
        QString name;
        const QMetaObject *caller;
        const char *expectedClass;
    };
    const Case cases[] = {
        {"registered name", "TOkCancelForm", &THalvexCustomForm::staticMetaObject, "TOkCancelForm"},
        {"any letter case", "  tokcancelFORM ", &THalvexCustomForm::staticMetaObject, "TOkCancelForm"},
        {"unknown name: the caller's class", "TNoSuchForm", &TSkinnedForm::staticMetaObject, "TSkinnedForm"},
        {"empty name: the caller's class", "", &TOkCancelForm::staticMetaObject, "TOkCancelForm"},
        {"unknown name from the base", "TNoSuchForm", &THalvexCustomForm::staticMetaObject,
         "THalvexCustomForm"},
    };
    for (const Case &c : cases) {
        THalvexCustomForm *form = nullptr;
        // The new object is also written to the form argument, which the next check compares.
        THalvexCustomForm *result = THalvexCustomForm::CreateInstance(form, c.name, *c.caller);
        ASSERT_NE(result, nullptr) << c.what;
        EXPECT_EQ(result, form) << c.what;
        EXPECT_STREQ(result->metaObject()->className(), c.expectedClass) << c.what;
        // The caller owns the result.
        delete result;
    }
    THalvexCustomForm *form = nullptr;
    // With an unknown name and an unregistered caller class, there is nothing to make, so
    // EHalvexError is thrown.
    EXPECT_THROW(THalvexCustomForm::CreateInstance(form, "TNoSuchForm", TUnregisteredForm::staticMetaObject),
                 EHalvexError);
}

class SkinFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The root ends with a slash because GetSkinConfig is given the folder above images; skin
        // is the folder named by skin=blue.
        root = QString::fromStdString(dir.str()) + u'/';
        skin = dir.path() / "images/skin/blue";
    }
    // Clears the loaded skin so it does not reach later tests.
    void TearDown() override { ClearSkinConfig(); }
    void writeConfig(const std::string &set)
    {
        // Each call rewrites the whole config.ini with the test's extra settings and reloads it.
        writeFile(dir.path() / "images/skin/config.ini", "[set]\nskin=blue\n" + set);
        GetSkinConfig(root);
    }
    TempDir dir;
    QString root;
    std::filesystem::path skin;
};

TEST_F(SkinFixture, PicturesComeFromTheSkinFoldersInOrder)
{
    // Normal picture only in popup, hover only in main, pressed in two folders (popup wins,
    // found in another letter case), disabled nowhere.
    writePng(skin / "popup/Save_1.png", Qt::red);
    writePng(skin / "main/Save_2.png", Qt::blue);
    writePng(skin / "popup/SAVE_3.PNG", Qt::green);
    writePng(skin / "common/Save_3.png", Qt::yellow);
    // Skinned images: common before main, never popup.
    writePng(skin / "common/Logo.png", Qt::green);
    writePng(skin / "main/Logo.png", Qt::yellow);
    writePng(skin / "popup/PopupOnly.png", Qt::red);
    writeConfig("");

    // Created by registered name, so the skin is applied during creation.
    std::unique_ptr<TSkinnedForm> form(CreateHalvexObjectAs<TSkinnedForm>("TSkinnedForm"));
    ASSERT_TRUE(form);
    // The normal picture exists only in popup, so it is taken from there, and Picture shows the
    // same picture.
    EXPECT_EQ(middleColour(form->save->NavPic()), QColor(Qt::red));
    EXPECT_EQ(middleColour(form->save->Picture()), QColor(Qt::red)) << "the normal picture is shown";
    EXPECT_EQ(middleColour(form->save->OverPic()), QColor(Qt::blue));
    // Both popup and common have the pressed picture; popup comes first, even though the file name
    // differs in letter case.
    EXPECT_EQ(middleColour(form->save->DownPic()), QColor(Qt::green));
    EXPECT_TRUE(form->save->DisabledPic().isNull());
    // Logo exists in both common and main, and common comes first, so it shows green.
    EXPECT_EQ(middleColour(form->logo->pixmap()), QColor(Qt::green));
    // Plain skinned images never look in popup.
    EXPECT_TRUE(form->popupOnly->pixmap().isNull());
}

// A picture read ahead is the one the next window shows; the window after it reads the file anew, and a
// file that is no PNG despite its name still shows.
TEST_F(SkinFixture, APictureReadAheadIsTakenOnce)
{
    writeConfig("");
    writePng(skin / "common/Logo.png", Qt::green);
    // Resolves Logo to the first folder that holds it, here common.
    const QString logo = THalvexCustomForm::SkinImagePath(THalvexSkin::Current(), QStringLiteral("Logo"));
    EXPECT_TRUE(logo.endsWith(QStringLiteral("/common/Logo.png"))) << logo.toStdString();
    ReadPictureAhead(logo);
    ReadPictureAhead(logo); // asked twice: read once
    std::unique_ptr<TSkinnedForm> first(CreateHalvexObjectAs<TSkinnedForm>("TSkinnedForm"));
    EXPECT_EQ(middleColour(first->logo->pixmap()), QColor(Qt::green));

    // Overwritten after the first form took the read-ahead picture, so the second form must read
    // the file again to show blue.
    writePng(skin / "common/Logo.png", Qt::blue);
    std::unique_ptr<TSkinnedForm> second(CreateHalvexObjectAs<TSkinnedForm>("TSkinnedForm"));
    EXPECT_EQ(middleColour(second->logo->pixmap()), QColor(Qt::blue)) << "read anew, not kept";

    // BMP data saved under the .png name; the next form must still show it, yellow.
    QImage bmp(20, 10, QImage::Format_RGB32);
    bmp.fill(Qt::yellow);
    ASSERT_TRUE(bmp.save(logo, "BMP"));
    ReadPictureAhead(logo);
    std::unique_ptr<TSkinnedForm> third(CreateHalvexObjectAs<TSkinnedForm>("TSkinnedForm"));
    EXPECT_EQ(middleColour(third->logo->pixmap()), QColor(Qt::yellow));
}

TEST_F(SkinFixture, SkinFontAppliesByNameAndABadSizeIsIgnored)
{
    struct Case
    {
        const char *what;
        std::string settings;
        const char *formFamily; // nullptr: unchanged
        int formSize;           // 0: unchanged
        bool labelGetsFamily;
        bool logs;
    };
    const Case cases[] = {
        {"name and size", "fontname=WenQuanYi Micro Hei\nfontsize=12\n", "WenQuanYi Micro Hei", 12, true,
         false},
        {"size only: no control changes", "fontsize=11\n", nullptr, 11, false, false},
        {"size not a number", "fontname=WenQuanYi Micro Hei\nfontsize=12pt\n", "WenQuanYi Micro Hei", 0, true,
         true},
        {"size zero", "fontsize=0\n", nullptr, 0, false, true},
    };
    // The application font is the baseline for the unchanged family and size.
    const QFont plain = QApplication::font();
    for (const Case &c : cases) {
        writeConfig(c.settings);
        // The core logs through its early-log hook, which writes to standard error here.
        ::testing::internal::CaptureStderr();
        std::unique_ptr<TSkinnedForm> form(CreateHalvexObjectAs<TSkinnedForm>("TSkinnedForm"));
        const std::string logged = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(form) << c.what;
        // fontname sets the form's family; fontsize applies only when it is a usable positive
        // number, so 12pt and 0 leave the size alone.
        EXPECT_EQ(form->font().family(), c.formFamily ? QString(c.formFamily) : plain.family()) << c.what;
        EXPECT_EQ(form->font().pointSize(), c.formSize ? c.formSize : plain.pointSize()) << c.what;
        // The label's family changes only when a font name is given; a size alone changes no
        // control.
        EXPECT_EQ(form->title->font().family() == "WenQuanYi Micro Hei", c.labelGetsFamily) << c.what;
        EXPECT_TRUE(form->title->font().bold()) << c.what << ": the label keeps its own style";
        // A rejected size writes the skin font size ignored message; a valid one writes nothing.
        EXPECT_EQ(logged.find("skin font size ignored") != std::string::npos, c.logs) << c.what;
    }
}

TEST(KeepInFront, ModalFormComesBackUnlessADialogOrAnotherProgramTookTheFocus)
{
    using K = THalvexKeepInFront;
    // activation, activeForm and modal decide the timer; hasActive, dialog and still describe the
    // moment it ticks.
    struct Case
    {
        const char *what;
        K::TActivation activation;
        bool activeForm, modal;
        bool timer;
        // the tick: active window exists, it is a dialog, form still active
        bool hasActive, dialog, still;
        bool raise;
    };
    const Case cases[] = {
        {"lost to a message box", K::Deactivated, true, true, true, true, true, true, false},
        {"lost to an ordinary window", K::Deactivated, true, true, true, true, false, true, true},
        {"lost to another program", K::Deactivated, true, true, true, false, false, true, false},
        {"another form became active", K::Deactivated, true, true, true, true, false, false, false},
        {"application switched", K::ApplicationChanged, true, true, true, false, false, true, false},
        {"back to the program", K::ApplicationChanged, true, true, true, true, false, true, true},
        {"not modal", K::Deactivated, true, false, false, false, false, false, false},
        {"not the active form", K::Deactivated, false, true, false, false, false, false, false},
    };
    for (const Case &c : cases) {
        K decision;
        // In the cases shown, the timer starts only for the active modal form, on a deactivation
        // or an application change.
        decision.Activation(c.activation, c.activeForm, c.modal);
        EXPECT_EQ(decision.TimerEnabled(), c.timer) << c.what;
        if (!c.timer)
            continue;
        // In every case shown, the raise happens only when another window of the program is
        // active, it is not a dialog, and the form still counts as active.
        EXPECT_EQ(decision.Tick(c.hasActive, c.dialog, c.still), c.raise) << c.what;
        EXPECT_FALSE(decision.TimerEnabled()) << c.what << ": one-shot";
    }
    // Activation stops a running timer; a click activation leaves it as it is.
    K decision;
    decision.Activation(K::Deactivated, true, true);
    // A click activation leaves a running timer on, while a plain activation stops it.
    decision.Activation(K::ClickActivated, true, true);
    EXPECT_TRUE(decision.TimerEnabled());
    decision.Activation(K::Activated, true, true);
    EXPECT_FALSE(decision.TimerEnabled());
}

} // namespace

#include "CustomFormTest.moc"
