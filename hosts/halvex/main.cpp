// The main program: creates the data module, loads the configuration, makes the main and login
// windows by their registered names and runs the message loop.
//
// Own options: see kOptions (also printed by --help).
#include "framework/core/dm/dmHalvex.h"
#include "framework/core/unit/app/unitHalvexApplication.h"
#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/config/unitDeployment.h"
#include "framework/core/unit/net/unitHalvexProxy.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitPresenter.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/main/desktop/unitDesktopManager.h"
#include "framework/main/login/formLogin.h"
#include "framework/main/login/unitLoginLogic.h"
#include "framework/main/unitMainFormPort.h"
#include "framework/main/window/formMain.h"
#include "hosts/common/HostProgram.h"
#include "hosts/common/SingleInstance.h"
#include "packages/halvex_core/HalvexStartup.h"
#include "platform/qt/HalvexLocalChannel.h"
#include "platform/qt/HalvexMessageNumbers.h"
#include "platform/qt/HalvexMessages.h"
#include "update/threadAutoUpdate.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

namespace {

// The periodic update thread starts this long after the loop begins (and waits a little of its own
// before its first pass): the window shows first.
constexpr int kUpdateThreadDelayMs = 30;

constexpr const char *kOptions[] = {
    "HALVEXANLG=True    log in on the anonymous road at once",
    "module=<name>      open that catalogue module once the main window shows after the login",
    "screenshot=<file>  save a picture of what shows (the work area when a module opened, the main window "
    "once logged in, else the login window; an automatic login is waited for, and a box it shows is "
    "pictured over the login window) and exit",
    "dialog=<name>      open that dialog of the menus (settings or about) once the main window shows after "
    "the login, or the registration of the login window's link (register); with screenshot=, the picture is "
    "of the dialog, and a box that shows in its place fails the run",
    "quitonshow=True    exit once the window shows (the start-up benchmark)",
};

bool printOptionsIfAsked(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("usage: Halvex [option=value ...]\n");
            for (const char *line : kOptions)
                std::printf("  %s\n", line);
            return true;
        }
    return false;
}

// Ends the run of a picture: 0 once saved, else 1 with the file named.
void endAfterPicture(bool Saved, const QString &File)
{
    if (!Saved)
        std::fprintf(stderr, "could not save %s\n", qPrintable(File));
    QCoreApplication::exit(Saved ? 0 : 1);
}

// Saves a picture of what shows once the event loop has drawn it, and ends the run.
void saveScreenshotAndExit(const QString &File)
{
    QTimer::singleShot(0, qApp, [File] {
        QWidget *shown = HalvexLoginForm;
        if (HalvexDesktopManager && HalvexDesktopManager->DesktopForm() &&
            HalvexDesktopManager->DesktopForm()->isVisible())
            shown = HalvexDesktopManager->DesktopForm();
        else if (HalvexGlobals->LoggedIn && HalvexMainForm)
            shown = HalvexMainForm;
        endAfterPicture(shown && shown->grab().save(File), File);
    });
}

// The action of the menus that opens a dialog the dialog= option names; nullptr for an unknown name.
const char *dialogAction(const QString &Name)
{
    if (Name == QLatin1String("settings"))
        return "actSystemSetting";
    if (Name == QLatin1String("about"))
        return "actHelpAbout";
    if (Name == QLatin1String("register"))
        return "lblRegisterNotice4";
    return nullptr;
}

// Saves a picture of the first modal window that shows, once it is drawn, and ends the run.
class TModalShot : public QObject
{
public:
    TModalShot(const QString &File) : QObject(qApp), FFile(File) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = qobject_cast<QWidget *>(watched);
        if (event->type() != QEvent::Show || !window || !window->isWindow() || !window->isModal())
            return false;
        qApp->removeEventFilter(this);
        // A box in the dialog's place (an error while it opened) is a failed opening, not its picture.
        if (auto *box = qobject_cast<QMessageBox *>(window)) {
            std::fprintf(stderr, "a box showed in place of the dialog: %s\n", qPrintable(box->text()));
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(1); });
            return false;
        }
        QTimer::singleShot(0, this, [this, shown = QPointer<QWidget>(window)] {
            endAfterPicture(shown && shown->grab().save(FFile), FFile);
        });
        return false;
    }

private:
    QString FFile;
};

// Opens a dialog of the menus through its action, as a click on its menu entry does.
void openDialog(THalvexMainForm *Form, const QString &Name, const QString &Shot)
{
    auto *action = Form->findChild<QAction *>(QLatin1String(dialogAction(Name)));
    if (!action || !action->isEnabled()) {
        std::fprintf(stderr, "the dialog %s cannot be opened\n", qPrintable(Name));
        QCoreApplication::exit(1);
        return;
    }
    if (!Shot.isEmpty())
        new TModalShot(Shot);
    // After the show has run: the dialog's own loop must not hold the main window's show.
    QTimer::singleShot(0, action, &QAction::trigger);
}

// Fires Action once, when Watched first shows.
class TShownOnce : public QObject
{
public:
    TShownOnce(QObject *Watched, std::function<void()> Action) : QObject(Watched), FAction(std::move(Action))
    {
        Watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && FAction) {
            watched->removeEventFilter(this);
            std::exchange(FAction, nullptr)();
        }
        return false;
    }

private:
    std::function<void()> FAction;
};

// The login window with the box that shows over it, as a person sees them.
bool saveLoginWithBox(const QString &File, QWidget *Login, QWidget *Box)
{
    const QRect back(Login->mapToGlobal(QPoint()), Login->size());
    const QRect box(Box->mapToGlobal(QPoint()), Box->size());
    const QRect all = back.united(box);
    QImage picture(all.size(), QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.drawPixmap(back.topLeft() - all.topLeft(), Login->grab());
    painter.drawPixmap(box.topLeft() - all.topLeft(), Box->grab());
    painter.end();
    return picture.save(File);
}

// While the automatic login of a screenshot run is under way, a box it shows (a refusal, a question)
// is pictured over the login window and the run ends: no one is there to answer it. Boxes asked for
// after the picture show nothing and answer Cancel, as the loops end.
class TPicturedBoxPresenter : public IHalvexMessagePresenter
{
public:
    void Watch(const QString &File)
    {
        FFile = File;
        FInner = SetMessagePresenter(this);
    }
    void Release()
    {
        if (FInner && &MessagePresenter() == this)
            SetMessagePresenter(FInner);
        FInner = nullptr;
    }
    bool Pictured() const { return FPictured; }
    int Present(const TMessageRequest &request) override
    {
        if (FPictured || !FInner)
            return mrCancel;
        QTimer::singleShot(0, qApp, [this] {
            QWidget *box = QApplication::activeModalWidget();
            FPictured = true;
            endAfterPicture(HalvexLoginForm && box && saveLoginWithBox(FFile, HalvexLoginForm, box), FFile);
        });
        return FInner->Present(request);
    }

private:
    QString FFile;
    IHalvexMessagePresenter *FInner = nullptr;
    bool FPictured = false;
};

// The picture of the login window as it first shows; when an automatic login is due, the picture
// waits for that login's end: the main window's shown event takes it after a login, the login
// window it returns to otherwise, and a box shown meanwhile is pictured over the login window.
void screenshotOfTheLoginWindow(const QString &File)
{
    // After the show has run: it may start the automatic login's timer.
    QTimer::singleShot(0, qApp, [File] {
        THalvexLoginForm *login = HalvexLoginForm;
        if (!login || HalvexGlobals->LoggedIn)
            return;
        if (!login->LoginPending()) {
            saveScreenshotAndExit(File);
            return;
        }
        static TPicturedBoxPresenter boxes;
        boxes.Watch(File);
        auto *once = new QObject(login);
        QObject::connect(login, &THalvexLoginForm::LoginAttemptEnded, once, [File, once] {
            once->deleteLater();
            boxes.Release();
            if (!HalvexGlobals->LoggedIn && !boxes.Pictured())
                saveScreenshotAndExit(File);
        });
    });
}

// The registered class a key names, or ours when the key is empty.
QString classNameOf(const QString &configured, const char *fallback)
{
    return configured.trimmed().isEmpty() ? QString::fromLatin1(fallback) : configured.trimmed();
}

// What the single-instance channel hands on: a request to the login window, a text from another program
// (a contact id) to the main window as WM_COPYDATA.
void forwardChannel(halvex::channel::THalvexLocalChannel &Channel)
{
    Channel.OnMessage = [](quint32 msg) {
        if (HalvexLoginForm) {
            halvex::msg::PostMessage(halvex::msg::HandleOf(HalvexLoginForm), msg);
            return;
        }
        // No window yet: the box of a start that failed is open, and the user who started again should see
        // why.
        if (QWidget *box = QApplication::activeModalWidget(); box && msg == halvex::msg::WM_RESTOREREQUEST) {
            box->raise();
            box->activateWindow();
        }
    };
    Channel.OnText = [](const QString &text) {
        std::fprintf(stderr, "text of %d characters received\n", int(text.size()));
        if (!HalvexMainForm)
            return;
        halvex::msg::THalvexMessage message;
        message.Window = halvex::msg::HandleOf(HalvexMainForm);
        message.Msg = halvex::msg::WM_COPYDATA;
        message.Text = text;
        halvex::msg::PostMessage(std::move(message));
    };
}

// The configuration, the proxy and the title, then the main and login windows by their registered names;
// null, said in a box, when either is not registered.
IHalvexMainFormPort *makeWindows()
{
    HalvexSystemConfig->LoadGlobalConfig();
    // Before anything goes out: the network check, the login and the update checks use the proxy.
    HalvexProxy->GetProxySetting();

    ApplicationTitle = HalvexSystemConfig->UIMainTitle();
    if (ApplicationTitle.isEmpty())
        ApplicationTitle = QStringLiteral("Halvex");
    QGuiApplication::setApplicationDisplayName(ApplicationTitle);

    HalvexMainForm = CreateHalvexObjectAs<THalvexCustomForm>(
        classNameOf(HalvexSystemConfig->MainFormClassName(), "THalvexMainForm"));
    HalvexLoginForm = CreateHalvexObjectAs<THalvexLoginForm>(
        classNameOf(HalvexSystemConfig->LoginFormClassName(), "THalvexLoginForm"));
    IHalvexMainFormPort *main = HalvexMainFormPort();
    if (!HalvexMainForm || !HalvexLoginForm || !main) {
        ShowError(QStringLiteral("主窗口或登录窗口没有注册。"));
        return nullptr;
    }
    main->HostLoginForm(HalvexLoginForm);
    return main;
}

// The options that act on what shows wait for the events they need: the module, the dialog and the
// picture of a logged-in run follow the main window's shown event, the picture of the login window its
// own. An exit code when an option is wrong.
std::optional<int> followShowOptions()
{
    const QString module = GetStartupParam(QStringLiteral("module"));
    QString shot = GetStartupParam(QStringLiteral("screenshot"));
    if (shot == QLatin1String("True"))
        shot.clear();
    const QString dialog = GetStartupParam(QStringLiteral("dialog"));
    if (!dialog.isEmpty() && !dialogAction(dialog)) {
        std::fprintf(stderr, "dialog=%s: the dialogs are settings, about and register\n", qPrintable(dialog));
        return 2;
    }
    // The registration opens from the login window's link, before any login.
    if (dialog == QLatin1String("register")) {
        new TShownOnce(HalvexLoginForm, [shot] {
            if (!shot.isEmpty())
                new TModalShot(shot);
            QTimer::singleShot(0, HalvexLoginForm.data(), [] { HalvexLoginForm->RegisterClick(); });
        });
        return std::nullopt;
    }
    if (auto *mainForm = qobject_cast<THalvexMainForm *>(HalvexMainForm.data());
        mainForm && (!module.isEmpty() || !shot.isEmpty() || !dialog.isEmpty()))
        mainForm->OnAfterShowMainform = [module, shot, dialog](THalvexMainForm *form) {
            if (!module.isEmpty())
                form->ActiveModule(module);
            if (!dialog.isEmpty())
                openDialog(form, dialog, shot);
            else if (!shot.isEmpty())
                saveScreenshotAndExit(shot);
        };
    if (!shot.isEmpty())
        new TShownOnce(HalvexLoginForm, [shot] { screenshotOfTheLoginWindow(shot); });
    return std::nullopt;
}

int run(THalvexApplication &app, THalvexStartup &startup)
{
    using halvex::channel::THalvexLocalChannel;
    HalvexLoginWinClassName = QStringLiteral("THalvexLoginForm");
    // One running program per user: a second start asks the first to show itself and ends.
    THalvexLocalChannel channel(HalvexLoginWinClassName);
    if (const std::optional<int> ended = ClaimSingleInstance(channel, HalvexLoginWinClassName, "Halvex"))
        return *ended;
    forwardChannel(channel);

    THalvexLoginForm::ReadPicturesAhead();
    if (!startup.OpenDatabase())
        return 1;
    IHalvexMainFormPort *main = makeWindows();
    if (!main)
        return 1;
    if (const std::optional<int> wrong = followShowOptions())
        return *wrong;
    const bool quitOnShow = GetStartupParam(QStringLiteral("quitonshow")) == QLatin1String("True");
    main->ShowForm();
    // Periodic update checks run from shortly after the window shows to the exit; the main window asks
    // whether one is running (its status picture and the exit question). The thread and its status window
    // are made once the loop runs, so they do not hold up the first show.
    THalvexMainForm::UpdateOverQuery = [] { return UpdateOver.load(); };
    QTimer::singleShot(kUpdateThreadDelayMs, &app, [] { StartAutoUpdateThread(); });

    // Ends at the first turn of the loop once the window shows, and quickly: nothing was entered, so
    // only the database and the channel are closed, not every window and package.
    if (quitOnShow)
        QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
    const int rc = app.exec();
    StopAutoUpdateThread();
    if (quitOnShow)
        startup.RequestQuickEnd();
    return rc;
}

} // namespace

int main(int argc, char **argv)
{
    if (printOptionsIfAsked(argc, argv))
        return 0;
    // Web views share their GL context; this must precede the application object.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    THalvexApplication app(argc, argv);
    // The font database is read on a thread of its own while this one derives the database's key: the
    // login window needs both, and each takes a good part of the start.
    std::thread fonts([] { QFontDatabase::families(); });
    const int rc = RunHostProgram(app, run);
    fonts.join();
    return rc;
}
