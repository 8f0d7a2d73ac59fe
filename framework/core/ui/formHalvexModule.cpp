/*
 * Opens catalogue modules and ready-made frames in a host window. ShowModule by name looks the
 * module up through HalvexModuleHelper and expands its URL. It then branches on the action type:
 * external programs start through ExecuteExternalAppModule, browser pages get a frame from the
 * browser hook or open through LaunchUrl, and frames come from the helper. Each window path keeps
 * the new window in a THalvexFormPtr until it is shown, then releases it. The content always goes
 * through PlaceContent, and the sized overloads share ShowSized. At static initialization the file
 * registers the form class and installs the widget factory the catalogue uses.
 */
#include "framework/core/ui/formHalvexModule.h"

#include "framework/core/ui/frameHalvexCustom.h"
#include "framework/core/unit/app/unitBrowserHook.h"
#include "framework/core/unit/app/unitHalvexApplication.h"
#include "framework/core/unit/app/unitLauncher.h"
#include "framework/core/unit/catalogue/unitHalvexModule.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/catalogue/unitModuleWidgetFactory.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "platform/HalvexPaths.h"
#include "platform/PlatformLog.h"
#include "platform/Process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVBoxLayout>

namespace {

// Runs at static initialization, so the registry can make this form by the name
// "THalvexModuleForm".
THalvexClassRegistrar<THalvexModuleForm> g_registerModuleForm("THalvexModuleForm");

// The catalogue's frames and pop-up forms are made here, in the window layer, from the class registry.
[[maybe_unused]] const bool g_moduleWidgetFactoryInstalled =
    (SetModuleWidgetFactory(
         [](const QString &ClassName) { return CreateHalvexObjectAs<QWidget>(ClassName, nullptr); }),
     true);

// Every log entry from this file goes through here and carries the same prefix.
void logLine(halvex::platform::LogLevel level, const std::string &text)
{
    halvex::platform::logMessage(level, "module window: " + text);
}

// The folder of the installed programs: the root's bin/, else the running program's folder.
std::string moduleProgramFolder()
{
    // RootPath is converted with the local file-name encoding, because the result is a std::string
    // handed to platform functions.
    if (HalvexGlobals && !HalvexGlobals->RootPath.isEmpty())
        return QFile::encodeName(HalvexGlobals->RootPath).toStdString() +
               std::string(halvex::platform::paths::kBinDir);
    const std::string self = halvex::platform::currentExecutablePath();
    // Keeps everything up to and including the last slash: "/opt/app/halvex" gives "/opt/app/".
    // With no slash, npos + 1 wraps to 0 and the result is empty.
    return self.substr(0, self.rfind('/') + 1);
}

} // namespace

// PlaceContent fills this zero-margin vertical layout through layout(), so the content takes the
// whole client area.
THalvexModuleForm::THalvexModuleForm(QWidget *AOwner) : THalvexCustomForm(AOwner)
{
    resize(600, 450);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

THalvexModuleForm::~THalvexModuleForm() = default;

// Together with DoOnFrameClose, any close request from the hosted frame ends in the window being
// freed.
void THalvexModuleForm::DoClose(TCloseAction &Action)
{
    // The window goes on closing, and the frame (its child) with it.
    Action = caFree;
}

// The index is ignored: any close request from the frame closes the whole window.
void THalvexModuleForm::DoOnFrameClose(qintptr Index)
{
    Q_UNUSED(Index);
    Close();
}

// The content is reparented before being laid out, so the window owns it. Only THalvexCustomFrame
// content gets the module, the parent form, the OnClose hook and activation. Other controls are
// just shown.
void THalvexModuleForm::PlaceContent(QWidget *Content, THalvexModule *Module)
{
    Content->setParent(this);
    layout()->addWidget(Content);
    if (auto *frame = qobject_cast<THalvexCustomFrame *>(Content)) {
        frame->SetModule(Module);
        frame->SetParentForm(this);
        // The frame may call OnClose after the window is gone. The QPointer turns such a call into
        // a no-op instead of a call on a deleted window.
        QPointer<THalvexModuleForm> self(this);
        frame->OnClose = [self](qintptr Index) {
            if (self)
                self->DoOnFrameClose(Index);
        };
        frame->SetActive(true);
    }
    Content->show();
    // FFrame is a QPointer, so Frame() returns null once the content has been deleted.
    FFrame = Content;
}

THalvexModuleForm *THalvexModuleForm::ShowModule(const QString &ModuleName)
{
    THalvexModule *module = HalvexModuleHelper ? HalvexModuleHelper->GetModuleByName(ModuleName) : nullptr;
    if (!module)
        return nullptr;
    // The expanded URL is written back into the module, so later readers of module->URL see the
    // reverted form.
    if (!module->URL.isEmpty() && HalvexSystemConfig)
        module->URL = HalvexSystemConfig->RevertString(module->URL);
    if (module->ActionType == atExternalProgram) {
        ExecuteExternalAppModule(module);
        return nullptr;
    }
    // Action types other than 1, 6 and 7 open nothing.
    if (module->ActionType != atFrame && module->ActionType != atBrowserPage)
        return nullptr;
    if (module->ActionType == atBrowserPage && !BrowserHook()) {
        logLine(halvex::platform::LogLevel::Warning, "no browser is installed; the page of " +
                                                         module->ModuleName.toStdString() +
                                                         " opens in the desktop's browser");
        LaunchUrl(module->URL);
        return nullptr;
    }

    // The window is made before the content because the browser frame takes the window as its
    // owner.
    THalvexFormPtr<THalvexModuleForm> window(NewHalvexForm<THalvexModuleForm>());
    window->setWindowTitle(module->DisplayName());
    QWidget *content = module->ActionType == atBrowserPage ? BrowserHook()->CreateBrowserFrame(window.get())
                                                           : HalvexModuleHelper->GetFrameForModule(module);
    // With no content the window is never shown and null is returned.
    if (!content)
        return nullptr;
    window->PlaceContent(content, module);
    window->show();
    return window.release();
}

// No module is passed, so the frame gets no SetModule and the window title stays unset.
THalvexModuleForm *THalvexModuleForm::ShowModule(QWidget *Frame)
{
    if (!Frame)
        return nullptr;
    THalvexFormPtr<THalvexModuleForm> window(NewHalvexForm<THalvexModuleForm>());
    window->PlaceContent(Frame, nullptr);
    window->show();
    return window.release();
}

int THalvexModuleForm::ShowModule(const QMetaObject &FrameClass, const QString &Caption, bool Modal,
                                  int Width, int Height, bool Sizeable)
{
    THalvexFormPtr<THalvexModuleForm> window(NewHalvexForm<THalvexModuleForm>());
    // Q_ARG requires FrameClass to have a Q_INVOKABLE constructor taking a QWidget pointer. On a
    // failed construction or a non-widget result, made is deleted (a no-op when null) and mrNone
    // is returned.
    QObject *made = FrameClass.newInstance(Q_ARG(QWidget *, window.get()));
    auto *frame = qobject_cast<QWidget *>(made);
    if (!frame) {
        delete made;
        return mrNone;
    }
    // Frames that implement IHalvexAfterConstruction get this step after construction and before
    // being placed.
    if (auto *step = dynamic_cast<IHalvexAfterConstruction *>(frame))
        step->afterConstruction();
    return ShowSized(std::move(window), frame, Caption, Modal, Width, Height, Sizeable);
}

int THalvexModuleForm::ShowModule(QWidget *Frame, const QString &Caption, bool Modal, int Width, int Height,
                                  bool Sizeable)
{
    if (!Frame)
        return mrNone;
    return ShowSized(THalvexFormPtr<THalvexModuleForm>(NewHalvexForm<THalvexModuleForm>()), Frame, Caption,
                     Modal, Width, Height, Sizeable);
}

int THalvexModuleForm::ShowSized(THalvexFormPtr<THalvexModuleForm> Window, QWidget *Frame,
                                 const QString &Caption, bool Modal, int Width, int Height, bool Sizeable)
{
    Window->setWindowTitle(Caption);
    // A value of 0 or below keeps the current size. With Width 0 and Height 300, a new window
    // stays 600 wide and becomes 300 high.
    Window->resize(Width > 0 ? Width : Window->width(), Height > 0 ? Height : Window->height());
    Window->PlaceContent(Frame, nullptr);
    if (!Sizeable) {
        // The window-type bits are replaced by Qt::Dialog while the other hints are kept.
        // setFixedSize follows resize so the chosen size is what gets locked.
        Window->setWindowFlags((Window->windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog |
                               Qt::MSWindowsFixedSizeDialogHint);
        Window->setFixedSize(Window->size());
    }
    if (Modal)
        return Window.release()->ShowModal(); // it frees itself by its close action
    Window.release()->show();
    return mrNone;
}

bool THalvexModuleForm::ExecuteExternalAppModule(THalvexModule *Module)
{
    if (!Module)
        return false;
    const std::string bin = moduleProgramFolder();
    // An empty result means the program was not found inside bin.
    const std::vector<std::string> argv = ResolveProgramInFolder(Module->URL, bin);
    // This path is used only for the existence check below. With bin "/opt/h/bin/",
    // "tools\calc.exe" becomes "/opt/h/bin/tools/calc.exe".
    QString path = QString(Module->URL).replace(QLatin1Char('\\'), QLatin1Char('/')).trimmed();
    if (QDir::isRelativePath(path))
        path = QFile::decodeName(bin.c_str()) + path;
    bool started = false;
    if (argv.empty()) {
        logLine(halvex::platform::LogLevel::Warning,
                "no program inside " + bin + " for module " + Module->ModuleName.toStdString());
    } else {
        const QString program = QFile::decodeName(argv[0].c_str());
        QStringList args{program};
        // The program is the first argument, followed by ExtProps split as a command line.
        for (const std::string &arg : halvex::platform::splitCommandLine(Module->ExtProps.toStdString()))
            args << QString::fromStdString(arg);
        // The program runs with its own folder as the working directory.
        started = LaunchProgram(args, QFileInfo(program).absolutePath());
        path = program;
    }
    // The message appears only when nothing started and no file exists at path. A program that
    // exists but fails to start returns false silently.
    if (!started && !QFileInfo(path).isFile()) {
        QWidget *owner = ApplicationMainWidget();
        PresentMessage(TMessageKind::Info, QStringLiteral("提示信息"),
                       QStringLiteral("系统无法正常打开软件，请检查该软件是否已经正确安装。"), mbsOK, owner);
    }
    return started;
}
