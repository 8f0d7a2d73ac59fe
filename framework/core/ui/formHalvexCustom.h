#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/catalogue/unitHalvexModule.h"
#include "framework/core/unit/system/unitPresenter.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

class QEventLoop;
class QLabel;
class QTimer;
class IHalvexSkinButton;

// What closing a window does (the original's close actions).
enum TCloseAction
{
    caNone,
    caHide,
    caFree,
    caMinimize
};

// A colour as the original stores it (0x00BBGGRR).
HALVEX_CORE_EXPORT QColor VclColor(quint32 bgr);
// Fills a widget's background with such a colour.
HALVEX_CORE_EXPORT void SetVclBackground(QWidget *widget, quint32 bgr);
// Gives a widget the font its design names.
HALVEX_CORE_EXPORT void SetDesignFont(QWidget *widget, const QString &family, int pointSize);
// A raised bevel over the whole of a borderless window of the given size.
HALVEX_CORE_EXPORT void AddRaisedBevel(QWidget *window, QSize size);

// The skin settings a window is dressed with: font and the three picture folders, in the
// order pictures are looked up (popup, common, main). Folders end in "/".
struct HALVEX_CORE_EXPORT THalvexSkin
{
    QString FontName;
    QString FontSize; // as read from the skin file
    QString PopupPath;
    QString CommonPath;
    QString MainPath;

    // The settings of the session (empty when no skin file was read).
    static THalvexSkin Current();

    // The first folder holding FileName (exact name first, then in any letter case); the main
    // folder's path when none does.
    QString GetPath(const QString &FileName) const;
    // The skin font size; false when there is none or the text is not a usable size (the skin
    // file is edited by users, so a bad value is logged and ignored).
    bool FontPointSize(int *size) const;
    // Font with the skin's name and usable size, without the log.
    QFont FontOver(QFont Base) const;
};

// A picture file read as PNG first, without guessing: a reader that guesses loads every image plug-in
// Qt has to ask it, even for a PNG. A file that is no PNG despite its name still gets the guessing read.
HALVEX_CORE_EXPORT QPixmap ReadPicture(const QString &File);
// Starts reading File as ReadPicture will, on a thread of its own; ReadPicture of that file then takes
// what it read. For the start, whose first window waits on such a picture while other work runs.
HALVEX_CORE_EXPORT void ReadPictureAhead(const QString &File);

// The skin walk of windows and frames: the widget's own font from the skin, "btn*" image buttons
// and "imgskin*" pictures loaded, and the skin font given to panels, labels and tool bars.
HALVEX_CORE_EXPORT void ApplyHalvexSkin(QWidget *Widget, const THalvexSkin &Skin);

// Whether a modal window should bring itself back to the front. The window feeds its
// activation changes in; 100 ms after losing activation it asks once more and comes back unless
// a dialog (a message box) took the focus or another form became the active one.
class HALVEX_CORE_EXPORT THalvexKeepInFront
{
public:
    enum TActivation
    {
        Deactivated,
        Activated,
        ClickActivated,
        ApplicationChanged
    };
    static constexpr int Interval = 100;

    void Activation(TActivation kind, bool isActiveForm, bool isModal);
    bool TimerEnabled() const { return FTimerEnabled; }
    // The timer's one-shot tick: true when the form is to be raised.
    bool Tick(bool hasActiveWindow, bool activeWindowIsDialog, bool stillActiveForm);

private:
    bool FTimerEnabled = false;
};

// The base of every window: skin font and pictures, its own modal loop with the original modal
// results, close query and close action, the catalogue module that opened it.
class HALVEX_CORE_EXPORT THalvexCustomForm : public QWidget,
                                             public IHalvexAfterConstruction,
                                             public IHalvexModuleWindow
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit THalvexCustomForm(QWidget *AOwner = nullptr);
    ~THalvexCustomForm() override;

    // Second construction step, once the derived class's widgets exist: dresses the window in
    // the session's skin. Runs once; the class registry calls it, NewHalvexForm too.
    void afterConstruction() override;
    // Dresses the window with skin (ApplyHalvexSkin).
    void ApplySkin(const THalvexSkin &skin) { ApplyHalvexSkin(this, skin); }

    // Creates a window by registered class name: ClassName, else the class Caller names, else
    // THalvexCustomForm. Raises EHalvexError when Caller's class is not registered.
    static THalvexCustomForm *CreateInstance(THalvexCustomForm *&Form, const QString &ClassName,
                                             const QMetaObject &Caller = staticMetaObject);

    THalvexModule *Module = nullptr; // not owned
    void SetModule(THalvexModule *AModule) override;

    // Shows the window application-modal and returns its modal result (TModalResult).
    int ShowModal();
    bool IsModal() const { return FModalLoop != nullptr; }
    int ModalResult() const { return FModalResult; }
    // A non-zero result closes a modal window (close query and close action apply).
    void SetModalResult(int result);
    // Closes the window: a modal one with mrCancel, another one by its close action.
    void Close();
    // Frees the window once control is back in the event loop.
    void Release() { deleteLater(); }

    // Buttons Enter and Esc press, and buttons that close the modal window with a result.
    void SetDefaultButton(QAbstractButton *button) { FDefaultButton = button; }
    void SetCancelButton(QAbstractButton *button) { FCancelButton = button; }
    void SetButtonModalResult(QAbstractButton *button, int result);

    // The form that was activated last (the original's active form of the screen).
    static THalvexCustomForm *ActiveForm();

    static void LoadbtnImage(const THalvexSkin &skin, QString Name, IHalvexSkinButton *Button);
    static void LoadSkinImage(const THalvexSkin &skin, QString Name, QLabel *Image);
    // The file of an "imgskin" picture of that name (without the prefix); empty when the skin has none.
    static QString SkinImagePath(const THalvexSkin &skin, QString Name);

protected:
    // Asked before closing; false keeps the window open.
    virtual bool CloseQuery() { return true; }
    // Told before closing; may change what closing does.
    virtual void DoClose(TCloseAction &Action) { Q_UNUSED(Action); }

    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // Runs close query and close action; false when the window stays.
    bool CloseModal();
    void KeepInFront(THalvexKeepInFront::TActivation kind);
    void BringFormToTopTimerTimer();

    bool FAfterConstructionDone = false;
    bool FPositioned = false;
    int FModalResult = mrNone;
    QEventLoop *FModalLoop = nullptr;
    bool FFreeAfterModal = false;
    QTimer *FBringFormToTopTimer = nullptr;
    THalvexKeepInFront FKeepInFront;
    QPointer<QAbstractButton> FDefaultButton;
    QPointer<QAbstractButton> FCancelButton;
};

// Owns a window for one call and frees it with deleteLater, however the call ends.
struct THalvexLaterDeleter
{
    void operator()(QWidget *widget) const { widget->deleteLater(); }
};
template <class T> using THalvexFormPtr = std::unique_ptr<T, THalvexLaterDeleter>;

// Creates a form of class T directly (not by name) and runs its second construction step.
template <class T, class... Args> T *NewHalvexForm(Args &&...args)
{
    std::unique_ptr<T> form(new T(std::forward<Args>(args)...));
    form->afterConstruction();
    return form.release();
}
