#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/ui/formHalvexCustom.h"

#include <QPointer>

class THalvexModule;

// A window that shows one module frame (or another control), or starts the module's external
// program. It is opened by module name, by frame class or with a ready frame, frees itself when it
// closes and its frame with it. Web-page modules get their frame from the browser hook; without a
// browser installed their address opens through the launcher. Main thread only.
class HALVEX_CORE_EXPORT THalvexModuleForm : public THalvexCustomForm
{
    Q_OBJECT
public:
    // Action types of catalogue modules that open here.
    enum TActionType
    {
        atFrame = 1,
        atBrowserPage = 6,
        atExternalProgram = 7
    };

    Q_INVOKABLE explicit THalvexModuleForm(QWidget *AOwner = nullptr);
    ~THalvexModuleForm() override;

    // The frame or control the window shows; owned by the window.
    QWidget *Frame() const { return FFrame; }

    // Opens the catalogue module: its program (action type 7), else a window with its frame (1) or
    // web page (6). The window shown, or null when none was (unknown module, no frame, a program).
    static THalvexModuleForm *ShowModule(const QString &ModuleName);
    // Shows a ready frame in a new window.
    static THalvexModuleForm *ShowModule(QWidget *Frame);
    // A new frame of FrameClass (a class with an invokable constructor taking the owner) or a ready
    // frame, in a window with Caption; Width and Height when > 0; a fixed dialog border unless
    // Sizeable. Modal: returns the modal result once the window closed; otherwise mrNone at once.
    static int ShowModule(const QMetaObject &FrameClass, const QString &Caption, bool Modal, int Width,
                          int Height, bool Sizeable);
    static int ShowModule(QWidget *Frame, const QString &Caption, bool Modal, int Width, int Height,
                          bool Sizeable);
    // Starts the module's program (its URL, inside the root's bin/ only) with its ExtProps as the
    // arguments. A program that cannot be found is reported with the system's message.
    static bool ExecuteExternalAppModule(THalvexModule *Module);

    // The OnClose of hosted frames: closes the window.
    void DoOnFrameClose(qintptr Index);

protected:
    void DoClose(TCloseAction &Action) override;

private:
    // Places Content in the window (step shared by every way of showing).
    void PlaceContent(QWidget *Content, THalvexModule *Module);
    static int ShowSized(THalvexFormPtr<THalvexModuleForm> Window, QWidget *Frame, const QString &Caption,
                         bool Modal, int Width, int Height, bool Sizeable);

    QPointer<QWidget> FFrame;
};
