#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/dm/dmModule.h"
#include "framework/core/unit/system/unitHalvexList.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class THalvexModule;
class THalvexCategory;
class THalvexModuleHelper;
class THalvexDataSet;

// The module type of a link the user added (an address, a document or a program of the user's).
inline constexpr int kUserLinkModuleType = 3;

// Which main-window layout an item lives in.
enum TModuelAndCatPos
{
    psMForm,
    psSForm,
    psNonInit,
    psBoth
};

// What closing a module's frame does.
enum TModuleCloseAction
{
    mcaNone,
    mcaHide,
    mcaClose,
    mcaFree
};

// What a setter of a module or category changed.
enum class TCatalogueChange
{
    Active,
    Enabled,
    Visible,
    DisplayName,
    Added,
    Deleted
};

// The main window keeps its navigation items, menu and tool-bar buttons and tab sheets in step
// with the catalogue through this interface; the catalogue itself holds no widgets of its own.
// The states to show are the objects' decisions (NavItemVisible, ButtonsShown, ...).
class HALVEX_CORE_EXPORT IHalvexCatalogueObserver
{
public:
    virtual ~IHalvexCatalogueObserver();
    virtual void ModuleChanged(THalvexModule &Module, TCatalogueChange Change) = 0;
    virtual void CategoryChanged(THalvexCategory &Category, TCatalogueChange Change) = 0;
};

// A window that shows a module (a pop-up form) and is told which one; the form base of the window
// layer implements it, so the catalogue hands a form its module without knowing the form classes.
class HALVEX_CORE_EXPORT IHalvexModuleWindow
{
public:
    virtual ~IHalvexModuleWindow();
    virtual void SetModule(THalvexModule *AModule) = 0;
};

// Aligned to a cache line: a filter pass over a large catalogue then reads one line of most modules.
class HALVEX_CORE_EXPORT THalvexModule
{
    // What a refresh reads of every module comes first and together (the filter pass, the main
    // window's items, the start-up choice): the first 64 bytes hold what a pass that flips the
    // modules' visibility reads.
    alignas(64) bool FActive = false;
    bool FEnabled = false;
    bool FVisible = false;

public:
    // What the main window last showed of the module (its own encoding; 0: nothing yet).
    quint8 ShownState = 0;
    TModuelAndCatPos Position = psNonInit;
    int ArrayIndex = -1;
    int StartupIndex = 0;

private:
    THalvexModuleHelper *FHelper = nullptr; // the catalogue that notifies for it

public:
    QString VisibleFilter;
    // Items of the main window (opaque to the catalogue).
    QPointer<QObject> ToolBarItem;
    QString EnabledFilter;
    QPointer<QObject> MenuItem;
    QPointer<QObject> BarItem;
    QString ModuleName;

    THalvexModule();
    ~THalvexModule();

    bool Active() const { return FActive; }
    void SetActive(bool Value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value);
    const QString &DisplayName() const { return FDisplayName; }
    void SetDisplayName(const QString &Value);

    // The navigation item is shown exactly when the module is visible and active; the menu and
    // tool-bar buttons are shown always then, else never. All three follow Enabled.
    bool NavItemVisible() const { return FVisible && FActive; }
    bool ButtonsShown() const { return FVisible && FActive; }

    // The Index-th (from 0) comma-separated item of ExtProps; empty when there are fewer.
    QString GetExtProp(int Index) const;

    QString Category;
    bool deleted = false;
    QString Description;
    int FormTypeID = 0;
    QString URL; // macro-expanded for a loaded module
    int ModuleType = 0;
    QString ExtProps;
    QString BizCategory;
    int Index = 0;
    int ImageIndex = 0;
    int ImageIndex2 = -1;
    int ToolBarIndex = 0;
    QString Group;
    int ActionType = 0;
    QString ActionName;
    QString FrameClassName;
    bool FrameCanShare = false;
    qint64 Version = 0;
    bool Dynamic = false;

    int ModuleID = 0;
    int DataID = 0;
    int UIPageID = 0;
    QPointer<QWidget> Frame;
    QPointer<QWidget> Form;
    QPointer<QObject> DirectTabsheet;
    bool UseLargeImage = false;

    // The URL as the row stores it (macros unexpanded) and its expansion when loaded: a module
    // whose URL was not changed writes the stored text back.
    QString StoredURL;
    QString LoadedURL;

private:
    friend class THalvexModuleHelper;
    void notify(TCatalogueChange Change);

    QString FDisplayName;
};

class HALVEX_CORE_EXPORT THalvexCategory
{
public:
    THalvexCategory();
    ~THalvexCategory();

    bool Active() const { return FActive; }
    void SetActive(bool Value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value);

    // The tab of DirectTabsheet is shown exactly when visible and active (after Active changes)
    // or when visible (after Visible changes); the navigation group follows the last of the two
    // set; the group is expandable when enabled; the menu sub-item is shown when visible.
    bool TabVisible() const { return FTabVisible; }
    bool GroupVisible() const { return FGroupVisible; }
    bool GroupExpandable() const { return FEnabled; }
    bool MenuItemShown() const { return FVisible; }
    bool MenuItemEnabled() const { return FMenuEnabled; }

    QString Category;
    QString DisplayName; // the Label column
    QString Description;
    bool deleted = false;
    QString Parent;
    int Level = 0;
    int CatType = 0;
    int Index = 0;
    int ImageIndex = 0;
    int ImageIndex2 = 0;
    int MenuIndex = 0;
    int MenuLevel = 0;
    QString MenuCaption;
    int DesktopMenuIndex = -1;
    QString VisibleFilter;
    QString EnabledFilter;
    qint64 Version = 0;
    bool Dynamic = false;
    bool Expanded = true;

    int PageIndex = 0;
    QPointer<QObject> NavBar;
    QPointer<QObject> BarGroup;
    QPointer<QObject> MenuGroup;
    QPointer<QObject> DirectTabsheet;
    THalvexModule *Module = nullptr;
    TModuelAndCatPos Position = psNonInit;
    int ArrayIndex = -1;

private:
    friend class THalvexModuleHelper;
    void notify(TCatalogueChange Change);

    bool FActive = false;
    bool FEnabled = false;
    bool FVisible = false;
    bool FTabVisible = false;
    bool FGroupVisible = false;
    bool FMenuEnabled = false;
    THalvexModuleHelper *FHelper = nullptr;
};

// How a web module logs in by itself (rows of the optional table ModuleProps).
class HALVEX_CORE_EXPORT TModuleProps : public THalvexObject
{
public:
    QString Modulename, needLogin, AutoLogin, LoginURL, checkURL, YZmMark, LoginInterface, YZmURL,
        LoginParamList, YzmPicFlagStr, YzmPicPath, YzmErrorFlag, ResultUrl, DownloadUrl, SendFileUrl;
    // Sets the property a ModuleProps row names (names as the rows spell them); false for others.
    bool SetByRowName(const QString &Name, const QString &Value);
};

// A module's linked login (a row of ModuleAccount).
class HALVEX_CORE_EXPORT TModuleAccount
{
public:
    QString Modulename, LinkUser, linkType, Description, LoginUser, LoginPassword, SavePassword;
};

// The argument of the module-activation callbacks of the frames.
class HALVEX_CORE_EXPORT TActiveModuleEventContext
{
public:
    std::function<bool(TActiveModuleEventContext *)> ActiveModuleEvent;
    QString ModuleName;
    QString ModuleDisplayName;
    bool IsBackground = false;
    int ModuleIndex = -1;
};

// The module catalogue: the rows of Module and Category, loaded once. Main thread only.
class HALVEX_CORE_EXPORT THalvexModuleHelper
{
public:
    THalvexModuleHelper();
    ~THalvexModuleHelper();
    THalvexModuleHelper(const THalvexModuleHelper &) = delete;
    THalvexModuleHelper &operator=(const THalvexModuleHelper &) = delete;

    // Loads the catalogue the first time; later calls do nothing. Database errors propagate.
    void Init();
    bool IsInit() const { return FIsInit; }

    // FromDB: a new module of the first row named exactly Name, which the caller frees (or
    // ReadModuleByName); otherwise the loaded one (names compare without case). nullptr when none.
    THalvexModule *GetModuleByName(const QString &Name, bool FromDB = false);
    std::unique_ptr<THalvexModule> ReadModuleByName(const QString &Name);
    THalvexCategory *GetCategoryByName(const QString &Name, bool FromDB = false);
    std::unique_ptr<THalvexCategory> ReadCategoryByName(const QString &Name);
    int GetModuleIndexByFTID(int FormTypeID) const;
    int QueryMIDByDataID(int DataID) const;

    // A new frame of the module's FrameClassName (nullptr when empty or not registered), entered
    // in the shared frames when FrameCanShare; the module's own Frame when it has one.
    QWidget *GetFrameForModule(int Index);
    QWidget *GetFrameForModule(THalvexModule *Module);
    void RegisterModuleFrame(const QString &ClassName, QWidget *Frame);
    QWidget *GetModuleFrame(const QString &ClassName) const;
    // The module's pop-up form, made once by class name into Form.
    QWidget *GetPopUpForm(int Index, QWidget *Owner = nullptr);

    // Adds a row with the next id (1000, or the largest + 1) and, unless NotInList, the module
    // to the catalogue (which then owns it). Returns the module. Database errors propagate and
    // leave the module with its caller.
    THalvexModule *AddNewModule(THalvexModule *Module, bool NotInList = false);
    THalvexModule *AddNewModule(std::unique_ptr<THalvexModule> Module, bool NotInList = false);
    void UpdateModule(THalvexModule *Module);
    bool DeleteModule(const QString &Name);
    // Deletes the row of this loaded module (by its ID) and hides it; false when that failed.
    bool DeleteModule(THalvexModule &Module);
    THalvexCategory *AddNewCategory(std::unique_ptr<THalvexCategory> Category, bool NotInList = false);
    void UpdateCategory(THalvexCategory *Category);
    bool DeleteCategory(const QString &Name);
    void SaveModuleActive(int Index, bool Active);
    void SaveCategoryActive(int Index, bool Active);

    THalvexCategory *GetShortCutCategory(const QString &Parent) const;
    int GetModuleImageIndex() const;
    int GetCategoryImageIndex() const;
    bool IsModuleAvailable(const QString &Name);

    // Copies between objects and a row: read from the current row of a data set, written into the
    // row a write puts into the table (optional columns only when the table has them; a module's
    // ImageIndex2 is not written).
    static void DataSetToModule(const THalvexDataSet &DataSet, THalvexModule &Module);
    static void ModuleToDataSet(TModuleDM::TTableRow &DataSet, const THalvexModule &Module);
    static void DataSetToCategory(const THalvexDataSet &DataSet, THalvexCategory &Category);
    static void CategoryToDataSet(TModuleDM::TTableRow &DataSet, const THalvexCategory &Category);
    // A ModuleProps row of the module: ModuleID, Name (its ModuleName), Value (its ExtProps),
    // Description, and the ModuleName column that keys the table's rows.
    static void ModulePropsToDataSet(TModuleDM::TTableRow &DataSet, const THalvexModule &Module);
    // Appends that row to ModuleProps. Database errors propagate (also without the table).
    void AddNewModuleProps(const THalvexModule &Module);
    std::unique_ptr<THalvexList> getEExtModuleProps();

    void SetObserver(IHalvexCatalogueObserver *Observer) { FObserver = Observer; }
    IHalvexCatalogueObserver *Observer() const { return FObserver; }

    std::vector<std::unique_ptr<THalvexModule>> Modules;
    int StartupModule = -1;
    std::vector<std::unique_ptr<THalvexCategory>> Categories;
    // Lower-case name -> loaded object (not owning).
    QHash<QString, THalvexModule *> ModuleList;
    QHash<QString, THalvexCategory *> CategoryList;
    std::unique_ptr<THalvexList> ExtModuleProps; // null without the ModuleProps table

private:
    void adopt(THalvexModule &Module);
    void adopt(THalvexCategory &Category);
    void writeNewModule(THalvexModule &Module);

    bool FIsInit = false;
    QHash<QString, QPointer<QWidget>> FModuleFrameList;
    IHalvexCatalogueObserver *FObserver = nullptr;
};

extern HALVEX_CORE_EXPORT THalvexModuleHelper *HalvexModuleHelper;

// The first ";"-separated item of ExtProps as a number (a module's ImageIndex2); -1 when ExtProps
// is blank or that item is not a number.
HALVEX_CORE_EXPORT int ImageIndex2OfExtProps(const QString &ExtProps);
