/*
 * Provides the base window of the forms and the skin helpers. After construction a form dresses
 * itself through ApplyHalvexSkin, which walks the child widgets by object-name prefix and loads
 * pictures found in the skin folders. ShowModal runs a nested event loop. SetModalResult, Close,
 * hideEvent and the destructor end that loop, all through the shared FModalLoop and FModalResult.
 * Activation changes feed THalvexKeepInFront, whose one-shot timer raises a modal form again when
 * another window of the program took its place.
 */
#include "framework/core/ui/formHalvexCustom.h"

#include "framework/core/ui/HalvexSkinButton.h"
#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "platform/HalvexPaths.h"
#include "platform/PlatformLog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <future>
#include <map>

namespace {

// A QPointer, so ActiveForm reads null once the last activated form is deleted.
QPointer<THalvexCustomForm> g_activeForm;

THalvexClassRegistrar<THalvexCustomForm> g_registerCustomForm("THalvexCustomForm");

// Button "btnOK_2" shares the pictures of "btnOK": the name stops at the first "_".
QString cutAtUnderscore(const QString &name)
{
    // "OK_2_b" becomes "OK"; a name without an underscore comes back whole.
    int pos = name.indexOf(QLatin1Char('_'));
    return pos >= 0 ? name.left(pos) : name;
}

// The skin file of FileName in Folder, found by exact name first, then in any letter case. A
// missing skin leaves the folders empty: then there is nothing to find.
QString findSkinFile(const QString &Folder, const QString &FileName)
{
    if (Folder.isEmpty() || FileName.isEmpty())
        return QString();
    const std::string found =
        halvex::platform::paths::findPathIgnoringCase(QFile::encodeName(Folder + FileName).toStdString());
    // A found path that is not a regular file, such as a folder of that name, counts as not found.
    if (found.empty() || !QFileInfo(QFile::decodeName(found.c_str())).isFile())
        return QString();
    return QFile::decodeName(found.c_str());
}

bool isDialogWindow(const QWidget *window)
{
    if (!window)
        return false;
    // Counts QDialog subclasses and any window typed Qt::Dialog, such as THalvexCustomDialog,
    // whose flags include Qt::Dialog.
    return qobject_cast<const QDialog *>(window) || window->windowType() == Qt::Dialog;
}

void applyFont(QWidget *widget, const QString &name, bool hasSize, int size)
{
    // Starts from the widget's current font, so only the family and, when the skin gives a usable
    // size, the point size change.
    QFont font = widget->font();
    font.setFamily(name);
    if (hasSize)
        font.setPointSize(size);
    widget->setFont(font);
}

} // namespace

QColor VclColor(quint32 bgr)
{
    // Example: 0x00336699 gives red 0x99, green 0x66, blue 0x33.
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

void SetVclBackground(QWidget *widget, quint32 bgr)
{
    // Without auto-fill, a child widget's palette Window colour is not painted.
    widget->setAutoFillBackground(true);
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, VclColor(bgr));
    widget->setPalette(pal);
}

void SetDesignFont(QWidget *widget, const QString &family, int pointSize)
{
    // A font built from the family alone, so the other attributes fall back to their defaults.
    QFont font(family);
    font.setPointSize(pointSize);
    widget->setFont(font);
}

void AddRaisedBevel(QWidget *window, QSize size)
{
    auto *bevel = new QFrame(window);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    // Placed by fixed geometry outside any layout, so the bevel does not follow later resizes of
    // the window.
    bevel->setGeometry(QRect(QPoint(0, 0), size));
}

namespace {
QImage readPng(const QString &File)
{
    QImageReader reader(File, "png");
    // Without detection only the PNG reader is tried; a file that is not a PNG gives a null image,
    // and ReadPicture then falls back to QPixmap's own loader.
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

// Pictures read ahead, by file; only the main thread uses the table.
std::map<QString, std::future<QImage>> &picturesAhead()
{
    static std::map<QString, std::future<QImage>> pictures;
    return pictures;
}
} // namespace

QPixmap ReadPicture(const QString &File)
{
    QImage image;
    if (auto ahead = picturesAhead().find(File); ahead != picturesAhead().end()) {
        // get() waits when the reader thread has not finished. The entry is erased, so a later
        // read of the same file goes to disk again.
        image = ahead->second.get();
        picturesAhead().erase(ahead);
    } else {
        image = readPng(File);
    }
    if (!image.isNull())
        return QPixmap::fromImage(std::move(image));
    return QPixmap(File);
}

void ReadPictureAhead(const QString &File)
{
    // Empty names are ignored, and a file already pending is not started a second time.
    if (!File.isEmpty() && !picturesAhead().count(File))
        picturesAhead().emplace(File, std::async(std::launch::async, readPng, File));
}

THalvexSkin THalvexSkin::Current()
{
    THalvexSkin skin;
    skin.FontName = COMMON_FONT_NAME;
    skin.FontSize = COMMON_FONT_SIZE;
    skin.PopupPath = POPUP_IMAGE_PATH;
    skin.CommonPath = COMMON_IMAGE_PATH;
    skin.MainPath = MAINSKIN_IMAGE_PATH;
    return skin;
}

QString THalvexSkin::GetPath(const QString &FileName) const
{
    // The popup and common folders come first. The main folder is searched last because its path
    // is also the fallback. With no match anywhere and MainPath "skin/", "Bj.png" gives
    // "skin/Bj.png"; LoadbtnImage's isFile check then skips it.
    for (const QString *folder : {&PopupPath, &CommonPath}) {
        QString found = findSkinFile(*folder, FileName);
        if (!found.isEmpty())
            return found;
    }
    QString found = findSkinFile(MainPath, FileName);
    return found.isEmpty() ? MainPath + FileName : found;
}

namespace {

bool usablePointSize(const QString &Text, int *size)
{
    bool ok = false;
    const int value = Text.trimmed().toInt(&ok);
    // Only 1 to 200 is accepted: " 12 " gives 12, while "0", "300" and "abc" are refused.
    if (!ok || value <= 0 || value > 200)
        return false;
    *size = value;
    return true;
}

} // namespace

QFont THalvexSkin::FontOver(QFont Base) const
{
    if (!FontName.isEmpty())
        Base.setFamily(FontName);
    if (int size = 0; usablePointSize(FontSize, &size))
        Base.setPointSize(size);
    return Base;
}

bool THalvexSkin::FontPointSize(int *size) const
{
    // A blank size means no size and is not logged; only non-blank text that cannot be used
    // reaches the warning.
    if (FontSize.trimmed().isEmpty())
        return false;
    if (!usablePointSize(FontSize, size)) {
        halvex::platform::logMessage(halvex::platform::LogLevel::Warning,
                                     "skin font size ignored: \"" + FontSize.toStdString() + "\"");
        return false;
    }
    return true;
}

void THalvexKeepInFront::Activation(TActivation kind, bool isActiveForm, bool isModal)
{
    // Calls for a form that is not the active modal one leave the flag unchanged.
    if (!isActiveForm || !isModal)
        return;
    switch (kind) {
    case Deactivated:
    case ApplicationChanged:
        // Losing activation, in the form or the whole program, arms the timer; regaining it
        // disarms the timer; a click activation leaves it as it was.
        FTimerEnabled = true;
        break;
    case Activated:
        FTimerEnabled = false;
        break;
    case ClickActivated:
        break;
    }
}

bool THalvexKeepInFront::Tick(bool hasActiveWindow, bool activeWindowIsDialog, bool stillActiveForm)
{
    // One-shot: every tick disarms, whatever it decides.
    FTimerEnabled = false;
    // Only in front of this program's own windows: another program that took the focus (no window
    // of this one is active) keeps it, and the window manager keeps a modal window above its owner.
    return hasActiveWindow && !activeWindowIsDialog && stillActiveForm;
}

THalvexCustomForm::THalvexCustomForm(QWidget *AOwner) : QWidget(AOwner, Qt::Window)
{
    setWindowTitle(QStringLiteral("Halvex"));
    resize(582, 357);
    // Child of the form, so the timer goes with it; single-shot with the 100 ms interval.
    FBringFormToTopTimer = new QTimer(this);
    FBringFormToTopTimer->setSingleShot(true);
    FBringFormToTopTimer->setInterval(THalvexKeepInFront::Interval);
    connect(FBringFormToTopTimer, &QTimer::timeout, this, &THalvexCustomForm::BringFormToTopTimerTimer);
}

THalvexCustomForm::~THalvexCustomForm()
{
    // A window freed inside its own modal loop must not leave the loop waiting.
    if (FModalLoop)
        FModalLoop->exit();
}

void THalvexCustomForm::afterConstruction()
{
    // Both the class registry and NewHalvexForm call this, so a second call returns at once.
    if (FAfterConstructionDone)
        return;
    FAfterConstructionDone = true;
    ApplySkin(THalvexSkin::Current());
}

void ApplyHalvexSkin(QWidget *Widget, const THalvexSkin &skin)
{
    int size = 0;
    // Called for its flag and its log; FontOver then applies the same size without logging.
    const bool hasSize = skin.FontPointSize(&size); // logs a size it cannot use
    const bool hasName = !skin.FontName.isEmpty();
    Widget->setFont(skin.FontOver(Widget->font()));

    // findChildren is recursive, so controls nested in panels such as pnlClient are dressed too.
    const QList<QWidget *> children = Widget->findChildren<QWidget *>();
    for (QWidget *child : children) {
        const QString lower = child->objectName().toLower();
        auto *button = dynamic_cast<IHalvexSkinButton *>(child);
        if (button && lower.startsWith(QLatin1String("btn"))) {
            // mid(3) drops "btn" and keeps the rest in its case: "btnOK_2" gives "OK_2", and
            // LoadbtnImage cuts that to "OK".
            THalvexCustomForm::LoadbtnImage(skin, child->objectName().mid(3), button);
        } else if (auto *image = qobject_cast<QLabel *>(child);
                   image && lower.startsWith(QLatin1String("imgskin"))) {
            // mid(7) drops "imgskin" in any case: "imgSkinBj" gives "Bj", looked up as "Bj.png".
            THalvexCustomForm::LoadSkinImage(skin, child->objectName().mid(7), image);
        }
        // Panels, labels, grids, trees and tool bars carry the skin font by name.
        if (hasName && (qobject_cast<QFrame *>(child) || qobject_cast<QToolBar *>(child)))
            applyFont(child, skin.FontName, hasSize, size);
    }
}

IHalvexSkinButton::~IHalvexSkinButton() = default;

void THalvexCustomForm::LoadbtnImage(const THalvexSkin &skin, QString Name, IHalvexSkinButton *Button)
{
    Name = cutAtUnderscore(Name);
    // Up to four state pictures, Name_1.png to Name_4.png; a missing number is skipped and the
    // others still load.
    for (int number = 1; number <= 4; ++number) {
        QString path = skin.GetPath(Name + QStringLiteral("_%1.png").arg(number));
        // GetPath returns the main-folder path even when the file is absent, hence this check.
        if (!QFileInfo(path).isFile())
            continue;
        const QPixmap picture = ReadPicture(path);
        if (!picture.isNull())
            Button->LoadSkinPicture(number, picture);
    }
}

QString THalvexCustomForm::SkinImagePath(const THalvexSkin &skin, QString Name)
{
    Name = cutAtUnderscore(Name) + QStringLiteral(".png");
    // Skinned pictures come from the common folder, else the main one; never the popup folder.
    const QString path = findSkinFile(skin.CommonPath, Name);
    return path.isEmpty() ? findSkinFile(skin.MainPath, Name) : path;
}

void THalvexCustomForm::LoadSkinImage(const THalvexSkin &skin, QString Name, QLabel *Image)
{
    const QString path = SkinImagePath(skin, Name);
    if (path.isEmpty())
        return;
    const QPixmap picture = ReadPicture(path);
    if (!picture.isNull())
        Image->setPixmap(picture);
}

THalvexCustomForm *THalvexCustomForm::CreateInstance(THalvexCustomForm *&Form, const QString &ClassName,
                                                     const QMetaObject &Caller)
{
    // Reset first, so the caller never holds a stale pointer when the call throws.
    Form = nullptr;
    if (!ClassName.trimmed().isEmpty())
        Form = CreateHalvexObjectAs<THalvexCustomForm>(ClassName.trimmed());
    // A blank ClassName, or one that yields no form, falls back to Caller's own class.
    if (!Form) {
        const QString own = QString::fromLatin1(Caller.className());
        if (!HalvexClasses().IsRegistered(own))
            throw EHalvexError(QStringLiteral("Class %1 not found").arg(own));
        Form = CreateHalvexObjectAs<THalvexCustomForm>(own);
    }
    // Last fallback when creation by name still gave nothing.
    if (!Form)
        Form = NewHalvexForm<THalvexCustomForm>();
    return Form;
}

void THalvexCustomForm::SetModule(THalvexModule *AModule)
{
    Module = AModule;
}

int THalvexCustomForm::ShowModal()
{
    // A second entry or an already shown window is refused with EHalvexError.
    if (FModalLoop || isVisible())
        throw EHalvexError(QStringLiteral("Cannot make a visible window modal"));
    FModalResult = mrNone;
    FFreeAfterModal = false;
    setWindowModality(Qt::ApplicationModal);
    // Detects the window being deleted during the loop; its members may not be touched then, so
    // mrCancel is returned at once.
    QPointer<THalvexCustomForm> self(this);
    QEventLoop loop;
    // Points at a stack object; the other members test it to know the window is modal, and it is
    // cleared before returning.
    FModalLoop = &loop;
    QMetaObject::Connection appState =
        connect(qApp, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState) { KeepInFront(THalvexKeepInFront::ApplicationChanged); });
    show();
    raise();
    activateWindow();
    // A result set, or the window hidden, during show or activation skips the loop altogether.
    if (FModalResult == mrNone && isVisible())
        loop.exec(QEventLoop::DialogExec);
    if (!self)
        return mrCancel;
    disconnect(appState);
    FModalLoop = nullptr;
    FBringFormToTopTimer->stop();
    hide();
    setWindowModality(Qt::NonModal);
    const int result = FModalResult;
    // A close action of caFree is deferred to here so that the window is not deleted while this
    // call still uses it.
    if (FFreeAfterModal)
        Release();
    return result;
}

void THalvexCustomForm::SetModalResult(int result)
{
    FModalResult = result;
    // Outside a modal loop, or with mrNone, the result is only stored.
    if (FModalLoop && result != mrNone) {
        if (CloseModal())
            FModalLoop->exit();
        else
            FModalResult = mrNone;
    }
}

bool THalvexCustomForm::CloseModal()
{
    TCloseAction action = caNone;
    if (CloseQuery()) {
        // Hiding is the default once the query allows it. DoClose may change the action; any
        // action except caNone ends the loop, and ShowModal then hides the window.
        action = caHide;
        DoClose(action);
    }
    if (action == caNone)
        return false;
    if (action == caFree)
        FFreeAfterModal = true;
    return true;
}

void THalvexCustomForm::Close()
{
    // A modal window closes through SetModalResult, so the query and the action run in CloseModal.
    if (FModalLoop) {
        SetModalResult(mrCancel);
        return;
    }
    if (!CloseQuery())
        return;
    TCloseAction action = caHide;
    DoClose(action);
    switch (action) {
    case caNone:
        break;
    case caHide:
        hide();
        break;
    case caMinimize:
        showMinimized();
        break;
    case caFree:
        hide();
        Release();
        break;
    }
}

void THalvexCustomForm::closeEvent(QCloseEvent *event)
{
    // Closing goes through Close() so that query and action apply; Qt only learns the outcome.
    event->ignore();
    if (event->spontaneous() || FModalLoop || isVisible())
        HalvexGuard(this, [this] { Close(); });
}

void THalvexCustomForm::SetButtonModalResult(QAbstractButton *button, int result)
{
    connect(button, &QAbstractButton::clicked, this,
            [this, result] { HalvexGuard(this, [&] { SetModalResult(result); }); });
}

void THalvexCustomForm::keyPressEvent(QKeyEvent *event)
{
    QAbstractButton *target = nullptr;
    // Esc counts only without modifiers; Enter counts with any.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
        target = FCancelButton;
    else if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter))
        target = FDefaultButton;
    // A hidden or disabled button is skipped, and the key goes on to QWidget's handling.
    if (target && target->isVisible() && target->isEnabled()) {
        target->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

THalvexCustomForm *THalvexCustomForm::ActiveForm()
{
    return g_activeForm.data();
}

void THalvexCustomForm::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow()) {
            // Set on activation only, never cleared on deactivation, so ActiveForm keeps the last
            // activated form even while another program has the focus.
            g_activeForm = this;
            KeepInFront(THalvexKeepInFront::Activated);
        } else {
            KeepInFront(THalvexKeepInFront::Deactivated);
        }
    }
    QWidget::changeEvent(event);
}

void THalvexCustomForm::KeepInFront(THalvexKeepInFront::TActivation kind)
{
    // The timer follows the flag after each change: started when armed, stopped when not.
    FKeepInFront.Activation(kind, ActiveForm() == this, IsModal());
    if (FKeepInFront.TimerEnabled())
        FBringFormToTopTimer->start();
    else
        FBringFormToTopTimer->stop();
}

void THalvexCustomForm::BringFormToTopTimerTimer()
{
    QWidget *active = QApplication::activeWindow();
    // For example, a message box taking the focus makes Tick false and the form stays behind;
    // another form of the program taking the focus makes it true and the form comes back.
    if (FKeepInFront.Tick(active != nullptr, isDialogWindow(active), ActiveForm() == this)) {
        raise();
        activateWindow();
    }
}

void THalvexCustomForm::showEvent(QShowEvent *event)
{
    // Centred on the screen the first time it shows, as the windows were designed.
    if (!FPositioned && isWindow()) {
        FPositioned = true;
        if (QScreen *screen =
                (parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen())) {
            QRect area = screen->availableGeometry();
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
    }
    QWidget::showEvent(event);
}

void THalvexCustomForm::hideEvent(QHideEvent *event)
{
    // Hidden from outside while modal: the loop ends as if the window had been cancelled.
    if (FModalLoop && !event->spontaneous() && FModalResult == mrNone) {
        FModalResult = mrCancel;
        FModalLoop->exit();
    }
    QWidget::hideEvent(event);
}
