/*
 * Stands in for the browser package until it is opened. Each class of kBrowserClasses is
 * registered under its base meta-object with a factory that opens the package, and the stub
 * becomes the browser hook, forwarding every call to the hook the package sets. Both paths call
 * LoadPackage first and raise EPackageError when the registration or hook found afterwards is
 * still the stub's own. The Installed flag makes repeated installs and removals do nothing.
 */
#include "framework/core/ui/unitBrowserPackageStub.h"

#include "framework/core/ui/formHalvexCustom.h"
#include "framework/core/ui/frameHalvexCustom.h"
#include "framework/core/unit/app/unitBrowserHook.h"
#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/app/unitHalvexPackage.h"

namespace {

const QString kBrowserPackage = QStringLiteral("halvex_web.bpl");

struct TBrowserClass
{
    const char *Name;
    const QMetaObject *Base; // what the class is known to be before the package is open
    THalvexActiveModuleEvent OnActiveModuleEvent;
};

// Only the frame entry carries an active-module event; the two form entries register with none.
const TBrowserClass kBrowserClasses[] = {
    {"THalvexBrowserFrame", &THalvexCustomFrame::staticMetaObject, &THalvexCustomFrame::OnActiveMouduleEvent},
    {"THalvexBrowserForm", &THalvexCustomForm::staticMetaObject, {}},
    {"THalvexPopNoticeForm", &THalvexCustomForm::staticMetaObject, {}},
};

// Raised after LoadPackage returned, when the package left the stub's class entry or hook in
// place.
[[noreturn]] void packageDidNotTakeOver(const QString &What)
{
    throw EPackageError(QStringLiteral("The browser package %1 did not register %2")
                            .arg(PackageFilePath(kBrowserPackage), What));
}

// The package's own factory for the class: the registry's CreateObject runs the second construction
// step once, on what the factory returns.
QObject *createFromPackage(const TBrowserClass &Class, QWidget *Parent)
{
    LoadPackage(kBrowserPackage);
    const QString name = QString::fromLatin1(Class.Name);
    const auto info = HalvexClasses().FindClass(name);
    // An entry still holding the stub's base meta-object is the stub's own registration, whose
    // factory would call this function again; failing here stops that loop.
    if (!info || info->MetaObject == Class.Base)
        packageDidNotTakeOver(name);
    return info->Factory(Parent);
}

class TBrowserPackageStub : public IHalvexBrowserHook
{
public:
    QWidget *CreateBrowserFrame(QWidget *parent) override { return loaded().CreateBrowserFrame(parent); }
    void ShowURL(const QString &url, bool modal, const QString &caption, int width, int height) override
    {
        loaded().ShowURL(url, modal, caption, width, height);
    }
    void ShowNotificationContent(const QString &url) override { loaded().ShowNotificationContent(url); }
    IHalvexBrowserColumn *CreateBrowserColumn(QWidget *parent) override
    {
        return loaded().CreateBrowserColumn(parent);
    }

private:
    IHalvexBrowserHook &loaded()
    {
        LoadPackage(kBrowserPackage);
        IHalvexBrowserHook *hook = BrowserHook();
        // A hook equal to this stub would forward each call back into loaded() without end.
        if (!hook || hook == this)
            packageDidNotTakeOver(QStringLiteral("its browser hook"));
        return *hook;
    }
};

TBrowserPackageStub BrowserPackageStub;
IHalvexBrowserHook *PreviousHook = nullptr;
bool Installed = false;

} // namespace

void InstallBrowserPackageStub()
{
    if (Installed)
        return;
    // The lambda captures c by reference, which is sound because c is an element of the constant
    // array and lives as long as the program.
    for (const TBrowserClass &c : kBrowserClasses)
        HalvexClasses().RegisterClass(
            QString::fromLatin1(c.Name), [&c](QWidget *parent) { return createFromPackage(c, parent); },
            c.Base, c.OnActiveModuleEvent);
    // The hook found before installing is kept so that removal can restore it.
    PreviousHook = SetBrowserHook(&BrowserPackageStub);
    Installed = true;
}

void RemoveBrowserPackageStub()
{
    if (!Installed)
        return;
    Installed = false;
    // A hook set by someone else since installing is left in place; only the stub's own is
    // replaced by the previous one.
    if (BrowserHook() == &BrowserPackageStub)
        SetBrowserHook(PreviousHook);
    for (const TBrowserClass &c : kBrowserClasses)
        HalvexClasses().UnregisterClass(QString::fromLatin1(c.Name));
}
