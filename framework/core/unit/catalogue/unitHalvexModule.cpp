/*
 * Builds the in-memory catalogue of modules and categories from the module data module and writes
 * changes back to it. Column tables say how each table column is read into an object and written
 * from it. RowReader resolves fields once per data set and fills objects row by row, and writeRow
 * fills a table row for inserts and updates. Init fills Modules and Categories, which own the
 * objects, plus lower-cased name maps where the first object of a name wins. adopt ties each
 * object to the helper, so its setters can report to the observer.
 */
#include "framework/core/unit/catalogue/unitHalvexModule.h"

#include "framework/core/dm/dmModule.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/catalogue/unitModuleWidgetFactory.h"
#include "framework/core/unit/data/unitHalvexDataSet.h"
#include "framework/core/unit/system/unitSystem.h"
#include "platform/HookHolder.h"

#include <QCoreApplication>
#include <QThread>
#include <string>

THalvexModuleHelper *HalvexModuleHelper = nullptr;

IHalvexCatalogueObserver::~IHalvexCatalogueObserver() = default;

namespace {

// One row of a column table: how a column is read into an object and written from it.
template <class T> struct Column
{
    const char *Name;
    bool Optional; // read and written only when the table has it
    std::function<void(T &, const TField &)> Read;
    std::function<QVariant(const T &)> Write;
    // This member is set only by textColumn. RowReader then reads the column through its
    // per-column LastText cache instead of calling Read, while writeRow still uses Write.
    QString T::*Text = nullptr; // a plain text member, which RowReader fills itself
};

template <class T> Column<T> textColumn(const char *name, QString T::*member, bool optional = false)
{
    return {name, optional, [member](T &o, const TField &f) { o.*member = f.AsString(); },
            [member](const T &o) { return QVariant(o.*member); }, member};
}

template <class T> Column<T> intColumn(const char *name, int T::*member, bool optional = false)
{
    return {name, optional, [member](T &o, const TField &f) { o.*member = f.AsInteger(); },
            [member](const T &o) { return QVariant(o.*member); }};
}

template <class T> Column<T> boolColumn(const char *name, bool T::*member, bool optional = false)
{
    return {name, optional, [member](T &o, const TField &f) { o.*member = f.AsBoolean(); },
            [member](const T &o) { return QVariant(o.*member); }};
}

// Versions are 64 bits wide, as the package versions are (the column is SQLite's 64-bit INTEGER).
template <class T> Column<T> versionColumn(qint64 T::*member)
{
    // This column is always required. It is read with AsLargeInt, so values beyond the int range
    // survive.
    return {"Version", false, [member](T &o, const TField &f) { o.*member = f.AsLargeInt(); },
            [member](const T &o) { return QVariant(o.*member); }};
}

const std::vector<Column<THalvexModule>> &moduleColumns()
{
    using M = THalvexModule;
    // ID, DisplayName, URL and Active have their own lambdas. ID fills ModuleID, while DisplayName
    // and Active go through the setters, which notify the observer once the module has a helper.
    static const std::vector<Column<M>> columns = {
        {"ID", false, [](M &m, const TField &f) { m.ModuleID = f.AsInteger(); },
         [](const M &m) { return QVariant(m.ModuleID); }},
        textColumn("Category", &M::Category),
        textColumn("ModuleName", &M::ModuleName),
        {"DisplayName", false, [](M &m, const TField &f) { m.SetDisplayName(f.AsString()); },
         [](const M &m) { return QVariant(m.DisplayName()); }},
        textColumn("Description", &M::Description),
        intColumn("FormTypeID", &M::FormTypeID),
        {"URL", false,
         [](M &m, const TField &f) {
             // Reading sets all three URL fields equal. Init may then expand macros into URL and
             // reset LoadedURL, which leaves StoredURL holding the raw stored text.
             m.URL = f.AsString();
             m.StoredURL = m.URL;
             m.LoadedURL = m.URL;
         },
         // A URL nobody changed goes back as stored, with its macros.
         [](const M &m) { return QVariant(m.URL == m.LoadedURL ? m.StoredURL : m.URL); }},
        {"Active", false, [](M &m, const TField &f) { m.SetActive(f.AsBoolean()); },
         [](const M &m) { return QVariant(m.Active()); }},
        intColumn("StartupIndex", &M::StartupIndex),
        intColumn("ModuleType", &M::ModuleType),
        textColumn("ExtProps", &M::ExtProps),
        textColumn("BizCategory", &M::BizCategory),
        intColumn("Index", &M::Index),
        intColumn("ImageIndex", &M::ImageIndex),
        intColumn("ToolBarIndex", &M::ToolBarIndex),
        textColumn("Group", &M::Group),
        textColumn("VisibleFilter", &M::VisibleFilter),
        textColumn("EnabledFilter", &M::EnabledFilter),
        intColumn("ActionType", &M::ActionType),
        textColumn("ActionName", &M::ActionName),
        boolColumn("FrameCanShare", &M::FrameCanShare),
        textColumn("FrameClassName", &M::FrameClassName),
        versionColumn(&M::Version),
        boolColumn("Dynamic", &M::Dynamic, true),
    };
    return columns;
}

const std::vector<Column<THalvexCategory>> &categoryColumns()
{
    using C = THalvexCategory;
    // Label fills DisplayName. The last three columns are optional, and readCategory gives them
    // their defaults before each read.
    static const std::vector<Column<C>> columns = {
        textColumn("Category", &C::Category),
        intColumn("CatType", &C::CatType),
        intColumn("Level", &C::Level),
        intColumn("Index", &C::Index),
        textColumn("Parent", &C::Parent),
        textColumn("Label", &C::DisplayName),
        textColumn("Description", &C::Description),
        intColumn("ImageIndex", &C::ImageIndex),
        intColumn("ImageIndex2", &C::ImageIndex2),
        intColumn("MenuIndex", &C::MenuIndex),
        intColumn("MenuLevel", &C::MenuLevel),
        textColumn("MenuCaption", &C::MenuCaption),
        textColumn("VisibleFilter", &C::VisibleFilter),
        textColumn("EnabledFilter", &C::EnabledFilter),
        versionColumn(&C::Version),
        {"Active", false, [](C &c, const TField &f) { c.SetActive(f.AsBoolean()); },
         [](const C &c) { return QVariant(c.Active()); }},
        intColumn("DesktopMenuIndex", &C::DesktopMenuIndex, true),
        boolColumn("Dynamic", &C::Dynamic, true),
        boolColumn("Expanded", &C::Expanded, true),
    };
    return columns;
}

// The fields of a data set that a column table reads, looked up once per data set.
template <class T> class RowReader
{
public:
    // A missing required column raises here, once per data set rather than once per row. A missing
    // optional column is kept as a null field that read skips, so the object keeps the value it
    // held before reading. The reader holds a reference to columns, which the static tables
    // outlive.
    RowReader(const THalvexDataSet &set, const std::vector<Column<T>> &columns) : m_columns(columns)
    {
        for (const Column<T> &c : columns) {
            const TField *field = set.FindField(QString::fromLatin1(c.Name));
            if (!field && !c.Optional)
                set.FieldByName(QString::fromLatin1(c.Name)); // raises the missing-field error
            m_fields.push_back(field);
        }
    }
    void read(T &object)
    {
        // m_fields lines up with m_columns by index, because both are built in the same loop.
        for (size_t i = 0; i < m_columns.size(); ++i) {
            if (!m_fields[i])
                continue;
            if (m_columns[i].Text)
                object.*m_columns[i].Text = m_texts[i].read(*m_fields[i]);
            else
                m_columns[i].Read(object, *m_fields[i]);
        }
    }

private:
    // A text column's last string: rows that repeat a text (the category, the frame class) share one
    // string instead of each making its own.
    struct LastText
    {
        QString Value;
        std::string Bytes; // a copy: a forward pass reuses the engine's buffer on the next row
        bool Held = false;
        // When the field exposes its raw bytes, they are compared with the previous row's bytes,
        // and on a match the previous QString is returned without decoding. Example: category
        // texts "A", "A", "B" on three rows decode "A" once and "B" once. Without raw bytes the
        // text is decoded on every call.
        QString read(const TField &field)
        {
            std::string_view bytes;
            if (!field.TextBytes(&bytes))
                return field.AsString();
            if (!Held || bytes != Bytes) {
                Value = field.AsString();
                Bytes.assign(bytes);
                Held = true;
            }
            return Value;
        }
    };

    const std::vector<Column<T>> &m_columns;
    std::vector<const TField *> m_fields;
    // The size comes from m_columns, which is declared earlier and is therefore already bound when
    // this initializer runs.
    std::vector<LastText> m_texts = std::vector<LastText>(m_columns.size());
};

template <class T>
void writeRow(TModuleDM::TTableRow &row, const T &object, const std::vector<Column<T>> &columns)
{
    for (const Column<T> &c : columns) {
        const QString name = QString::fromLatin1(c.Name);
        // Required columns are always set, while an optional one is set only when the row has it,
        // so a table without Dynamic or Expanded still accepts the row.
        if (c.Optional && !row.HasColumn(name))
            continue;
        row.SetValue(name, c.Write(object));
    }
}

TModuleDM &moduleDM()
{
    static TModuleDM standalone; // the data module holds no state: tools may run without start-up
    return ModuleDM ? *ModuleDM : standalone;
}

QString nameKey(const QString &name)
{
    // Lower-casing makes the name maps case-insensitive: "Sales" and "SALES" share one slot.
    return name.toLower();
}

} // namespace

int ImageIndex2OfExtProps(const QString &ExtProps)
{
    // The first ";" item, read in place: this runs for every module loaded.
    const QStringView props(ExtProps);
    // Trimming is applied both to the whole text and to the first item. Examples: "12;x" gives 12,
    // " 7 " gives 7, and "x;12" and "" both give -1.
    if (props.trimmed().isEmpty())
        return -1;
    const qsizetype end = props.indexOf(u';');
    bool ok = false;
    const int value = (end < 0 ? props : props.left(end)).trimmed().toInt(&ok);
    return ok ? value : -1;
}

THalvexModule::THalvexModule() = default;
THalvexModule::~THalvexModule() = default;

void THalvexModule::notify(TCatalogueChange Change)
{
    // Without a helper or an observer, the change is dropped.
    if (FHelper && FHelper->Observer())
        FHelper->Observer()->ModuleChanged(*this, Change);
}

void THalvexModule::SetActive(bool Value)
{
    FActive = Value;
    notify(TCatalogueChange::Active);
}

void THalvexModule::SetEnabled(bool Value)
{
    FEnabled = Value;
    notify(TCatalogueChange::Enabled);
}

void THalvexModule::SetVisible(bool Value)
{
    FVisible = Value;
    notify(TCatalogueChange::Visible);
}

void THalvexModule::SetDisplayName(const QString &Value)
{
    // Only a real change notifies. The other setters notify on every call, including one with the
    // same value.
    if (Value == FDisplayName)
        return;
    FDisplayName = Value;
    notify(TCatalogueChange::DisplayName);
}

QString THalvexModule::GetExtProp(int Index) const
{
    // Items are split on ",", unlike ImageIndex2OfExtProps, which reads up to ";". An index out of
    // range, negative included, gives an empty string: for "a,b", index 1 is "b" and index 2 is
    // "".
    const QStringList items = SplitString(ExtProps, QStringLiteral(","));
    return Index >= 0 && Index < items.size() ? items.at(Index) : QString();
}

THalvexCategory::THalvexCategory() = default;
THalvexCategory::~THalvexCategory() = default;

void THalvexCategory::notify(TCatalogueChange Change)
{
    if (FHelper && FHelper->Observer())
        FHelper->Observer()->CategoryChanged(*this, Change);
}

void THalvexCategory::SetActive(bool Value)
{
    FActive = Value;
    // Group visibility follows Active alone, while tab visibility needs both flags: with FVisible
    // false, SetActive(true) leaves FTabVisible false.
    FGroupVisible = Value;
    FTabVisible = FVisible && FActive;
    notify(TCatalogueChange::Active);
}

void THalvexCategory::SetVisible(bool Value)
{
    FVisible = Value;
    // Both derived flags are set directly, without consulting FActive, so SetVisible(true) after
    // SetActive(false) shows the tab again.
    FGroupVisible = Value;
    FTabVisible = Value;
    notify(TCatalogueChange::Visible);
}

void THalvexCategory::SetEnabled(bool Value)
{
    FEnabled = Value;
    // Enabling also enables the menu, while disabling leaves FMenuEnabled as it was.
    if (Value)
        FMenuEnabled = true;
    notify(TCatalogueChange::Enabled);
}

bool TModuleProps::SetByRowName(const QString &Name, const QString &Value)
{
    struct Row
    {
        const char *name;
        QString TModuleProps::*member;
    };
    static const Row rows[] = {
        {"needLogin", &TModuleProps::needLogin},
        {"AutoLogin", &TModuleProps::AutoLogin},
        {"LoginURL", &TModuleProps::LoginURL},
        {"checkURL", &TModuleProps::checkURL},
        {"YZMMark", &TModuleProps::YZmMark},
        {"LoginInterface", &TModuleProps::LoginInterface},
        {"YzmURL", &TModuleProps::YZmURL},
        {"LoginParamList", &TModuleProps::LoginParamList},
        {"YzmPicFlagStr", &TModuleProps::YzmPicFlagStr},
        {"YzmPicPath", &TModuleProps::YzmPicPath},
        {"YzmErrorFlag", &TModuleProps::YzmErrorFlag},
        {"ResultUrl", &TModuleProps::ResultUrl},
        {"DownloadUrl", &TModuleProps::DownloadUrl},
        {"SendFileUrl", &TModuleProps::SendFileUrl},
    };
    // Names are matched case-sensitively against the table, and an unknown name changes nothing
    // and returns false. A repeated name overwrites the earlier value.
    for (const Row &row : rows) {
        if (Name == QLatin1String(row.name)) {
            this->*row.member = Value;
            return true;
        }
    }
    return false;
}

THalvexModuleHelper::THalvexModuleHelper() = default;

THalvexModuleHelper::~THalvexModuleHelper()
{
    // Pop-up forms belong to the application; they go with the catalogue at the end.
    for (const auto &module : Modules) {
        // Only module forms that are still set are deleted. Frames are not deleted here.
        if (module->Form)
            delete module->Form.data();
    }
}

void THalvexModuleHelper::adopt(THalvexModule &Module)
{
    Module.FHelper = this;
}

void THalvexModuleHelper::adopt(THalvexCategory &Category)
{
    Category.FHelper = this;
}

namespace {

void readModule(RowReader<THalvexModule> &reader, THalvexModule &Module)
{
    // Dynamic is reset because its column is optional and read skips it when absent. ImageIndex2
    // is derived only after ExtProps has been read, and it overwrites any earlier value.
    Module.Dynamic = false;
    reader.read(Module);
    Module.ImageIndex2 = ImageIndex2OfExtProps(Module.ExtProps);
}

void readCategory(RowReader<THalvexCategory> &reader, THalvexCategory &Category)
{
    // These are the defaults for the three optional columns, and they are kept when the table
    // lacks those columns.
    Category.DesktopMenuIndex = -1;
    Category.Dynamic = false;
    Category.Expanded = true;
    reader.read(Category);
}

} // namespace

void THalvexModuleHelper::DataSetToModule(const THalvexDataSet &DataSet, THalvexModule &Module)
{
    // A new reader is built per call, so the field look-up happens for each single-row read, and
    // only the current row is read.
    RowReader<THalvexModule> reader(DataSet, moduleColumns());
    readModule(reader, Module);
}

void THalvexModuleHelper::DataSetToCategory(const THalvexDataSet &DataSet, THalvexCategory &Category)
{
    RowReader<THalvexCategory> reader(DataSet, categoryColumns());
    readCategory(reader, Category);
}

void THalvexModuleHelper::ModuleToDataSet(TModuleDM::TTableRow &DataSet, const THalvexModule &Module)
{
    writeRow(DataSet, Module, moduleColumns());
}

void THalvexModuleHelper::CategoryToDataSet(TModuleDM::TTableRow &DataSet, const THalvexCategory &Category)
{
    writeRow(DataSet, Category, categoryColumns());
}

void THalvexModuleHelper::ModulePropsToDataSet(TModuleDM::TTableRow &DataSet, const THalvexModule &Module)
{
    // Name also carries the module name, and Value carries the whole ExtProps text.
    DataSet.SetValue(QStringLiteral("ModuleID"), Module.ModuleID);
    // The module's name also keys the row (the table's ModuleName), so the row stays the module's.
    if (DataSet.HasColumn(QStringLiteral("ModuleName")))
        DataSet.SetValue(QStringLiteral("ModuleName"), Module.ModuleName);
    DataSet.SetValue(QStringLiteral("Name"), Module.ModuleName);
    DataSet.SetValue(QStringLiteral("Value"), Module.ExtProps);
    DataSet.SetValue(QStringLiteral("Description"), Module.Description);
}

void THalvexModuleHelper::AddNewModuleProps(const THalvexModule &Module)
{
    TModuleDM &dm = moduleDM();
    TModuleDM::TTableRow row = dm.NewRow(QStringLiteral("ModuleProps"));
    ModulePropsToDataSet(row, Module);
    // Exceptions from the insert pass to the caller.
    dm.InsertModuleProps(row.Values);
}

void THalvexModuleHelper::Init()
{
    // The guard makes later calls no-ops. FIsInit is set only at the end, so a read that throws
    // leaves it false, and the next call clears the lists and starts over.
    if (FIsInit)
        return;
    TModuleDM &dm = moduleDM();
    ModuleList.clear();
    CategoryList.clear();
    Modules.clear();
    Categories.clear();

    // Rows go straight from the statement into the objects: buffering them first held every cell
    // of the catalogue (tens of megabytes at 20,000 modules) beside the objects made from it.
    dm.ReadModules([this](THalvexDataSet &rows) {
        RowReader<THalvexModule> reader(rows, moduleColumns());
        // The field is fetched once and tested on every row, so type-0 rows are skipped before any
        // object is made. FieldByName raises when the column is missing.
        const TField *moduleType = rows.FieldByName(QStringLiteral("ModuleType"));
        for (; !rows.Eof(); rows.Next()) {
            if (moduleType->AsInteger() == 0)
                continue;
            auto module = std::make_unique<THalvexModule>();
            // ArrayIndex is the module's position in Modules. Skipped rows take no index, so index
            // 0 is the first row that was kept.
            module->ArrayIndex = int(Modules.size());
            readModule(reader, *module);
            module->SetEnabled(true);
            module->SetVisible(true);
            module->BarItem = nullptr;
            module->MenuItem = nullptr;
            module->UIPageID = -1;
            // Most URLs carry no macro; expansion only finds one after a '<'.
            if (HalvexSystemConfig && module->URL.contains(u'<'))
                module->URL = HalvexSystemConfig->RevertString(module->URL);
            module->LoadedURL = module->URL;
            adopt(*module);
            // The first module of a name keeps it (one look-up: a new slot starts null).
            THalvexModule *&named = ModuleList[nameKey(module->ModuleName)];
            if (!named)
                named = module.get();
            Modules.push_back(std::move(module));
        }
    });
    dm.ReadCategories([this](THalvexDataSet &rows) {
        RowReader<THalvexCategory> reader(rows, categoryColumns());
        const TField *catType = rows.FieldByName(QStringLiteral("CatType"));
        for (; !rows.Eof(); rows.Next()) {
            if (catType->AsInteger() == 0)
                continue;
            auto category = std::make_unique<THalvexCategory>();
            readCategory(reader, *category);
            // For categories, ArrayIndex is set after reading, and like the module index it counts
            // only the rows that were kept.
            category->ArrayIndex = int(Categories.size());
            category->SetVisible(true);
            category->SetEnabled(true);
            adopt(*category);
            THalvexCategory *&named = CategoryList[nameKey(category->Category)];
            if (!named)
                named = category.get();
            Categories.push_back(std::move(category));
        }
    });
    // ExtModuleProps is refilled only when the ModuleProps table exists; otherwise it keeps
    // whatever it held.
    if (dm.ExistsTable(QStringLiteral("ModuleProps")))
        ExtModuleProps = getEExtModuleProps();
    FIsInit = true;
}

std::unique_ptr<THalvexModule> THalvexModuleHelper::ReadModuleByName(const QString &Name)
{
    auto rows = moduleDM().ModuleByName(Name);
    // Only the first row is read, and no row gives null. The object is neither adopted nor listed.
    if (rows->Eof())
        return nullptr;
    auto module = std::make_unique<THalvexModule>();
    DataSetToModule(*rows, *module);
    return module;
}

THalvexModule *THalvexModuleHelper::GetModuleByName(const QString &Name, bool FromDB)
{
    // With FromDB the caller owns the returned object and must delete it. Without it, the object
    // belongs to the helper's catalogue.
    if (FromDB)
        return ReadModuleByName(Name).release();
    return ModuleList.value(nameKey(Name), nullptr);
}

std::unique_ptr<THalvexCategory> THalvexModuleHelper::ReadCategoryByName(const QString &Name)
{
    auto rows = moduleDM().CategoryByName(Name);
    if (rows->Eof())
        return nullptr;
    auto category = std::make_unique<THalvexCategory>();
    DataSetToCategory(*rows, *category);
    return category;
}

THalvexCategory *THalvexModuleHelper::GetCategoryByName(const QString &Name, bool FromDB)
{
    if (FromDB)
        return ReadCategoryByName(Name).release();
    return CategoryList.value(nameKey(Name), nullptr);
}

int THalvexModuleHelper::GetModuleIndexByFTID(int FormTypeID) const
{
    // This is a linear scan: the first module with that FormTypeID wins, and -1 means none
    // matched.
    for (size_t i = 0; i < Modules.size(); ++i) {
        if (Modules[i]->FormTypeID == FormTypeID)
            return int(i);
    }
    return -1;
}

int THalvexModuleHelper::QueryMIDByDataID(int) const
{
    return -1;
}

QWidget *THalvexModuleHelper::GetFrameForModule(int Index)
{
    if (Index < 0 || size_t(Index) >= Modules.size())
        return nullptr;
    return GetFrameForModule(Modules[size_t(Index)].get());
}

QWidget *THalvexModuleHelper::GetFrameForModule(THalvexModule *Module)
{
    if (!Module)
        return nullptr;
    // A module's own Frame is preferred. Otherwise a new widget is created on each call, and a
    // shareable one is only registered by class name; it is not stored in Module->Frame.
    if (Module->Frame)
        return Module->Frame;
    if (Module->FrameClassName.isEmpty())
        return nullptr;
    QWidget *frame = CreateModuleWidget(Module->FrameClassName);
    if (frame && Module->FrameCanShare)
        RegisterModuleFrame(Module->FrameClassName, frame);
    return frame;
}

void THalvexModuleHelper::RegisterModuleFrame(const QString &ClassName, QWidget *Frame)
{
    // Frames are keyed by the lower-cased class name, so look-ups ignore case.
    FModuleFrameList.insert(nameKey(ClassName), Frame);
}

QWidget *THalvexModuleHelper::GetModuleFrame(const QString &ClassName) const
{
    // An unknown class gives a null widget.
    return FModuleFrameList.value(nameKey(ClassName)).data();
}

IHalvexModuleWindow::~IHalvexModuleWindow() = default;

namespace {
halvex::platform::HookHolder<QWidget *(const QString &)> &moduleWidgetFactory()
{
    // There is one hook for the process, created on first use.
    static halvex::platform::HookHolder<QWidget *(const QString &)> hook;
    return hook;
}
} // namespace

THalvexModuleWidgetFactory SetModuleWidgetFactory(THalvexModuleWidgetFactory Factory)
{
    return moduleWidgetFactory().set(std::move(Factory));
}

QWidget *CreateModuleWidget(const QString &ClassName)
{
    const auto factory = moduleWidgetFactory().get();
    // Returns null when no factory is set or when the class name is empty.
    return factory && !ClassName.isEmpty() ? factory(ClassName) : nullptr;
}

QWidget *THalvexModuleHelper::GetPopUpForm(int Index, QWidget *)
{
    if (Index < 0 || size_t(Index) >= Modules.size())
        return nullptr;
    THalvexModule &module = *Modules[size_t(Index)];
    // The form is created once per module and reused afterwards. The second argument is not read.
    if (module.Form)
        return module.Form;
    QWidget *form = CreateModuleWidget(module.FrameClassName);
    if (!form)
        return nullptr;
    module.Form = form;
    // The module is handed to the form only when it has ExtProps and the form implements
    // IHalvexModuleWindow.
    if (!module.ExtProps.isEmpty()) {
        if (auto *window = dynamic_cast<IHalvexModuleWindow *>(form))
            window->SetModule(&module);
    }
    return form;
}

void THalvexModuleHelper::writeNewModule(THalvexModule &Module)
{
    TModuleDM &dm = moduleDM();
    // The empty row is built once, outside the callback, and each call of the callback starts from
    // a fresh copy of it.
    const TModuleDM::TTableRow empty = dm.NewRow(QStringLiteral("Module"));
    dm.InsertModuleWithNextId([&](int newId) {
        Module.ModuleID = newId;
        // A nameless module is named after its new id, and when its Index is zero or below it
        // takes the id as Index: id 57 gives "USER_MODULE_57" and Index 57.
        if (Module.ModuleName.isEmpty()) {
            Module.ModuleName = QStringLiteral("USER_MODULE_") + QString::number(newId);
            if (Module.Index <= 0)
                Module.Index = newId;
        }
        TModuleDM::TTableRow row = empty;
        ModuleToDataSet(row, Module);
        return row.Values;
    });
    // After the insert, the URL counts as stored, so writing it back later keeps it as it is.
    Module.StoredURL = Module.URL;
    Module.LoadedURL = Module.URL;
}

THalvexModule *THalvexModuleHelper::AddNewModule(THalvexModule *Module, bool NotInList)
{
    if (!Module)
        return nullptr;
    writeNewModule(*Module); // on failure the caller keeps the object
    // With NotInList the module is written but neither adopted nor listed, and the caller keeps
    // ownership.
    if (NotInList)
        return Module;
    Module->ArrayIndex = int(Modules.size());
    adopt(*Module);
    const QString key = nameKey(Module->ModuleName);
    // A name that is already listed keeps pointing at the earlier module. The new one is still
    // appended to Modules, which takes ownership of it.
    if (!ModuleList.contains(key))
        ModuleList.insert(key, Module);
    Modules.emplace_back(Module);
    Module->notify(TCatalogueChange::Added);
    return Module;
}

THalvexModule *THalvexModuleHelper::AddNewModule(std::unique_ptr<THalvexModule> Module, bool NotInList)
{
    // If the insert throws, Module still owns the object and frees it, because release comes only
    // after success. With NotInList the caller owns the returned pointer.
    THalvexModule *added = AddNewModule(Module.get(), NotInList);
    Module.release();
    return added;
}

void THalvexModuleHelper::UpdateModule(THalvexModule *Module)
{
    if (!Module)
        return;
    TModuleDM &dm = moduleDM();
    // The row is found by name, so a name that is not in the table writes nothing. ModuleID is
    // refreshed from the table before writing.
    const std::optional<int> id = dm.ModuleIdByName(Module->ModuleName);
    if (!id)
        return;
    Module->ModuleID = *id;
    TModuleDM::TTableRow row = dm.NewRow(QStringLiteral("Module"));
    ModuleToDataSet(row, *Module);
    dm.UpdateModule(*id, row.Values);
    // A changed URL has just been written as it is, so it becomes the stored form. An unchanged
    // URL was written as StoredURL, so nothing needs to change.
    if (Module->URL != Module->LoadedURL) {
        Module->StoredURL = Module->URL;
        Module->LoadedURL = Module->URL;
    }
}

bool THalvexModuleHelper::DeleteModule(const QString &Name)
{
    // A module in the catalogue is deleted by its id; any other is deleted by name directly in the
    // table.
    if (THalvexModule *module = GetModuleByName(Name, false))
        return DeleteModule(*module);
    try {
        moduleDM().DeleteModuleByName(Name);
        return true;
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("Deleting module %1").arg(Name), e);
        return false;
    }
}

bool THalvexModuleHelper::DeleteModule(THalvexModule &Module)
{
    try {
        // The table row is deleted first, so a failure leaves the object untouched. The object
        // stays in Modules and ModuleList, hidden and with ArrayIndex -1, so pointers to it stay
        // valid.
        moduleDM().DeleteModuleById(Module.ModuleID);
        Module.SetVisible(false);
        Module.ArrayIndex = -1;
        Module.notify(TCatalogueChange::Deleted);
        return true;
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("Deleting module %1").arg(Module.ModuleName), e);
        return false;
    }
}

THalvexCategory *THalvexModuleHelper::AddNewCategory(std::unique_ptr<THalvexCategory> Category,
                                                     bool NotInList)
{
    if (!Category)
        return nullptr;
    TModuleDM &dm = moduleDM();
    TModuleDM::TTableRow row = dm.NewRow(QStringLiteral("Category"));
    CategoryToDataSet(row, *Category);
    // An insert that throws leaves Category to free the object. With NotInList, ownership passes
    // to the caller.
    dm.InsertCategory(row.Values);
    if (NotInList)
        return Category.release();
    THalvexCategory *added = Category.get();
    added->ArrayIndex = int(Categories.size());
    adopt(*added);
    const QString key = nameKey(added->Category);
    // As for modules, an existing name keeps its first category, while Categories takes ownership
    // of the new one.
    if (!CategoryList.contains(key))
        CategoryList.insert(key, added);
    Categories.push_back(std::move(Category));
    added->notify(TCatalogueChange::Added);
    return added;
}

void THalvexModuleHelper::UpdateCategory(THalvexCategory *Category)
{
    if (!Category)
        return;
    TModuleDM &dm = moduleDM();
    TModuleDM::TTableRow row = dm.NewRow(QStringLiteral("Category"));
    CategoryToDataSet(row, *Category);
    // The row is keyed by the category's Category text, so the write targets the row with that
    // name.
    dm.UpdateCategory(Category->Category, row.Values);
}

bool THalvexModuleHelper::DeleteCategory(const QString &Name)
{
    try {
        // The database row is deleted first. The catalogue object, if there is one, is then hidden
        // and unindexed but kept.
        moduleDM().DeleteCategory(Name);
        if (THalvexCategory *category = GetCategoryByName(Name, false)) {
            category->SetVisible(false);
            category->ArrayIndex = -1;
            category->notify(TCatalogueChange::Deleted);
        }
        return true;
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("Deleting category %1").arg(Name), e);
        return false;
    }
}

void THalvexModuleHelper::SaveModuleActive(int Index, bool Active)
{
    if (Index < 0 || size_t(Index) >= Modules.size())
        return;
    THalvexModule &module = *Modules[size_t(Index)];
    // The table is written before the object changes, so a throw leaves the object as it was. An
    // index out of range does nothing.
    moduleDM().SaveModuleActive(module.ModuleID, Active);
    module.SetActive(Active);
}

void THalvexModuleHelper::SaveCategoryActive(int Index, bool Active)
{
    if (Index < 0 || size_t(Index) >= Categories.size())
        return;
    THalvexCategory &category = *Categories[size_t(Index)];
    moduleDM().SaveCategoryActive(category.Category, Active);
    category.SetActive(Active);
}

THalvexCategory *THalvexModuleHelper::GetShortCutCategory(const QString &Parent) const
{
    for (const auto &category : Categories) {
        // Parent is compared case-sensitively, unlike the name maps. The first category with
        // CatType 4 under that parent is returned.
        if (category->Parent == Parent && category->CatType == 4)
            return category.get();
    }
    return nullptr;
}

int THalvexModuleHelper::GetModuleImageIndex() const
{
    const QString text =
        HalvexSystemConfig
            ? HalvexSystemConfig->GetGlobalValue(ConfigKeyName("SYSTEM.DEFAULTMODULEIMAGEINDEX")).trimmed()
            : QString();
    bool ok = false;
    const int value = text.toInt(&ok);
    // Without a config, or with a value that is not an integer after trimming, the result is 13: "
    // 5 " gives 5, and "" gives 13.
    return ok ? value : 13;
}

int THalvexModuleHelper::GetCategoryImageIndex() const
{
    // Categories share the module default.
    return GetModuleImageIndex();
}

bool THalvexModuleHelper::IsModuleAvailable(const QString &Name)
{
    const THalvexModule *module = GetModuleByName(Name, false);
    // Enabled, Active and Visible must all hold, and a name that is not in the catalogue counts as
    // unavailable.
    return module && module->Enabled() && module->Active() && module->Visible();
}

std::unique_ptr<THalvexList> THalvexModuleHelper::getEExtModuleProps()
{
    auto list = std::make_unique<THalvexList>();
    // One read of the table, grouped by the exact module name (as a query per module would).
    QHash<QString, std::vector<std::pair<QString, QString>>> rowsByModule;
    try {
        auto rows = moduleDM().AllModuleProps();
        const TField *moduleName = rows->FieldByName(QStringLiteral("ModuleName"));
        const TField *name = rows->FieldByName(QStringLiteral("Name"));
        const TField *value = rows->FieldByName(QStringLiteral("Value"));
        // Rows are grouped by exact ModuleName. Repeated Names for one module are applied later in
        // row order, so the last value wins: rows (A, LoginURL, x) then (A, LoginURL, y) leave
        // LoginURL as y.
        for (rows->First(); !rows->Eof(); rows->Next())
            rowsByModule[moduleName->AsString()].emplace_back(name->AsString(), value->AsString());
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("Reading the module properties"), e);
        return list; // an unreadable table counts as no rows
    }
    for (const auto &module : Modules) {
        // This look-up is case-sensitive, unlike ModuleList. Rows for names not in Modules are
        // dropped, and each catalogue module of a name gets its own props entry.
        auto it = rowsByModule.constFind(module->ModuleName);
        if (it == rowsByModule.cend())
            continue;
        auto props = std::make_shared<TModuleProps>();
        props->Modulename = module->ModuleName;
        for (const auto &[name, value] : *it)
            props->SetByRowName(name, value);
        // Entries are keyed by the module's name. Row names unknown to SetByRowName are ignored.
        list->AddObject(module->ModuleName, props);
    }
    return list;
}
