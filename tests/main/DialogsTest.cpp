// The menu dialogs of the main window (logo, about, add-module, close question) and the main window's
// hiding at a screen edge, on a pinned 1024 x 768 offscreen screen with a real root and database.
#include "framework/core/ui/formShowProgress.h"
#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/catalogue/unitHalvexModule.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/main/desktop/formDesktop.h"
#include "framework/main/desktop/unitDesktopGeometry.h"
#include "framework/main/desktop/unitDesktopManager.h"
#include "framework/main/dialogs/dlgAbout.h"
#include "framework/main/dialogs/dlgAddNewModule.h"
#include "framework/main/dialogs/dlgCustomLogoManager.h"
#include "framework/main/dialogs/formSetCloseTray.h"
#include "framework/main/window/formMain.h"
#include "framework/main/window/formMainEdge.h"
#include "platform/Registry.h"
#include "products/tresk/ui/treskImage.h"
#include "support/ConfigFixture.h"
#include "support/Guards.h"
#include "support/QtPrinters.h"
#include "support/RecordingTray.h"
#include "support/ScriptedPresenter.h"
#include "support/TestDatabase.h"
#include "support/UpdateRunnerFake.h"
#include "support/WidgetTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

using namespace halvex::test;
namespace fs = std::filesystem;

namespace {

// The core package, a root with its database and a registry folder of its own.
class Shell : public ::testing::Test
{
protected:
    // Loads the global configuration from this fixture's database before each test, so values set
    // through HalvexSystemConfig start from what the database holds.
    void SetUp() override { HalvexSystemConfig->LoadGlobalConfig(); }
    QString customFolder() const { return db.rootPath() + QStringLiteral("images/custom/"); }
    fs::path customPath() const { return fs::path(customFolder().toStdString()); }

    CorePackage core;
    TestDatabase db;
    TempDir registryDir;
    // registryDir is declared before registry because this initializer reads its path. The close
    // question's registry value is read back under this folder.
    ScopedEnv registry{"HALVEX_REGISTRY_DIR", registryDir.str()};
    ScriptedPresenter presenter;
};

// ---- logo dialog ----

class LogoDialog : public Shell
{
protected:
    // The custom folder mixes upper- and lower-case suffixes, a subfolder, an unreadable PNG, a
    // text file and a symbolic link to a picture outside. The listing test expects the four
    // picture-named regular files and neither the text file nor the link.
    void SetUp() override
    {
        Shell::SetUp();
        writePng(customPath() / "Halvexdefault.JPG", Qt::blue);
        writePng(customPath() / "a.PNG", Qt::red);
        writePng(customPath() / "sub" / "b.jpeg", Qt::green);
        writeFile(customPath() / "broken.png", "not a picture");
        writeFile(customPath() / "notes.txt", "text");
        writePng(outside.path() / "elsewhere.png", Qt::yellow, 30, 30);
        fs::create_symlink(outside.path() / "elsewhere.png", customPath() / "linked.png");
    }
    // Made by class name, as the profile window makes it.
    std::unique_ptr<QDialog> create()
    {
        // The object is made by class name through CreateHalvexObject. An object that is not a
        // QDialog is deleted, and the null pointer returned fails the caller's ASSERT_NE.
        QObject *object = CreateHalvexObject(QStringLiteral("TCustomLogoManagerDlg"));
        auto *dialog = qobject_cast<QDialog *>(object);
        if (!dialog)
            delete object;
        return std::unique_ptr<QDialog>(dialog);
    }
    static TCustomLogoManagerDlg &logo(QDialog &dialog)
    {
        // Gives the test direct access to the logo manager's widgets and file list.
        return *qobject_cast<TCustomLogoManagerDlg *>(&dialog);
    }
    static int rowOf(TCustomLogoManagerDlg &dialog, const QString &name)
    {
        // Matches by file name only. -1 means absent, which setCurrentRow takes as no selection.
        for (int row = 0; row < dialog.LogoFileList.size(); ++row)
            if (QFileInfo(dialog.LogoFileList[row]).fileName() == name)
                return row;
        return -1;
    }
    // exec() with act run on the modal dialog.
    static int execWith(QDialog &dialog, std::function<void(TCustomLogoManagerDlg &)> act)
    {
        // act is run once the dialog is modal, so the test drives it from inside exec(). act must
        // end the loop with OK or Cancel, or exec() does not return.
        whenModal([&dialog, act](QWidget *) { act(logo(dialog)); });
        return dialog.exec();
    }

    // Folder outside the custom folder: the link's target and the source of browsed files.
    TempDir outside;
};

TEST_F(LogoDialog, ListsThePicturesOfTheFolderTreeAndOnlyUserPicturesMayGo)
{
    auto dialog = create();
    ASSERT_NE(dialog, nullptr) << "registered by class name and a QDialog";
    TCustomLogoManagerDlg &d = logo(*dialog);
    QStringList names;
    for (const QString &file : d.LogoFileList)
        names << QFileInfo(file).fileName();
    // Listing order is not under test, so the names are sorted before comparing.
    names.sort();
    EXPECT_EQ(names, QStringList({"Halvexdefault.JPG", "a.PNG", "b.jpeg", "broken.png"}))
        << "no text file, no link";
    // Each listed file, broken.png included, has one row, so a row index is also an index into
    // LogoFileList.
    EXPECT_EQ(d.lsLogo->count(), d.LogoFileList.size()) << "an unreadable picture keeps its place";
    EXPECT_TRUE(d.LogoFileList.contains(customFolder() + "sub/b.jpeg"));

    dialog->show();
    // With no row selected the delete button starts disabled.
    EXPECT_FALSE(d.btnDelPic->isEnabled());
    d.lsLogo->setCurrentRow(rowOf(d, "Halvexdefault.JPG"));
    // The default picture is treated as installed and cannot be deleted.
    EXPECT_FALSE(d.btnDelPic->isEnabled()) << "installed pictures stay";
    d.lsLogo->setCurrentRow(rowOf(d, "a.PNG"));
    EXPECT_TRUE(d.btnDelPic->isEnabled());
    EXPECT_FALSE(d.imgLogo->pixmap().isNull()) << "the preview shows it";
}

// The same dialog is shown three times. OK with no selection gives the default picture's full
// path. Cancel leaves logoFileName empty even after a row was chosen. OK after choosing the
// subfolder picture gives its path under sub/.
TEST_F(LogoDialog, OkWithoutAChoiceGivesTheDefaultAndCancelNothing)
{
    auto dialog = create();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(execWith(*dialog, [](TCustomLogoManagerDlg &d) { d.btnOK->click(); }), QDialog::Accepted);
    EXPECT_EQ(dialog->property("logoFileName").toString(), customFolder() + "Halvexdefault.JPG");

    EXPECT_EQ(execWith(*dialog,
                       [this](TCustomLogoManagerDlg &d) {
                           d.lsLogo->setCurrentRow(rowOf(d, "a.PNG"));
                           d.btnCancel->click();
                       }),
              QDialog::Rejected);
    EXPECT_TRUE(dialog->property("logoFileName").toString().isEmpty());

    EXPECT_EQ(execWith(*dialog,
                       [this](TCustomLogoManagerDlg &d) {
                           d.lsLogo->setCurrentRow(rowOf(d, "b.jpeg"));
                           d.btnOK->click();
                       }),
              QDialog::Accepted);
    EXPECT_EQ(dialog->property("logoFileName").toString(), customFolder() + "sub/b.jpeg");
}

// A browsed picture is copied into the custom folder under an upper-case braced GUID with the
// source's suffix. The same dialog lists it when shown again.
TEST_F(LogoDialog, ABrowsedPictureIsStoredUnderABracedGuidAndListedNextTime)
{
    auto dialog = create();
    ASSERT_NE(dialog, nullptr);
    const QString source = QString::fromStdString((outside.path() / "elsewhere.png").string());
    // Replacing opdLogo with a function that returns the path means no file dialog opens.
    logo(*dialog).opdLogo = [&](QWidget *) { return source; };
    execWith(*dialog, [](TCustomLogoManagerDlg &d) {
        d.btnBrowsePic->click();
        d.btnOK->click();
    });
    const QString stored = dialog->property("logoFileName").toString();
    // The pattern demands the custom folder itself, not a subfolder, as well as upper-case hex
    // digits and a lower-case .png.
    EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(customFolder()) +
                                   R"(\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}\.png$)")
                    .match(stored)
                    .hasMatch())
        << stored.toStdString();
    EXPECT_EQ(readFile(stored.toStdString()), readFile(source.toStdString())) << "copied byte for byte";

    // The second showing must list the new file, which shows the list is rebuilt from the folder
    // on each showing.
    execWith(*dialog, [&](TCustomLogoManagerDlg &d) {
        EXPECT_TRUE(d.LogoFileList.contains(stored)) << "listed at the next showing";
        d.btnCancel->click();
    });
}

// A browsed file is taken by what it holds, and stored only in a format the list finds and reads again:
// a stored picture is listed at the next showing and can be deleted there. Other files are refused and
// nothing is copied: no picture at all, or a picture in a format the list does not keep (PPM, XPM).
TEST_F(LogoDialog, ABrowsedFileIsStoredOnlyWhenItCanBeListedAndDeletedAgain)
{
    const QString notAPicture = QStringLiteral("所选文件不是可以识别的图片，请重新选择。");
    const QString otherFormat =
        QStringLiteral("所选图片的格式无法使用，请选择 PNG、JPG、BMP、GIF、ICO 格式的图片。");
    writeFile(outside.path() / "notes.txt", "not a picture");
    writeFile(outside.path() / "fake.png", "not a picture either");
    // A PNG under a .txt name is accepted and stored as .png, so a file's kind is judged by its
    // content, not its name.
    writePng(outside.path() / "picture.txt", Qt::red);
    // A 1 x 1 GIF, written byte by byte: there is no GIF writer.
    const unsigned char gif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00,
                                 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00,
                                 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
    // Passing the length keeps any zero bytes of the array in the string.
    writeFile(outside.path() / "dot.gif", std::string(reinterpret_cast<const char *>(gif), sizeof gif));
    // Writes a 20 x 10 green picture in the given format under any name. Mismatched names such as
    // photo-named.png test that content decides.
    const auto save = [this](const char *name, const char *format) {
        QImage picture(20, 10, QImage::Format_RGB32);
        picture.fill(Qt::green);
        ASSERT_TRUE(picture.save(QString::fromStdString((outside.path() / name).string()), format)) << name;
    };
    save("photo.jpeg", "JPG");
    save("photo-named.png", "JPG");
    save("plain.BMP", "BMP");
    save("icon.ico", "ICO");
    save("portable.ppm", "PPM");
    save("pixmap.xpm", "XPM");
    save("portable-named.png", "PPM");
    // A null storedSuffix marks a refusal with that text. Accepted cases show the suffix rule: a
    // name matching the content keeps its suffix and case (".jpeg", ".BMP"), while a mismatched
    // one takes the content's suffix (JPEG data named .png becomes ".jpg").
    struct Case
    {
        const char *file;
        const char *storedSuffix; // nullptr: refused
        const QString *refusal = nullptr;
    } cases[] = {
        {"notes.txt", nullptr, &notAPicture},
        {"fake.png", nullptr, &notAPicture},
        {"picture.txt", ".png"},
        {"photo.jpeg", ".jpeg"},
        {"photo-named.png", ".jpg"},
        {"plain.BMP", ".BMP"},
        {"dot.gif", ".gif"},
        {"icon.ico", ".ico"},
        {"portable.ppm", nullptr, &otherFormat},
        {"pixmap.xpm", nullptr, &otherFormat},
        {"portable-named.png", nullptr, &otherFormat},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        presenter.clear();
        // A fresh dialog for each file, so no choice or list is carried over between cases.
        auto dialog = create();
        ASSERT_NE(dialog, nullptr);
        const QString source = QString::fromStdString((outside.path() / c.file).string());
        logo(*dialog).opdLogo = [&](QWidget *) { return source; };
        // Counts every entry under the custom folder, subfolders included, to prove a refusal
        // copies nothing anywhere.
        const auto before =
            std::distance(fs::recursive_directory_iterator(customPath()), fs::recursive_directory_iterator());
        execWith(*dialog, [](TCustomLogoManagerDlg &d) {
            d.btnBrowsePic->click();
            d.btnOK->click();
        });
        const QString stored = dialog->property("logoFileName").toString();
        // A refused file gives exactly one message, and OK then falls back to the default picture
        // as if nothing had been browsed.
        if (!c.storedSuffix) {
            ASSERT_EQ(presenter.shown().size(), 1u);
            EXPECT_EQ(presenter.last().Text, *c.refusal);
            EXPECT_EQ(stored, customFolder() + "Halvexdefault.JPG") << "nothing new was chosen";
            EXPECT_EQ(std::distance(fs::recursive_directory_iterator(customPath()),
                                    fs::recursive_directory_iterator()),
                      before)
                << "nothing copied";
            continue;
        }
        EXPECT_TRUE(presenter.shown().empty());
        EXPECT_TRUE(stored.endsWith(c.storedSuffix)) << stored.toStdString();
        // An accepted file must be listed, previewable and deletable on the next showing. Deleting
        // it also keeps the folder as it was for the next case.
        execWith(*dialog, [&](TCustomLogoManagerDlg &d) {
            const int row = d.LogoFileList.indexOf(stored);
            EXPECT_GE(row, 0) << "listed at the next showing";
            d.lsLogo->setCurrentRow(row);
            EXPECT_FALSE(d.imgLogo->pixmap().isNull()) << "read again";
            // The reply is queued before the click that asks the question.
            presenter.answer(mrYes);
            d.btnDelPic->click();
            EXPECT_FALSE(QFileInfo::exists(stored)) << "deleted again";
            EXPECT_FALSE(d.LogoFileList.contains(stored));
            d.btnCancel->click();
        });
    }
}

// Removing the source between browsing and OK makes the copy fail at OK. logoFileName then stays
// empty rather than falling back to the default, and the custom folder's top-level entry count
// does not change.
TEST_F(LogoDialog, AFailedCopyLeavesNoNameAndNoFile)
{
    auto dialog = create();
    ASSERT_NE(dialog, nullptr);
    const fs::path source = outside.path() / "gone.png";
    writePng(source, Qt::red);
    logo(*dialog).opdLogo = [&](QWidget *) { return QString::fromStdString(source.string()); };
    // Copies land at the folder's top level, so a non-recursive count is enough here.
    const auto before = std::distance(fs::directory_iterator(customPath()), fs::directory_iterator());
    execWith(*dialog, [&](TCustomLogoManagerDlg &d) {
        d.btnBrowsePic->click();
        fs::remove(source); // gone before it is stored
        d.btnOK->click();
    });
    EXPECT_TRUE(dialog->property("logoFileName").toString().isEmpty());
    EXPECT_EQ(std::distance(fs::directory_iterator(customPath()), fs::directory_iterator()), before)
        << "no half-written or temporary file";
}

TEST_F(LogoDialog, DeletingAsksThenShowsTheFirstRemainingPicture)
{
    auto dialog = create();
    ASSERT_NE(dialog, nullptr);
    TCustomLogoManagerDlg &d = logo(*dialog);
    dialog->show();
    d.lsLogo->setCurrentRow(rowOf(d, "a.PNG"));
    // mrNo must leave the file in place; the caption and text of the question are checked after
    // it.
    presenter.answer(mrNo);
    d.btnDelPic->click();
    EXPECT_TRUE(fs::exists(customPath() / "a.PNG"));
    EXPECT_EQ(presenter.last().Caption, QStringLiteral("图片显示"));
    EXPECT_EQ(presenter.last().Text, QStringLiteral("确定删除选定的图片吗？"));

    presenter.answer(mrYes);
    d.btnDelPic->click();
    EXPECT_FALSE(fs::exists(customPath() / "a.PNG"));
    // Deleting removes only the chosen file in the custom folder. The picture outside, the target
    // of linked.png, is untouched.
    EXPECT_TRUE(fs::exists(outside.path() / "elsewhere.png"));
    EXPECT_EQ(rowOf(d, "a.PNG"), -1);
    EXPECT_TRUE(d.LogoFileName().isEmpty());
    EXPECT_FALSE(d.imgLogo->pixmap().isNull()) << "the first remaining picture";
    // After a deletion no row is selected, so deleting is off again while the preview still shows
    // a picture.
    EXPECT_FALSE(d.btnDelPic->isEnabled());
}

// Larger than 48 in a direction: squeezed to 48 there; smaller: kept, at the top left.
TEST(LogoThumbnail, KeepsAtMost48InEachDirectionAtTheTopLeft)
{
    struct Case
    {
        QSize picture;
        QSize drawn;
    } cases[] = {
        {{100, 40}, {48, 40}},
        {{30, 30}, {30, 30}},
        {{48, 100}, {48, 48}},
    };
    for (const Case &c : cases) {
        QImage picture(c.picture, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        const QImage thumb = LogoThumbnail(picture);
        ASSERT_EQ(thumb.size(), QSize(48, 48));
        // Drawn pixels come from an opaque red fill, so alpha 255 marks the drawn area and
        // anything less the transparent rest.
        const auto opaque = [&](int x, int y) { return qAlpha(thumb.pixel(x, y)) == 255; };
        EXPECT_TRUE(opaque(c.drawn.width() - 1, c.drawn.height() - 1)) << c.picture.width();
        if (c.drawn.width() < 48) {
            EXPECT_FALSE(opaque(c.drawn.width(), 0)) << c.picture.width();
        }
        if (c.drawn.height() < 48) {
            EXPECT_FALSE(opaque(0, c.drawn.height())) << c.picture.width();
        }
    }
    // A null image yields a transparent thumbnail rather than an error.
    EXPECT_EQ(qAlpha(LogoThumbnail(QImage()).pixel(0, 0)), 0) << "an unreadable picture: empty";
}

// ---- add-module dialog ----

TEST(UserLinkInput, NameLengthInGbkBytesThenTheAddress)
{
    // The name is measured in GBK bytes, two per CJK character. 25 characters make 50 bytes and
    // are accepted, while 26 make 52 and are refused; 50 ASCII letters are 50 bytes and pass. A
    // blank name is refused before the address is looked at, and "x" passes, so the address is
    // only checked for being blank.
    struct Case
    {
        QString name, url, error;
    } cases[] = {
        {QString(25, QChar(0x7A0E)), "http://a", {}},
        {QString(26, QChar(0x7A0E)), "http://a", "显示名称不能大于50个字符，请修改。"},
        {QString(50, 'a'), "x", {}},
        {"  ", "http://a", "请输入显示名称"},
        {"a", " ", "请输入或选择目标地址"},
    };
    for (const Case &c : cases) {
        const auto error = CheckUserLinkInput(c.name, c.url);
        // An absent error compares as an empty string, matching the cases with no message.
        EXPECT_EQ(error ? error->Text : QString(), c.error) << c.name.size();
    }
}

class AddModule : public Shell
{
protected:
    // Leaves one link row, ID 1000, in Module and installs a fresh catalogue as
    // HalvexModuleHelper. TearDown puts the previous one back.
    void SetUp() override
    {
        Shell::SetUp();
        db.exec("delete from Module");
        // Index is quoted because it is an SQL keyword.
        db.exec("insert into Module (ID, Category, ModuleName, DisplayName, \"Index\", ModuleType, URL, "
                "ActionType) values (1000, 'LINKS', 'LINK1', 'link', 0, 3, 'http://a.example', 6)");
        previous = HalvexModuleHelper;
        HalvexModuleHelper = &helper;
        // Init runs after the row is inserted so the catalogue holds LINK1.
        helper.Init();
    }
    void TearDown() override { HalvexModuleHelper = previous; }
    // Reads one column of row 1000 straight from the database, bypassing the catalogue, so stale
    // catalogue values cannot hide what was written.
    QString stored(const char *column) const
    {
        return db.scalar(QStringLiteral("select %1 from Module where ID = 1000").arg(QLatin1String(column)))
            .toString();
    }

    THalvexModuleHelper helper;
    THalvexModuleHelper *previous = nullptr;
};

TEST_F(AddModule, EmbeddingOnlyForHttpOrWwwInLowerCase)
{
    struct Case
    {
        const char *url;
        bool embed;
    } cases[] = {
        {"http://a", true}, {" www.a.cn", true},      {"HTTP://A", false},
        {"ftp://a", false}, {"/opt/tool/run", false},
    };
    TAddNewModuleDialog dialog;
    for (const Case &c : cases) {
        dialog.beURL->setText("http://enable");
        dialog.cbEmbed->setChecked(true);
        dialog.beURL->setText(c.url);
        EXPECT_EQ(dialog.cbEmbed->isEnabled(), c.embed) << c.url;
        EXPECT_EQ(dialog.cbEmbed->isChecked(), c.embed) << c.url << ": unchecked when not allowed";
    }
}

TEST_F(AddModule, EditingStoresOnlyWhatChanged)
{
    THalvexModule *module = helper.GetModuleByName("LINK1");
    ASSERT_NE(module, nullptr);
    // Changed behind the catalogue's back: an edit without a change must not write it back.
    db.exec("update Module set URL = 'http://elsewhere' where ID = 1000");
    // The dialog opens titled for editing with the embed box checked, which matches the stored
    // http address.
    whenModal([](QWidget *modal) {
        auto *dialog = qobject_cast<TAddNewModuleDialog *>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("编辑导航"));
        EXPECT_TRUE(dialog->cbEmbed->isChecked());
        dialog->btnOK->click();
    });
    EditModule(module);
    // Unchanged fields are not written, so the value changed directly in the database survives an
    // OK without edits.
    EXPECT_EQ(stored("URL"), "http://elsewhere");
    // The dialog drops its reference to the module once editing ends.
    EXPECT_EQ(AddNewModuleDialog->EditingModule, nullptr);

    whenModal([](QWidget *modal) {
        auto *dialog = qobject_cast<TAddNewModuleDialog *>(modal);
        // Changing the address to a path and giving a padded name stores the trimmed name.
        // ActionType goes from the stored 6 to 7.
        dialog->beURL->setText("/opt/tool/run");
        dialog->edtName->setText(" tool ");
        dialog->btnOK->click();
    });
    EditModule(module);
    EXPECT_EQ(stored("URL"), "/opt/tool/run");
    EXPECT_EQ(stored("DisplayName"), "tool");
    EXPECT_EQ(stored("ActionType"), "7");
}

TEST_F(AddModule, AnInputErrorWarnsAndKeepsTheDialogOpen)
{
    THalvexModule *module = helper.GetModuleByName("LINK1");
    bool stillOpen = false;
    whenModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<TAddNewModuleDialog *>(modal);
        // 26 CJK characters are 52 GBK bytes, over the 50 allowed.
        dialog->edtName->setText(QString(26, QChar(0x7A0E)));
        dialog->btnOK->click();
        // Read while still inside the dialog's loop: the failed OK must not have ended it.
        stillOpen = dialog->IsModal();
        dialog->btnCancel->click();
    });
    EditModule(module);
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(presenter.shown().size(), 1u);
    EXPECT_EQ(presenter.last().Caption, QStringLiteral("信息提示"));
    EXPECT_EQ(presenter.last().Kind, TMessageKind::Warning);
    // Cancel after the warning writes nothing, so the stored name is unchanged.
    EXPECT_EQ(stored("DisplayName"), "link");
}

// ---- close question ----

class CloseQuestion : public Shell
{
protected:
    // Reads SetCloseTray under the key built from MainVersionName. "-" stands for no value, so an
    // absent entry is told apart from any stored one.
    QString storedDoNotAsk() const
    {
        namespace registry = halvex::platform::registry;
        const QString key = CloseTrayRegistryKey(HalvexSystemConfig->MainVersionName());
        return QString::fromStdString(
            registry::readString(registry::Root::CurrentUser, key.toStdString(), "SetCloseTray")
                .value_or("-"));
    }
};

// One choice is always made: a value other than 0 or 1 offers the tray, a click on the checked
// choice keeps it, and confirming stores it; the captions fit the window.
TEST_F(CloseQuestion, OpensWithTheStoredChoiceAndAlwaysHasOne)
{
    // closeModal 0 opens on minimise and stores 0, 1 opens on exit and stores 1, and 5 opens on
    // minimise and stores 0.
    struct Case
    {
        int closeModal;
        bool min, exit;
        int stored;
    } cases[] = {{0, true, false, 0}, {1, false, true, 1}, {5, true, false, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.closeModal);
        HalvexSystemConfig->SetMainFormCloseModal(c.closeModal);
        THalvexFormPtr<TSetCloseTrayForm> form(NewHalvexForm<TSetCloseTrayForm>());
        EXPECT_EQ(form->rdoMin->isChecked(), c.min);
        EXPECT_EQ(form->rdoExit->isChecked(), c.exit);
        whenModal([&](QWidget *) {
            for (QRadioButton *radio : {form->rdoMin, form->rdoExit})
                EXPECT_GE(radio->width(), radio->sizeHint().width()) << "caption unclipped";
            (c.exit ? form->rdoExit : form->rdoMin)->click();
            EXPECT_TRUE((c.exit ? form->rdoExit : form->rdoMin)->isChecked());
            form->btnConfirm->click();
        });
        EXPECT_EQ(form->ShowModal(), mrOk);
        EXPECT_EQ(HalvexSystemConfig->MainFormCloseModal(), c.stored);
    }
}

TEST_F(CloseQuestion, ConfirmStoresTheChoiceAndCancelNothing)
{
    HalvexSystemConfig->SetMainFormCloseModal(1);
    {
        THalvexFormPtr<TSetCloseTrayForm> form(NewHalvexForm<TSetCloseTrayForm>());
        whenModal([&](QWidget *) {
            form->rdoMin->click();
            form->btnCancel->click();
        });
        EXPECT_EQ(form->ShowModal(), mrCancel);
    }
    EXPECT_EQ(storedDoNotAsk(), "-");
    EXPECT_EQ(HalvexSystemConfig->MainFormCloseModal(), 1);

    // Choosing minimise with chkTx ticked writes "1" to the registry and sets the close mode to 0.
    THalvexFormPtr<TSetCloseTrayForm> form(NewHalvexForm<TSetCloseTrayForm>());
    whenModal([&](QWidget *) {
        form->rdoMin->click();
        EXPECT_FALSE(form->rdoExit->isChecked());
        form->chkTx->click();
        form->btnConfirm->click();
    });
    EXPECT_EQ(form->ShowModal(), mrOk);
    EXPECT_EQ(storedDoNotAsk(), "1");
    EXPECT_EQ(HalvexSystemConfig->MainFormCloseModal(), 0);
}

// ---- about dialog ----

// The label's text, laid out as the label lays it out, fits inside the label, and the label inside its
// window beside its title.
bool ShownWhole(const QLabel &value, const QLabel &title)
{
    const QRect room = value.contentsRect();
    const int flags = int(value.alignment()) | (value.wordWrap() ? int(Qt::TextWordWrap) : 0);
    const QRect needed = value.fontMetrics().boundingRect(room, flags, value.text());
    const QRect inWindow(value.mapTo(value.window(), needed.topLeft()), needed.size());
    const QRect titleInWindow(title.mapTo(title.window(), QPoint()), title.size());
    return room.contains(needed) && value.window()->rect().contains(inWindow) &&
           !inWindow.intersects(titleInWindow);
}

TEST(AboutDialog, MemoryLineInWholeMegabytes)
{
    // Whole megabytes are rounded down: one byte short of 2048 MB shows 2047, and 6144 MB plus MB
    // - 1 still shows 6144.
    constexpr qint64 MB = 1048576;
    EXPECT_EQ(AboutMemoryText(2048 * MB, 6144 * MB), "2048 MB / 6144 MB");
    EXPECT_EQ(AboutMemoryText(2048 * MB - 1, 6144 * MB + MB - 1), "2047 MB / 6144 MB");
}

TEST_F(Shell, AboutDialogShowsTheCheckResult)
{
    HalvexGlobals->Version = QStringLiteral("3.2");
    HalvexSystemConfig->SetCurrentUpadteVersion(17);
    HalvexSystemConfig->SetUIAboutTitle(QStringLiteral("示例客户端"));
    THalvexFormPtr<THalvexAboutDialog> about(NewHalvexForm<THalvexAboutDialog>());
    about->show();
    EXPECT_EQ(about->lblTitle->text(), QStringLiteral("示例客户端"));
    // The version shown joins HalvexGlobals->Version and the update version with a dot: "3.2" and
    // 17 give "3.2.17".
    EXPECT_EQ(about->lblVersion->text(), "3.2.17");
    EXPECT_TRUE(about->lblOS->text().contains(QRegularExpression(R"( (32|64)位\(v\d+\.\d+\.\d+\)$)")))
        << about->lblOS->text().toStdString();
    if (sizeof(void *) == 8) {
        EXPECT_TRUE(about->lblOS->text().contains(QStringLiteral(" 64位(v"))) << "the system's word size";
    }
    const QRegularExpressionMatch memory =
        QRegularExpression(R"(^(\d+) MB / (\d+) MB$)").match(about->lblMemory->text());
    ASSERT_TRUE(memory.hasMatch()) << about->lblMemory->text().toStdString();
    // The first figure may not exceed the second.
    EXPECT_LE(memory.captured(1).toLongLong(), memory.captured(2).toLongLong())
        << "the free memory is part of the commit limit, physical memory and swap";
    // The system line is shown whole, this machine's and a long kernel release alike.
    for (const QString &line :
         {about->lblOS->text(), QStringLiteral("WinNone Linux 6.18.44-fc-v1782 64位(v6.18.44)"),
          QStringLiteral("WinNone Linux 5.15.167.4-microsoft-standard-WSL2 64位(v5.15.167)")}) {
        about->lblOS->setText(line);
        QApplication::processEvents();
        EXPECT_TRUE(ShownWhole(*about->lblOS, *about->lblOSTitle)) << line.toStdString();
    }
    EXPECT_FALSE(about->lblUpdateInfo->isVisible());
    // A non-negative x for the caption means it fits inside its button.
    for (ttreskImage *button : {about->btnCheckUpdate, about->btnGb})
        EXPECT_GE(button->GetPosX(), 0) << "caption unclipped: " << button->Caption().toStdString();

    // -1 is a failed check, which hides the label and only shows the message. 2 downloaded
    // packages give a red "downloaded" label, and 0 a green "latest" label; each shows exactly one
    // message box.
    struct Case
    {
        int downloaded;
        QString label, colour, box;
    } cases[] = {
        {-1, "", "", "检查更新失败：无法从升级服务器取得更新信息，请检查网络设置后重试。"},
        {2, "已下载最新版本(3.2.17)", "red", "系统已经自动下载2个升级包，建议您立即重新启动软件以安装更新。"},
        {0, "目前是最新版本(3.2.17)", "green", "您正在使用的是最新版本的软件。"},
    };
    for (const Case &c : cases) {
        // A fresh fake runner per case sets the result; passes counts how often the check ran.
        FakeUpdateRunner runner;
        runner.result = c.downloaded;
        presenter.clear();
        about->btnCheckUpdateClick(); // returns once the progress window ended
        EXPECT_EQ(runner.passes, 1);
        // The progress window must be gone once the click handler returns.
        EXPECT_FALSE(ShowProgressForm->isVisible());
        EXPECT_EQ(about->lblUpdateInfo->isVisible(), !c.label.isEmpty()) << "a failure is no result";
        EXPECT_EQ(about->lblUpdateInfo->text(), c.label);
        EXPECT_TRUE(about->lblUpdateInfo->styleSheet().contains(c.colour));
        ASSERT_EQ(presenter.shown().size(), 1u);
        EXPECT_EQ(presenter.last().Caption, QStringLiteral("系统更新"));
        EXPECT_EQ(presenter.last().Text, c.box);
    }
}

// Escape closes the window (its base's cancel button is hidden), the logo shows the application's icon
// and the caption stands off the window's left edge.
TEST_F(Shell, AboutDialogClosesOnEscapeAndShowsItsLogoAndCaptionInPlace)
{
    // Escape must close the modal dialog with mrCancel.
    THalvexFormPtr<THalvexAboutDialog> about(NewHalvexForm<THalvexAboutDialog>());
    bool checked = false;
    whenModal([&](QWidget *modal) {
        EXPECT_EQ(modal, about.get());
        EXPECT_FALSE(about->imgLogo->pixmap().isNull());
        const QLabel *caption = about->findChild<QLabel *>(QStringLiteral("lblCap"));
        checked = caption != nullptr;
        if (caption) {
            EXPECT_GE(caption->mapTo(about.get(), caption->contentsRect().topLeft()).x(), 6);
        }
        QTest::keyClick(modal, Qt::Key_Escape);
        // Without this, a failed Escape would leave the loop running; setting mrOk ends it and
        // fails the mrCancel check instead.
        if (about->ModalResult() == mrNone) // not closed: end the loop with another result
            about->SetModalResult(mrOk);
    });
    EXPECT_EQ(about->ShowModal(), mrCancel);
    EXPECT_TRUE(checked);
    EXPECT_FALSE(about->isVisible());
}

// ---- hiding the main window at a screen edge ----

class EdgeHiding : public Shell
{
protected:
    // Hiding at screen edges on and magnetic docking off, so the edge behaviour is tested alone on
    // a fully constructed main form.
    void SetUp() override
    {
        Shell::SetUp();
        HalvexSystemConfig->SetLayoutHideFromScrn(true);
        HalvexSystemConfig->SetLayoutMagnetic(false);
        form = new THalvexMainForm;
        form->afterConstruction();
    }
    void TearDown() override
    {
        // The QPointer is null if the form was already destroyed, and deleting null does nothing.
        delete form.data();
        HalvexSystemConfig->SetLayoutHideFromScrn(false);
    }

    RecordingTray tray;
    QPointer<THalvexMainForm> form;
};

// The cursor is parked in the far corner so the mouse watch does not pull the window back early. A
// drag past the left edge clamps the frame to x 0 and starts a 20 ms watch. The window then slides
// out until 2 pixels show, e.g. a 650-pixel frame at x -648, and returns when the cursor touches
// them.
TEST_F(EdgeHiding, DraggedPastTheLeftEdgeItClampsThenSlidesOutAndComesBackUnderTheCursor)
{
    THalvexMainForm &w = *form;
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().width(), 1024);
    w.setFixedSize(640, 500); // its layout does not change the size meanwhile
    w.show();
    QCursor::setPos(1010, 740);
    w.move(-80, 100); // dragged past the left edge
    ASSERT_TRUE(processUntil([&] { return w.frameGeometry().left() == 0; })) << w.frameGeometry().left();
    EXPECT_EQ(w.Edge().HideFromScrnAnchors(), Qt::LeftEdge);
    EXPECT_TRUE(Child<QTimer>(w, "TimerCheckMousePos")->isActive());
    EXPECT_EQ(Child<QTimer>(w, "TimerCheckMousePos")->interval(), 20);

    ASSERT_TRUE(processUntil([&] { return w.frameGeometry().left() == 2 - w.frameGeometry().width(); }))
        << w.frameGeometry().left();
    // While hidden, the window carries the Tool flag, which is dropped again once it is back.
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::Tool)) << "no task-bar button while hidden";

    QCursor::setPos(1, 300); // onto the two pixels left showing
    ASSERT_TRUE(processUntil([&] { return w.frameGeometry().left() == 0; }));
    EXPECT_FALSE(w.windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(w.isVisible());

    // Off: the next move stops the watch.
    HalvexSystemConfig->SetLayoutHideFromScrn(false);
    // Turning the option off takes effect on the next move, which stops the watch and clears the
    // anchors.
    w.move(100, 100);
    ASSERT_TRUE(processUntil([&] { return !Child<QTimer>(w, "TimerCheckMousePos")->isActive(); }));
    EXPECT_FALSE(w.Edge().HideFromScrnAnchors());
}

// A top-edge hide set directly slides the window up until 2 pixels show. A tray left-button click
// then brings it back to y 0 with the watch stopped and no anchors, so it stays.
TEST_F(EdgeHiding, ATrayClickBringsTheWindowBackForGood)
{
    THalvexMainForm &w = *form;
    w.setFixedSize(640, 500);
    w.show();
    QCursor::setPos(1010, 740);
    w.Edge().SetEdgeHide(Qt::TopEdge); // as the work area's desktop layout hides it
    w.move(200, 0);
    ASSERT_TRUE(processUntil([&] { return w.frameGeometry().top() == 2 - w.frameGeometry().height(); }))
        << w.frameGeometry().top();

    // Logged in for the tray click, and logged out again at the end.
    HalvexGlobals->LoggedIn = true;
    HalvexSystemConfig->SetLayoutHideFromScrn(false);
    ASSERT_TRUE(tray.click(kTrayLeftButtonDown));
    ASSERT_TRUE(processUntil([&] { return w.frameGeometry().top() == 0; }));
    EXPECT_FALSE(Child<QTimer>(w, "TimerCheckMousePos")->isActive());
    EXPECT_FALSE(w.Edge().HideFromScrnAnchors());
    HalvexGlobals->LoggedIn = false;
}

// ---- docking beside the work-area window ----

class Docking : public EdgeHiding
{
protected:
    // Builds on the edge-hiding setup with hiding off and magnetic docking on, a 300 x 500 main
    // window, and desk pointing at the manager's work-area window.
    void SetUp() override
    {
        EdgeHiding::SetUp();
        HalvexSystemConfig->SetLayoutHideFromScrn(false);
        HalvexSystemConfig->SetLayoutMagnetic(true);
        form->setFixedSize(300, 500);
        form->show();
        desk = form->DesktopManager()->DesktopForm();
    }
    void TearDown() override
    {
        HalvexSystemConfig->SetLayoutMagnetic(false);
        EdgeHiding::TearDown();
    }
    // Moves a window's frame and waits until the platform reports it there.
    static bool place(QWidget &window, const QRect &frame)
    {
        SetFrameRect(window, frame);
        return processUntil([&] { return FrameRect(window) == frame; });
    }

    QPointer<THalvexDesktopForm> desk;
};

// A press on the caption never reaches the window under X11: a pause between moves begins the new drag.
TEST_F(Docking, AfterASnapTheNextDragTakesTheWorkAreaWindowAlong)
{
    THalvexMainForm &w = *form;
    desk->show();
    ASSERT_TRUE(place(*desk, QRect(400, 100, 500, 500)));
    const int width = FrameRect(w).width();
    w.Edge().SetDragPause(60 * 1000); // one drag for the rest of the test
    w.move(400 - width - 6, 180);     // dropped 6 pixels left of the work-area window
    ASSERT_TRUE(processUntil([&] { return FrameRect(w).topLeft() == QPoint(400 - width, 100); }))
        << FrameRect(w).x() << "," << FrameRect(w).y();
    EXPECT_TRUE(form->DesktopManager()->IsAutoMagneticOnMoving());

    w.move(w.pos() + QPoint(0, 40)); // the same drag goes on: the work-area window stays
    ASSERT_TRUE(processUntil([&] { return FrameRect(w).top() == 140; }));

    // -1 makes every move count as the start of a new drag.
    w.Edge().SetDragPause(-1); // every move begins a new drag
    w.move(w.pos() + QPoint(0, 30));
    EXPECT_TRUE(processUntil([&] { return FrameRect(*desk).topLeft() == QPoint(400, 130); }))
        << "moved with the main window alone, not along the same drag before: " << FrameRect(*desk).x() << ","
        << FrameRect(*desk).y();
    EXPECT_FALSE(form->DesktopManager()->IsAutoMagneticOnMoving());
}

// Minimising or hiding to the tray leaves the work-area window the whole screen when the pair filled
// its width.
TEST_F(Docking, MinimisingOrClosingToTheTrayMaximisesTheWorkAreaWindowBesideIt)
{
    using namespace halvex::msg;
    THalvexMainForm &w = *form;
    const int screen = QGuiApplication::primaryScreen()->geometry().width();
    for (const int command : {int(SC_MINIMIZE), int(SC_CLOSE)}) {
        SCOPED_TRACE(command);
        w.showNormal();
        desk->showNormal();
        ASSERT_TRUE(place(w, QRect(QPoint(0, 100), FrameRect(w).size())));
        const int width = FrameRect(w).width();
        ASSERT_TRUE(place(*desk, QRect(width, 100, screen - width, 400)));
        // The command goes through the message queue, so the result is awaited with processUntil.
        PostMessage(HandleOf(&w), WM_SYSCOMMAND, command, 0);
        EXPECT_TRUE(processUntil([&] { return desk->isMaximized(); }));
        EXPECT_TRUE(command == int(SC_MINIMIZE) ? w.isMinimized() : w.isHidden());
    }
}

// A minimised main window's moves are the window manager flying its frame to the icon, not a drag: the
// work-area window beside it stays, and no edge hides the main window.
TEST_F(Docking, AMinimisedMainWindowsMovesLeaveThePairAlone)
{
    THalvexMainForm &w = *form;
    for (const bool hideAtEdges : {false, true}) {
        SCOPED_TRACE(hideAtEdges);
        HalvexSystemConfig->SetLayoutHideFromScrn(hideAtEdges);
        w.showNormal();
        desk->showNormal();
        ASSERT_TRUE(place(w, QRect(QPoint(0, 100), FrameRect(w).size())));
        const QRect beside(FrameRect(w).width(), 100, 400, 400);
        ASSERT_TRUE(place(*desk, beside));
        w.showMinimized();
        w.move(-120, 500); // flown past the left edge, towards the bottom
        ASSERT_TRUE(processUntil([&] { return w.pos() == QPoint(-120, 500); }));
        // One more event round so any late reaction to the move would have happened before the
        // checks.
        QCoreApplication::processEvents();
        EXPECT_EQ(FrameRect(*desk), beside);
        EXPECT_FALSE(w.Edge().HideFromScrnAnchors());
        EXPECT_FALSE(w.windowFlags().testFlag(Qt::Tool));
    }
    HalvexSystemConfig->SetLayoutHideFromScrn(false);
}

// The 680-pixel work-area window beside a main window on the right of a 1024-pixel screen: the
// pair moves left, and the work-area window narrows to the room left, so both stay on the screen.
TEST_F(Docking, TheWorkAreaWindowDocksOnTheScreen)
{
    THalvexMainForm &w = *form;
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    w.setFixedSize(600, 500);
    ASSERT_TRUE(place(w, QRect(QPoint(150, 100), FrameRect(w).size())));
    // The pair is expected to end with the work-area window's left edge directly after the main
    // frame's right edge, both inside the available area.
    form->DesktopManager()->InitiMagneticMode(false);
    EXPECT_TRUE(processUntil([&] {
        return desk->isVisible() && FrameRect(*desk).left() == FrameRect(w).right() + 1 &&
               available.contains(FrameRect(*desk)) && available.contains(FrameRect(w));
    })) << FrameRect(w).x()
        << " " << FrameRect(*desk).x() << " " << FrameRect(*desk).width();
    // RePosLfAttached: the main window sits on the left, attached to the work-area window.
    EXPECT_EQ(CalcFormRelativePos(FrameRect(w), FrameRect(*desk)), RePosLfAttached);
}

// Where the room beside the main window is narrower than the work area's content needs, the work-area
// window does not shrink below it: it stands whole at the screen's right edge.
TEST_F(Docking, AWorkAreaTooWideForTheRoomLeftStandsWholeAtTheRightEdge)
{
    THalvexMainForm &w = *form;
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    w.setFixedSize(600, 500);
    auto *content = new QWidget(desk);
    content->setMinimumWidth(500); // more than the 424 pixels the screen leaves beside the main window
    desk->layout()->addWidget(content);
    ASSERT_TRUE(place(w, QRect(QPoint(150, 100), FrameRect(w).size())));
    form->DesktopManager()->InitiMagneticMode(false);
    EXPECT_TRUE(processUntil([&] {
        const QRect frame = FrameRect(*desk);
        // Expected: the frame ends at the available right edge, starts left of the main frame's
        // right edge so the pair overlaps, and keeps at least the content's 500 pixels.
        return desk->isVisible() && frame.right() == available.right() &&
               frame.left() < FrameRect(w).right() && desk->width() >= 500 && available.contains(frame);
    })) << FrameRect(*desk).x()
        << " " << FrameRect(*desk).width();
}

} // namespace

int main(int argc, char **argv)
{
    // The tests above rely on the pinned screen's size; the edge test asserts its 1024-pixel
    // width.
    return runTestsOnPinnedScreen(argc, argv);
}
