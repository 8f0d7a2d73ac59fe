/*
 * Keeps the catalogue's dynamic categories and modules in step with a server. One request asks for
 * the current user's entries, and the reply is parsed into new lists. Icons and module packages
 * are then downloaded. Next, in one database transaction, the local dynamic rows are deleted and
 * the server's entries are written back; image indexes are reused from the rows read just before
 * the delete. Packages that passed their check are loaded only after the commit, and a page named
 * in the reply's properties may then be shown. When the server could not be reached, flagged
 * dynamic entries are hidden or disabled instead.
 */
#include "framework/core/service/unitHalvexDynamicModule.h"

#include "framework/core/dm/dmHalvex.h"
#include "framework/core/dm/dmModule.h"
#include "framework/core/service/unitHalvexXMLBeanServiceInvoker.h"
#include "framework/core/unit/app/unitBrowserHook.h"
#include "framework/core/unit/app/unitHalvexPackage.h"
#include "framework/core/unit/app/unitLauncher.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/catalogue/unitHalvexUser.h"
#include "framework/core/unit/config/unitHalvexLog.h"
#include "framework/core/unit/data/unitHalvexDataSet.h"
#include "framework/core/unit/net/unitHalvexDownloadResource.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitSystem.h"
#include "platform/HalvexPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <QThread>

THalvexDynamicModuleHelper *HalvexDynamicModuleHelper = nullptr;

namespace {

namespace paths = halvex::platform::paths;
using halvex::remotable::intProperty;
using halvex::remotable::textProperty;
using Kind = TRemotablePropKind;

const char kService[] = "halvex.dynamicModule";
const char kAction[] = "getDynamicModules";
// The timeout used for every icon and package download.
const int kDownloadTimeoutMs = 3000;

// Builds one remotable property whose getter and setter cast the object to C. The wire type
// follows the kind: Integer gives xsd:int, Boolean gives xsd:boolean, and every other kind gives
// xsd:string. No value is ever reported as nil.
template <class C>
TRemotableProperty property(const char *name, Kind kind, std::function<QString(const C &)> get,
                            std::function<bool(C &, const QString &)> set)
{
    TRemotableProperty p;
    p.Name = p.ExternalName = QString::fromLatin1(name);
    p.Kind = kind;
    p.WireType = kind == Kind::Integer   ? QStringLiteral("xsd:int")
                 : kind == Kind::Boolean ? QStringLiteral("xsd:boolean")
                                         : QStringLiteral("xsd:string");
    p.GetText = [get](const TRemotable &o) { return get(static_cast<const C &>(o)); };
    p.SetText = [set](TRemotable &o, const QString &v) { return set(static_cast<C &>(o), v); };
    p.IsNil = [](const TRemotable &) { return false; };
    return p;
}

// Only the exact lowercase words are accepted. "True" or "1" give no value, so the boolean setters
// below leave the field unchanged and report failure.
std::optional<bool> boolText(const QString &v)
{
    if (v == QLatin1String("true"))
        return true;
    if (v == QLatin1String("false"))
        return false;
    return std::nullopt;
}

template <class C> TRemotableProperty boolField(const char *name, bool C::*member)
{
    return property<C>(
        name, Kind::Boolean,
        [member](const C &o) { return QString::fromLatin1(o.*member ? "true" : "false"); },
        [member](C &o, const QString &v) {
            const auto b = boolText(v);
            if (b)
                o.*member = *b;
            return b.has_value();
        });
}

// Works like boolField, but reads and writes the value through the base class B's getter and
// setter instead of a field.
template <class C, class B>
TRemotableProperty boolAccessor(const char *name, bool (B::*get)() const, void (B::*set)(bool))
{
    return property<C>(
        name, Kind::Boolean, [get](const C &o) { return QString::fromLatin1((o.*get)() ? "true" : "false"); },
        [set](C &o, const QString &v) {
            const auto b = boolText(v);
            if (b)
                (o.*set)(*b);
            return b.has_value();
        });
}

// Always published under the name "Version". The text is trimmed before parsing, so " 42 " sets
// 42, while "4.2" or empty text leaves the field unchanged and returns false.
template <class C> TRemotableProperty versionField(qint64 C::*member)
{
    return property<C>(
        "Version", Kind::Integer, [member](const C &o) { return QString::number(o.*member); },
        [member](C &o, const QString &v) {
            bool ok = false;
            const qint64 n = v.trimmed().toLongLong(&ok);
            if (ok)
                o.*member = n;
            return ok;
        });
}

// Every class built here has TRemotable's class info as its parent. Instances are created through
// C::Blank, not the constructor, so deserialised objects start from Blank's values (ImageIndex 0,
// Dynamic false).
template <class C> TRemotableClassInfo makeClass(const char *name, std::vector<TRemotableProperty> props)
{
    TRemotableClassInfo info;
    info.ClassName = info.XmlTypeName = QString::fromLatin1(name);
    info.Parent = &TRemotable::StaticClassInfo();
    info.OwnProperties = std::move(props);
    info.Create = [] { return std::unique_ptr<TRemotable>(C::Blank().release()); };
    return info;
}

QString moduleRootPath()
{
    // When HalvexGlobals is absent the root is empty, so every rootFolder result becomes a bare
    // relative folder name.
    return HalvexGlobals
               ? QString::fromStdString(paths::withTrailingSlash(HalvexGlobals->RootPath.toStdString()))
               : QString();
}

QString rootFolder(std::string_view folder)
{
    return moduleRootPath() + QString::fromLatin1(folder.data(), static_cast<qsizetype>(folder.size()));
}

void logModuleFailure(const QString &method, const QString &text)
{
    if (HalvexLogHelper)
        HalvexLogHelper->WriteLog(QStringLiteral("unitHalvexDynamicModule"), method, text,
                                  QStringLiteral("Error"), 1);
}

// Downloads URL into the file (created or replaced) through the configured proxy; true when the
// server answered 200 and the file was written. Only http and https addresses are fetched.
bool downloadToFile(const QString &url, const QString &fileName)
{
    return isHttpUrl(url) &&
           THalvexDownloadResourceHelper::DownLoadFileToDiskByHttp(url, fileName, kDownloadTimeoutMs);
}

// The icon's file name when the URL's last part is usable: more than 4 characters, the 4th
// from the end a dot.
QString iconFileName(const QString &iconUrl)
{
    // For example, "a.png" passes (5 characters, dot fourth from the end). "a.jpeg" and "png" give
    // an empty name, which makes the callers skip the icon.
    const QString name = ExtractFileNameByUrl(iconUrl);
    return name.size() > 4 && name.at(name.size() - 4) == u'.' ? name : QString();
}

// Matches keys without regard to case, and the first match wins. Null means there is no local
// entry of that name.
template <class T>
T *findLocal(const std::vector<std::pair<QString, std::unique_ptr<T>>> &list, const QString &name)
{
    for (const auto &[key, object] : list)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return object.get();
    return nullptr;
}

// The SQL of the helper's own row sets; the column names come from the code, values are bound.
class TDynamicRowsDM : public TCustomDM
{
public:
    std::unique_ptr<THalvexDataSet> Modules(const char *column, const QVariant &value) const
    {
        // "Index" is quoted because INDEX is an SQL keyword. Ordering by Category and then Index
        // reads the local modules in catalogue order.
        return SelectRows(QStringLiteral("select * from Module where %1 = ? order by Category, \"Index\"")
                              .arg(TModuleDM::QuoteColumn(QString::fromLatin1(column))),
                          {value});
    }
    std::unique_ptr<THalvexDataSet> Categories(const char *column, const QVariant &value) const
    {
        return SelectRows(QStringLiteral("select * from Category where %1 = ?")
                              .arg(TModuleDM::QuoteColumn(QString::fromLatin1(column))),
                          {value});
    }
    // The table name is inserted without quotes. The callers here pass only the fixed names Module
    // and Category.
    void Delete(const char *table, const char *column, const QVariant &value) const
    {
        ExecuteRows(QStringLiteral("delete from %1 where %2 = ?")
                        .arg(QString::fromLatin1(table), TModuleDM::QuoteColumn(QString::fromLatin1(column))),
                    {value});
    }
};

// Reads the entries keyed "0" .. count-1 of a reply section's "items"; false when a key is missing.
template <class T>
bool readEntries(const TItem &section, std::vector<std::unique_ptr<T>> &out,
                 const std::function<void(T &)> &setDefaults)
{
    // A section without "items" counts as read successfully, with no entries.
    const TItem *list = section.GetSubItem(QStringLiteral("items"));
    if (!list)
        return true;
    for (int i = 0; i < list->ItemCount(); ++i) {
        const QString key = QString::number(i);
        // Keys must run 0 to count-1 without gaps. With a count of 3 and keys 0, 1 and 3, the loop
        // stops at i=2, and parseReply then rejects the whole reply.
        if (list->IndexOfKey(key) < 0)
            return false;
        std::unique_ptr<T> object = T::Blank();
        // Each entry starts from Blank and takes the item's values. setDefaults runs afterwards,
        // so it overrides what the server sent.
        list->GetItemNodeAsObject(key, T::StaticClassInfo(), object.get());
        setDefaults(*object);
        out.push_back(std::move(object));
    }
    return true;
}

} // namespace

// A directly constructed entry is dynamic and has no image (-1). Blank, which the deserialiser
// uses, starts instead at index 0 and not dynamic.
THalvexDynamicCategory::THalvexDynamicCategory()
{
    ImageIndex = -1;
    Dynamic = true;
}

std::unique_ptr<THalvexDynamicCategory> THalvexDynamicCategory::Blank()
{
    auto c = std::make_unique<THalvexDynamicCategory>();
    c->ImageIndex = 0;
    c->Dynamic = false;
    c->DesktopMenuIndex = 0;
    c->Expanded = false;
    return c;
}

const TRemotableClassInfo &THalvexDynamicCategory::StaticClassInfo()
{
    using C = THalvexDynamicCategory;
    using B = THalvexCategory;
    // Enabled, Visible and Active go through the base class's accessors. Version accepts only
    // whole numbers. All other properties map directly to fields.
    static const TRemotableClassInfo info =
        makeClass<C>("THalvexDynamicCategory", {
                                                   boolAccessor<C, B>("Enabled", &B::Enabled, &B::SetEnabled),
                                                   boolAccessor<C, B>("Visible", &B::Visible, &B::SetVisible),
                                                   boolAccessor<C, B>("Active", &B::Active, &B::SetActive),
                                                   textProperty<C>("Category", &C::Category),
                                                   textProperty<C>("DisplayName", &C::DisplayName),
                                                   textProperty<C>("Description", &C::Description),
                                                   boolField<C>("deleted", &C::deleted),
                                                   textProperty<C>("Parent", &C::Parent),
                                                   intProperty<C>("Level", &C::Level),
                                                   intProperty<C>("CatType", &C::CatType),
                                                   intProperty<C>("Index", &C::Index),
                                                   intProperty<C>("ImageIndex", &C::ImageIndex),
                                                   intProperty<C>("ImageIndex2", &C::ImageIndex2),
                                                   intProperty<C>("MenuIndex", &C::MenuIndex),
                                                   intProperty<C>("MenuLevel", &C::MenuLevel),
                                                   textProperty<C>("MenuCaption", &C::MenuCaption),
                                                   intProperty<C>("DesktopMenuIndex", &C::DesktopMenuIndex),
                                                   textProperty<C>("VisibleFilter", &C::VisibleFilter),
                                                   textProperty<C>("EnabledFilter", &C::EnabledFilter),
                                                   versionField<C>(&C::Version),
                                                   boolField<C>("Dynamic", &C::Dynamic),
                                                   boolField<C>("Expanded", &C::Expanded),
                                                   textProperty<C>("IconUrl", &C::IconUrl),
                                                   // The base's fields once more under the service's names.
                                                   textProperty<C>("CategoryName", &C::Category),
                                                   textProperty<C>("ParentCategory", &C::Parent),
                                                   intProperty<C>("CategoryType", &C::CatType),
                                               });
    return info;
}

THalvexDynamicModule::THalvexDynamicModule()
{
    ImageIndex = -1;
    Dynamic = true;
}

// ImageIndex2 is also reset to 0, because deserialisation starts from this object.
std::unique_ptr<THalvexDynamicModule> THalvexDynamicModule::Blank()
{
    auto m = std::make_unique<THalvexDynamicModule>();
    m->ImageIndex = 0;
    m->ImageIndex2 = 0;
    m->Dynamic = false;
    return m;
}

const TRemotableClassInfo &THalvexDynamicModule::StaticClassInfo()
{
    using C = THalvexDynamicModule;
    using B = THalvexModule;
    // DisplayName is read and written through the module's accessor pair, not through a field.
    static const TRemotableClassInfo info = makeClass<C>(
        "THalvexDynamicModule", {
                                    boolAccessor<C, B>("Active", &B::Active, &B::SetActive),
                                    boolAccessor<C, B>("Enabled", &B::Enabled, &B::SetEnabled),
                                    boolAccessor<C, B>("Visible", &B::Visible, &B::SetVisible),
                                    property<C>(
                                        "DisplayName", Kind::Text, [](const C &o) { return o.DisplayName(); },
                                        [](C &o, const QString &v) {
                                            o.SetDisplayName(v);
                                            return true;
                                        }),
                                    textProperty<C>("Category", &C::Category),
                                    boolField<C>("deleted", &C::deleted),
                                    textProperty<C>("ModuleName", &C::ModuleName),
                                    textProperty<C>("Description", &C::Description),
                                    intProperty<C>("FormTypeID", &C::FormTypeID),
                                    textProperty<C>("URL", &C::URL),
                                    intProperty<C>("StartupIndex", &C::StartupIndex),
                                    intProperty<C>("ModuleType", &C::ModuleType),
                                    textProperty<C>("ExtProps", &C::ExtProps),
                                    textProperty<C>("BizCategory", &C::BizCategory),
                                    intProperty<C>("Index", &C::Index),
                                    intProperty<C>("ImageIndex", &C::ImageIndex),
                                    intProperty<C>("ImageIndex2", &C::ImageIndex2),
                                    intProperty<C>("ToolBarIndex", &C::ToolBarIndex),
                                    textProperty<C>("Group", &C::Group),
                                    textProperty<C>("VisibleFilter", &C::VisibleFilter),
                                    textProperty<C>("EnabledFilter", &C::EnabledFilter),
                                    intProperty<C>("ActionType", &C::ActionType),
                                    textProperty<C>("ActionName", &C::ActionName),
                                    textProperty<C>("FrameClassName", &C::FrameClassName),
                                    boolField<C>("FrameCanShare", &C::FrameCanShare),
                                    versionField<C>(&C::Version),
                                    boolField<C>("Dynamic", &C::Dynamic),
                                    textProperty<C>("IconUrl", &C::IconUrl),
                                    textProperty<C>("ResourceUrl", &C::ResourceUrl),
                                });
    return info;
}

THalvexDynamicModuleHelper::THalvexDynamicModuleHelper() = default;
THalvexDynamicModuleHelper::~THalvexDynamicModuleHelper() = default;

std::unique_ptr<THalvexCommonXmlBean>
THalvexDynamicModuleHelper::CreateRequestXMLBean(const QString &AAction, const QString &AHandler) const
{
    // A synchronous request addressed to the given handler and action. The caller fills in the
    // body.
    auto bean = std::make_unique<THalvexCommonXmlBean>(true);
    bean->Service()->Handler = AHandler;
    bean->Service()->Synchronize = true;
    bean->Service()->Action = AAction;
    return bean;
}

// Returns null on failure: either a nonzero service status, or a standard exception, which is
// logged instead of passed on.
std::unique_ptr<THalvexCommonXmlBean>
THalvexDynamicModuleHelper::InvokeRomoteServ(std::unique_ptr<THalvexCommonXmlBean> ARequestXMLBean)
{
    try {
        THalvexXMLBeanServiceInvoker invoker(stCoreWebService);
        invoker.InvokeService(std::move(ARequestXMLBean), false);
        if (invoker.ServiceStatus() != 0)
            return nullptr;
        return invoker.GetResponseXmlBean();
    } catch (const std::exception &e) {
        logModuleFailure(QStringLiteral("InvokeRomoteServ"), QString::fromUtf8(e.what()));
        return nullptr;
    }
}

bool THalvexDynamicModuleHelper::GetDynamicModuleFromServer()
{
    // The body carries one item holding the current user's name as serviceNo, plus the main
    // version. Each value is empty when its helper is absent.
    auto request = CreateRequestXMLBean(QString::fromLatin1(kAction), QString::fromLatin1(kService));
    TItem *item = request->Body()->AddSubItem(QStringLiteral("items"))->AddSubItem(QStringLiteral("item"));
    const QString serviceNo =
        HalvexUserHelper && HalvexGlobals
            ? HalvexUserHelper->QueryUserString(HalvexGlobals->CurrentUser, QStringLiteral("UserName"))
            : QString();
    item->AddProperty(QStringLiteral("serviceNo"), serviceNo);
    item->AddProperty(QStringLiteral("mainVersion"),
                      HalvexSystemConfig ? HalvexSystemConfig->MainVersionName() : QString());

    const std::unique_ptr<THalvexCommonXmlBean> reply = InvokeRomoteServ(std::move(request));
    // Only reply code "0" counts as success. Any other code, or a reply with no service part,
    // leaves the previous lists and FSuccAccessServer unchanged.
    if (!reply || !reply->Service() || reply->Service()->ReplyCode != QLatin1String("0"))
        return false;
    return parseReply(*reply);
}

// Three sections are looked up by attribute under the body's "items": categories, modules, and
// free name/value properties. A missing section simply yields nothing.
bool THalvexDynamicModuleHelper::parseReply(const THalvexCommonXmlBean &Reply)
{
    // Read into new lists first: a reply that breaks off keeps the previous one.
    std::vector<std::unique_ptr<THalvexDynamicCategory>> categories;
    std::vector<std::unique_ptr<THalvexDynamicModule>> modules;
    std::vector<std::pair<QString, QString>> properties;
    // A successful reply without "items" hands out no entries: the update then removes every local one.
    const TItem *items = Reply.Body() ? Reply.Body()->GetSubItem(QStringLiteral("items")) : nullptr;
    if (items) {
        if (const TItem *section = items->GetSubItemByAttr(QStringLiteral("category")))
            if (!readEntries<THalvexDynamicCategory>(
                    *section, categories, [this](THalvexDynamicCategory &c) { SetCategoryDefaultValue(c); }))
                return false;
        if (const TItem *section = items->GetSubItemByAttr(QStringLiteral("module")))
            if (!readEntries<THalvexDynamicModule>(
                    *section, modules, [this](THalvexDynamicModule &m) { SetModuleDefaultValue(m); }))
                return false;
        if (const TItem *section = items->GetSubItemByAttr(QStringLiteral("properties")))
            for (int i = 0; i < section->PropertyCount(); ++i)
                properties.emplace_back(section->GetPropName(i), section->GetProperty(i));
    }
    // The stored lists and properties are replaced only here, after every section has been read.
    // FSuccAccessServer is set at the same point, and nothing here sets it back to false.
    FHalvexDynamicCategorys = std::move(categories);
    FHalvexDynamicModules = std::move(modules);
    FProperties.Clear();
    for (const auto &[name, value] : properties)
        FProperties.AddString(name, value);
    FSuccAccessServer = true;
    return true;
}

// Replaces both local lists with the rows where the given column equals the value, keyed by module
// name and by category name. Duplicate names stay as separate entries, and findLocal returns the
// first one.
void THalvexDynamicModuleHelper::ReadLocalRows(const char *ModuleColumn, const QVariant &ModuleValue,
                                               const char *CategoryColumn, const QVariant &CategoryValue)
{
    FHalvexLocalDynamicModules.clear();
    FHalvexLocalDynamicCategorys.clear();
    TDynamicRowsDM dm;
    auto modules = dm.Modules(ModuleColumn, ModuleValue);
    for (modules->First(); !modules->Eof(); modules->Next()) {
        auto module = std::make_unique<THalvexModule>();
        THalvexModuleHelper::DataSetToModule(*modules, *module);
        const QString name = module->ModuleName;
        FHalvexLocalDynamicModules.emplace_back(name, std::move(module));
    }
    auto categories = dm.Categories(CategoryColumn, CategoryValue);
    for (categories->First(); !categories->Eof(); categories->Next()) {
        auto category = std::make_unique<THalvexCategory>();
        THalvexModuleHelper::DataSetToCategory(*categories, *category);
        const QString name = category->Category;
        FHalvexLocalDynamicCategorys.emplace_back(name, std::move(category));
    }
}

void THalvexDynamicModuleHelper::DeleteModuleRows(const char *Column, const QVariant &Value)
{
    TDynamicRowsDM().Delete("Module", Column, Value);
}

void THalvexDynamicModuleHelper::DeleteCategoryRows(const char *Column, const QVariant &Value)
{
    TDynamicRowsDM().Delete("Category", Column, Value);
}

bool THalvexDynamicModuleHelper::GetDynamicModuleFromLocal()
{
    // Reads only the local rows flagged Dynamic = 1, and always reports success.
    ReadLocalRows("Dynamic", 1, "Dynamic", 1);
    return true;
}

void THalvexDynamicModuleHelper::DeleteAllLocalDynamicModules()
{
    // Removes every local module row with Dynamic = 1. Rows that are not dynamic stay.
    DeleteModuleRows("Dynamic", 1);
}

void THalvexDynamicModuleHelper::DeleteAllLocalDynamicCategorys()
{
    DeleteCategoryRows("Dynamic", 1);
}

void THalvexDynamicModuleHelper::SetCategoryDefaultValue(THalvexDynamicCategory &Category)
{
    // Forces Dynamic to true for every entry read from a reply, overriding Blank's false.
    Category.Dynamic = true;
}

void THalvexDynamicModuleHelper::SetModuleDefaultValue(THalvexDynamicModule &Module)
{
    Module.Dynamic = true;
}

// Returns the next free number for an image in the folder. The count starts at 150 for the
// kIcon16Dir folder and at 100 elsewhere, and moves past the largest numeric file name. For
// example, files 100.png and 153.ico in the 16 folder give 154; with only 120.bmp there, the
// result stays 150.
int THalvexDynamicModuleHelper::GetNewImageIndex(const QString &ImageDir) const
{
    const QString dir = QString::fromStdString(paths::withTrailingSlash(ImageDir.toStdString()));
    int value = dir == rootFolder(paths::kIcon16Dir) ? 150 : 100;
    QStringList files;
    FindFilesByExName(dir, {"ico", "bmp", "png", "jpg", "gif", "emf", "wmf"}, false, files, true);
    for (const QString &file : files) {
        const QString name = file.mid(file.lastIndexOf(u'/') + 1);
        bool ok = false;
        // The last four characters are treated as the extension. A name such as "x7.png" is
        // skipped, because "x7" is not a number.
        const int number = name.left(name.size() - 4).toInt(&ok);
        if (ok && number >= value)
            value = number + 1;
    }
    return value;
}

// Downloads an icon into the dynamic icon folder at most once per update. It is skipped when its
// name is unusable, when the file already exists, or when it was already tried. A successful
// download is recorded in FFreshIcons for SetImageIndex.
void THalvexDynamicModuleHelper::fetchIcon(const QString &IconUrl)
{
    const QString name = iconFileName(IconUrl);
    if (name.isEmpty())
        return;
    const QString folder = rootFolder(paths::kModuleDynamicIconDir);
    if (QFile::exists(folder + name) || FTriedIcons.contains(name) || !QDir().mkpath(folder))
        return;
    // The name is marked as tried before the download, so a failing address is not retried in the
    // same update.
    FTriedIcons.insert(name);
    if (downloadToFile(IconUrl, folder + name))
        FFreshIcons.insert(name);
}

// Returns the current index when the icon was already present and was not just downloaded.
// Otherwise the icon is copied into the image folder under a new number. Returns -1 when no icon
// file exists or the copy fails.
int THalvexDynamicModuleHelper::SetImageIndex(const QString &AImageDir, const QString &AImageFileName,
                                              int ACurrenImgIndex, const QString &AIconUrl)
{
    const QString icon = rootFolder(paths::kModuleDynamicIconDir) + AImageFileName;
    // remove() both tests and consumes the fresh mark. Only the first entry that names a newly
    // downloaded file gets a new copy; later entries keep their current index when it is not
    // negative.
    bool fresh = FFreshIcons.remove(AImageFileName);
    if (!fresh && !QFile::exists(icon)) {
        fetchIcon(AIconUrl);
        fresh = FFreshIcons.remove(AImageFileName);
    }
    // For example, an icon already on disk with current index 152 returns 152. The same icon with
    // current index -1 gets a new number.
    if (!fresh && QFile::exists(icon) && ACurrenImgIndex >= 0)
        return ACurrenImgIndex;
    if (!QFile::exists(icon))
        return -1;
    const int result = GetNewImageIndex(AImageDir);
    // The target name is the new number plus the icon's last four characters. For example, 154 and
    // "tax.png" give "154.png".
    const QString target = QString::fromStdString(paths::withTrailingSlash(AImageDir.toStdString())) +
                           QString::number(result) + AImageFileName.right(4);
    // On any failure the downloaded icon itself is deleted, so the next update fetches it again.
    if (QFile::exists(target) || !QDir().mkpath(AImageDir) || !QFile::copy(icon, target)) {
        QFile::remove(icon);
        return -1;
    }
    return result;
}

void THalvexDynamicModuleHelper::SetCategoryImageIndex(THalvexDynamicCategory &Category)
{
    if (Category.IconUrl.isEmpty())
        return;
    const QString name = iconFileName(Category.IconUrl);
    if (name.isEmpty())
        return;
    // Top-level categories (no Parent) put their image in kIcon48Dir, and child categories in
    // kIcon16Dir. Entries without a usable icon name keep their index.
    const QString folder = rootFolder(Category.Parent.isEmpty() ? paths::kIcon48Dir : paths::kIcon16Dir);
    Category.ImageIndex = SetImageIndex(folder, name, Category.ImageIndex, Category.IconUrl);
}

void THalvexDynamicModuleHelper::SetModuleImageIndex(THalvexDynamicModule &Module)
{
    if (Module.IconUrl.isEmpty())
        return;
    const QString name = iconFileName(Module.IconUrl);
    if (name.isEmpty())
        return;
    // ImageIndex2 comes from ExtProps. A negative value sends the icon to kIcon16Dir; otherwise it
    // goes to kIcon32Dir.
    Module.ImageIndex2 = ImageIndex2OfExtProps(Module.ExtProps);
    const QString folder = rootFolder(Module.ImageIndex2 < 0 ? paths::kIcon16Dir : paths::kIcon32Dir);
    Module.ImageIndex = SetImageIndex(folder, name, Module.ImageIndex, Module.IconUrl);
}

// Makes a module's resource available at its package file path. When that file is absent, the
// resource is downloaded and accepted only if PackageCheckPasses. ".bpl" files that pass a second
// check are queued for loading.
void THalvexDynamicModuleHelper::HandleResource(const QString &AResourceUrl)
{
    if (AResourceUrl.isEmpty())
        return;
    const QString name = ExtractFileNameByUrl(AResourceUrl);
    const QString target = PackageFilePath(name); // <root>/bin/ + the name on this system
    // An empty target means there is no package path for that name, and the resource is skipped.
    if (target.isEmpty())
        return;
    const QString binName = target.mid(target.lastIndexOf(u'/') + 1);
    if (!QFile::exists(target)) {
        // Fetched under update/ and moved into bin/ only after the check: bin/ never holds an
        // unchecked library, not even for a moment.
        const QString staging = rootFolder(paths::kUpdateDir);
        if (!QDir().mkpath(staging))
            return;
        // The temporary file takes the target's name plus a random suffix, inside the staging
        // folder. It is closed at once so the download can write it by name.
        QTemporaryFile file(staging + binName + QStringLiteral(".XXXXXX"));
        if (!file.open())
            return;
        file.close();
        if (!downloadToFile(AResourceUrl, file.fileName()))
            return;
        if (!PackageCheckPasses(binName, file.fileName())) {
            logModuleFailure(QStringLiteral("HandleResource"),
                             QStringLiteral("下载的文件未通过校验，已删除：%1").arg(AResourceUrl));
            return; // the temporary file goes with its object
        }
        // If the move to the target fails, the temporary object still deletes the downloaded file.
        if (!file.rename(target))
            return;
        // Without this, QTemporaryFile's destructor would delete the file that now sits at the
        // target.
        file.setAutoRemove(false);
    }
    // Only names ending in lowercase ".bpl" are queued. A file that was already present is checked
    // here too, so a library that no longer passes is not loaded.
    if (name.size() > 4 && name.endsWith(QLatin1String(".bpl"))) {
        if (PackageCheckPasses(binName, target))
            FPackagesToLoad << name;
        else
            logModuleFailure(QStringLiteral("HandleResource"),
                             QStringLiteral("模块包未通过校验，不加载：%1").arg(target));
    }
}

// Must run inside the caller's transaction. Reads the local dynamic rows, deletes them all, then
// updates or adds each server entry by name. The local ImageIndex is carried over, so known icons
// keep their numbers. Throws when the module catalogue helper is absent.
void THalvexDynamicModuleHelper::writeCatalogue()
{
    if (!HalvexModuleHelper)
        throw EHalvexError(QStringLiteral("The module catalogue does not exist"));
    GetDynamicModuleFromLocal();
    DeleteAllLocalDynamicCategorys();
    DeleteAllLocalDynamicModules();
    for (const auto &category : FHalvexDynamicCategorys) {
        if (const THalvexCategory *local = findLocal(FHalvexLocalDynamicCategorys, category->Category))
            category->ImageIndex = local->ImageIndex;
        SetCategoryImageIndex(*category);
        // An entry that the catalogue already knows by name is updated; otherwise it is added.
        // AddNewCategory receives its own copy of the entry.
        if (HalvexModuleHelper->ReadCategoryByName(category->Category))
            HalvexModuleHelper->UpdateCategory(category.get());
        else
            std::unique_ptr<THalvexCategory>(
                HalvexModuleHelper->AddNewCategory(std::make_unique<THalvexCategory>(*category), true));
    }
    for (const auto &module : FHalvexDynamicModules) {
        if (const THalvexModule *local = findLocal(FHalvexLocalDynamicModules, module->ModuleName))
            module->ImageIndex = local->ImageIndex;
        SetModuleImageIndex(*module);
        if (HalvexModuleHelper->ReadModuleByName(module->ModuleName))
            HalvexModuleHelper->UpdateModule(module.get());
        else
            HalvexModuleHelper->AddNewModule(module.get(), true);
    }
}

// Does nothing unless dynamic modules or the out-of-date reminder are on. A failed or throwing
// server request leaves the catalogue untouched. A later error is logged, the transaction is not
// committed, and no packages are loaded.
void THalvexDynamicModuleHelper::UpdateDynamicModuleFromService()
{
    if (!FIsDynamicModule && !FIsShowOutTimeRemind)
        return;
    try {
        if (!GetDynamicModuleFromServer())
            return;
    } catch (const std::exception &e) {
        logModuleFailure(QStringLiteral("UpdateDynamicModuleFromService"), QString::fromUtf8(e.what()));
        return;
    }
    // The icon and package bookkeeping for this update starts empty.
    FFreshIcons.clear();
    FTriedIcons.clear();
    FPackagesToLoad.clear();
    try {
        // Downloads first, so the transaction does not hold the database through network waits.
        for (const auto &category : FHalvexDynamicCategorys)
            fetchIcon(category->IconUrl);
        for (const auto &module : FHalvexDynamicModules) {
            fetchIcon(module->IconUrl);
            HandleResource(module->ResourceUrl);
        }
        // Without the database object, the downloads stay on disk, but nothing is written or
        // loaded.
        if (!HalvexDM)
            return;
        THalvexTransaction transaction(*HalvexDM);
        writeCatalogue();
        transaction.Commit();
    } catch (const std::exception &e) {
        logModuleFailure(QStringLiteral("UpdateDynamicModuleFromService"), QString::fromUtf8(e.what()));
        FPackagesToLoad.clear();
    }
    // After the commit: a load from this worker waits for the main thread.
    const QStringList packages = std::exchange(FPackagesToLoad, {});
    // Each package is loaded separately, so one failure is logged and the other packages still
    // load.
    for (const QString &package : packages) {
        try {
            LoadPackage(package);
        } catch (const std::exception &e) {
            logModuleFailure(QStringLiteral("HandleResource"), QString::fromUtf8(e.what()));
        }
    }
    // Cleared again so that marks from this update cannot affect a later SetImageIndex call.
    FFreshIcons.clear();
    FTriedIcons.clear();
}

// Acts only after a successful server exchange. Opens the page named by the reply's "url"
// property, with "url" and "title" trimmed and a default size of 400 by 300. Only http and https
// addresses are shown.
void THalvexDynamicModuleHelper::AfterUpdateDynamicModuleFromService()
{
    if (!FSuccAccessServer)
        return;
    const QString url = FProperties.GetString(QStringLiteral("url")).trimmed();
    const QString title = FProperties.GetString(QStringLiteral("title")).trimmed();
    const int width = FProperties.GetInteger(QStringLiteral("width"), 400);
    const int height = FProperties.GetInteger(QStringLiteral("height"), 300);
    if (url.isEmpty())
        return;
    if (!isHttpUrl(url)) {
        logModuleFailure(QStringLiteral("AfterUpdateDynamicModuleFromService"),
                         QStringLiteral("不是 http/https 地址，不打开：%1").arg(url));
        return;
    }
    auto show = [url, title, width, height] {
        if (IHalvexBrowserHook *hook = BrowserHook())
            hook->ShowURL(url, true, title, width, height);
    };
    // The page is shown on the application's thread. A call from another thread is queued there,
    // and with no application object it runs directly.
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        show();
    else
        QMetaObject::invokeMethod(app, show, Qt::QueuedConnection);
}

// Applies only when dynamic modules are on and the server was not reached. Each dynamic module and
// category whose visible or enabled filter has '1' as its ninth character is hidden or disabled.
// For example, "000000001" matches, while a filter shorter than nine characters never does.
void THalvexDynamicModuleHelper::FilterDynamicMouduleWhenInvokServiceFailed()
{
    if (!FIsDynamicModule || FSuccAccessServer || !HalvexModuleHelper)
        return;
    auto flagged = [](const QString &filter) { return filter.size() >= 9 && filter.at(8) == u'1'; };
    for (const auto &module : HalvexModuleHelper->Modules) {
        if (!module->Dynamic)
            continue;
        if (flagged(module->VisibleFilter))
            module->SetVisible(false);
        if (flagged(module->EnabledFilter))
            module->SetEnabled(false);
    }
    for (const auto &category : HalvexModuleHelper->Categories) {
        if (!category->Dynamic)
            continue;
        if (flagged(category->VisibleFilter))
            category->SetVisible(false);
        if (flagged(category->EnabledFilter))
            category->SetEnabled(false);
    }
}
