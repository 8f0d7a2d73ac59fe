/*
 * Builds the reflection tables that describe remotable record classes, plus two helpers that parse
 * integers from wire text. Each class's StaticClassInfo builds its TRemotableClassInfo once, in a
 * function-local static, with a Parent link; Properties and FindProperty walk that chain. Each
 * property carries lambdas bound to a member pointer, so reads and writes go through the property
 * and need no class-specific code. A process-wide registry, built on first use, lists the classes
 * and array types, and the Find functions scan it in order. Register and UnRegister store only
 * pointers, so a registered info has to outlive its registration.
 */
#include "framework/core/unit/data/unitHalvexServiceType.h"

#include "framework/core/unit/config/unitDeployment.h"

#include <algorithm>

using namespace halvex::remotable;

namespace halvex::remotable {

// Whitespace is trimmed first, so " 42 " gives 42. An empty text, a text such as "4x", or a number
// outside the int range makes toInt fail, and that failure gives nullopt rather than 0.
std::optional<int> parseWireInt(const QString &text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return n;
}

// Works the same way as parseWireInt, with a 64-bit range; "9999999999" parses here but gives
// nullopt there.
std::optional<qint64> parseWireInt64(const QString &text)
{
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return n;
}

} // namespace halvex::remotable

namespace {

using Kind = TRemotablePropKind;

// Changes only the wire name and leaves Name as it was. FindProperty still matches Name, so code
// looks a property up by its member name while the wire uses this name.
const QString &externalName(TRemotableProperty &p, const char *name)
{
    p.ExternalName = QString::fromLatin1(name);
    return p.ExternalName;
}

// Builds an Object property whose wire type is the nested class's XmlTypeName. The setter takes
// ownership of the object it is given.
template <class C, class T> TRemotableProperty objectProperty(const char *name, std::unique_ptr<T> C::*member)
{
    TRemotableProperty p;
    p.Name = p.ExternalName = QString::fromLatin1(name);
    p.Kind = Kind::Object;
    p.ItemClass = &T::StaticClassInfo();
    p.WireType = p.ItemClass->XmlTypeName;
    p.GetObject = [member](const TRemotable &o) -> const TRemotable * {
        return (static_cast<const C &>(o).*member).get();
    };
    p.SetObject = [member](TRemotable &o, std::unique_ptr<TRemotable> value) {
        // dynamic_cast accepts T and its subclasses. A null value passes the check as well, and
        // reset(nullptr) then clears the member.
        T *typed = dynamic_cast<T *>(value.get());
        if (value && !typed)
            return; // a record of another class does not fit
        // release comes before reset so the object ends with one owner; typed points to the same
        // object that value held.
        value.release();
        (static_cast<C &>(o).*member).reset(typed);
    };
    // A property counts as nil exactly when the member's unique_ptr is empty.
    p.IsNil = [member](const TRemotable &o) { return !(static_cast<const C &>(o).*member); };
    return p;
}

// GetTexts returns a copy of the list, and SetTexts replaces the whole list.
template <class C> TRemotableProperty textArrayProperty(const char *name, QStringList C::*member)
{
    TRemotableProperty p;
    p.Name = p.ExternalName = QString::fromLatin1(name);
    p.Kind = Kind::TextArray;
    p.WireType = QStringLiteral("xsd:string[]");
    p.GetTexts = [member](const TRemotable &o) { return static_cast<const C &>(o).*member; };
    p.SetTexts = [member](TRemotable &o, const QStringList &v) { static_cast<C &>(o).*member = v; };
    // Never nil, so an empty list still counts as present and is not reported as nil.
    p.IsNil = [](const TRemotable &) { return false; };
    return p;
}

} // namespace

// The recursion puts the root class's properties first, then each subclass's own properties in
// their declared order. The pointers point into the OwnProperties of the static infos and stay
// valid while those infos live.
std::vector<const TRemotableProperty *> TRemotableClassInfo::Properties() const
{
    std::vector<const TRemotableProperty *> result =
        Parent ? Parent->Properties() : std::vector<const TRemotableProperty *>{};
    for (const TRemotableProperty &p : OwnProperties)
        result.push_back(&p);
    return result;
}

// Searches the class's own properties before its parents', so a subclass property with the same
// Name shadows the inherited one. The match is case-sensitive and uses Name, not ExternalName.
const TRemotableProperty *TRemotableClassInfo::FindProperty(const QString &name) const
{
    for (const TRemotableClassInfo *c = this; c; c = c->Parent) {
        for (const TRemotableProperty &p : c->OwnProperties) {
            if (p.Name == name)
                return &p;
        }
    }
    return nullptr;
}

// Compares by address along the Parent chain, so a class inherits from itself. An equal copy of an
// info at another address does not match.
bool TRemotableClassInfo::InheritsFrom(const TRemotableClassInfo &base) const
{
    for (const TRemotableClassInfo *c = this; c; c = c->Parent) {
        if (c == &base)
            return true;
    }
    return false;
}

TRemotable::~TRemotable() = default;

const TRemotableClassInfo &TRemotable::StaticClassInfo()
{
    // A function-local static, so the lambda runs once, on the first call, even when calls come
    // from several threads.
    static const TRemotableClassInfo info = [] {
        TRemotableClassInfo i;
        i.ClassName = i.XmlTypeName = QStringLiteral("TRemotable");
        return i;
    }();
    return info;
}

const TRemotableClassInfo &ExtendedProperty::StaticClassInfo()
{
    using C = ExtendedProperty;
    static const TRemotableClassInfo info =
        makeClass<C>("ExtendedProperty", &TRemotable::StaticClassInfo(),
                     {textProperty("name", &C::name), textProperty("value", &C::value)});
    return info;
}

const TRemotableClassInfo &Attribute::StaticClassInfo()
{
    using C = Attribute;
    // value is a raw pointer that may hold a record of any class. For that reason the property is
    // built here by hand as AnyObject with xsd:anyType, not with objectProperty.
    static const TRemotableClassInfo info = [] {
        TRemotableProperty value;
        value.Name = value.ExternalName = QStringLiteral("value");
        value.Kind = Kind::AnyObject;
        value.WireType = QStringLiteral("xsd:anyType");
        value.GetObject = [](const TRemotable &o) -> const TRemotable * {
            // Returns the stored pointer as it is; a null pointer is reported as nil by IsNil
            // below.
            return static_cast<const C &>(o).value;
        };
        value.IsNil = [](const TRemotable &o) { return static_cast<const C &>(o).value == nullptr; };
        return makeClass<C>("Attribute", &TRemotable::StaticClassInfo(),
                            {textProperty("name", &C::name), value});
    }();
    return info;
}

// Skips null entries and returns the value of the first entry whose name matches. An absent name
// and an empty value both give an empty QString.
QString SimpleServiceEntity::getProperty(const QString &Name) const
{
    for (const auto &p : props) {
        if (p && p->name == Name)
            return p->value;
    }
    return QString();
}

// Overwrites only the first matching entry. With no match it appends a new ExtendedProperty, so
// calling it again with the same name never adds a duplicate.
void SimpleServiceEntity::setProperty(const QString &Name, const QString &Value)
{
    for (const auto &p : props) {
        if (p && p->name == Name) {
            p->value = Value;
            return;
        }
    }
    auto added = std::make_unique<ExtendedProperty>();
    added->name = Name;
    added->value = Value;
    props.push_back(std::move(added));
}

const TRemotableClassInfo &SimpleServiceEntity::StaticClassInfo()
{
    using C = SimpleServiceEntity;
    static const TRemotableClassInfo info =
        makeClass<C>("SimpleServiceEntity", &TRemotable::StaticClassInfo(),
                     {textProperty("errCode", &C::errCode), textProperty("errMsg", &C::errMsg),
                      arrayProperty("props", &C::props, "ArrayOf_tns1_ExtendedProperty")});
    return info;
}

// Returns the value of the first Attribute whose name matches, or nullptr. The pointer belongs to
// the Attribute and must not be deleted by the caller.
TRemotable *ServiceEntity::getAttribute(const QString &Name) const
{
    for (const auto &a : attributes) {
        if (a && a->name == Name)
            return a->value;
    }
    return nullptr;
}

const TRemotableClassInfo &ServiceEntity::StaticClassInfo()
{
    using C = ServiceEntity;
    static const TRemotableClassInfo info =
        makeClass<C>("ServiceEntity", &SimpleServiceEntity::StaticClassInfo(),
                     {arrayProperty("attributes", &C::attributes, "ArrayOf_tns1_Attribute")});
    return info;
}

const TRemotableClassInfo &Principal::StaticClassInfo()
{
    using C = Principal;
    static const TRemotableClassInfo info =
        makeClass<C>("Principal", &SimpleServiceEntity::StaticClassInfo(),
                     {textProperty("PID", &C::PID), textProperty("email", &C::email),
                      textProperty("loginName", &C::loginName), textProperty("password", &C::password),
                      textProperty("loginParam", &C::loginParam)});
    return info;
}

const TRemotableClassInfo &Version::StaticClassInfo()
{
    using C = Version;
    static const TRemotableClassInfo info =
        makeClass<C>("Version", &SimpleServiceEntity::StaticClassInfo(),
                     {textProperty("build", &C::build), dateProperty("deployDate", &C::deployDate),
                      intProperty("moduleID", &C::moduleID), textProperty("moduleName", &C::moduleName),
                      textProperty("moduleType", &C::moduleType), textProperty("summary", &C::summary),
                      intProperty("upID", &C::upID), textProperty("version", &C::version),
                      textProperty("viewName", &C::viewName), textProperty("region", &C::region)});
    return info;
}

const TRemotableClassInfo &UpdatePackage::StaticClassInfo()
{
    using C = UpdatePackage;
    // version is a nested object held by a unique_ptr. Its property therefore uses objectProperty,
    // which accepts only a Version or a subclass of it.
    static const TRemotableClassInfo info = makeClass<C>(
        "UpdatePackage", &SimpleServiceEntity::StaticClassInfo(),
        {intProperty("downloadMode", &C::downloadMode), textProperty("downloadURL", &C::downloadURL),
         bytesProperty("fileContent", &C::fileContent), textProperty("fileName", &C::fileName),
         intProperty("upID", &C::upID), objectProperty("version", &C::version)});
    return info;
}

const TRemotableClassInfo &EventLog::StaticClassInfo()
{
    using C = EventLog;
    static const TRemotableClassInfo info =
        makeClass<C>("EventLog", &ServiceEntity::StaticClassInfo(),
                     {textProperty("category", &C::category), textProperty("content", &C::content),
                      intProperty("eventID", &C::eventID), intProperty("formType", &C::formType),
                      dateProperty("logDate", &C::logDate), textProperty("subCategory", &C::subCategory),
                      textProperty("taxpayerID", &C::taxpayerID)});
    return info;
}

const TRemotableClassInfo &CustomEntity::StaticClassInfo()
{
    using C = CustomEntity;
    static const TRemotableClassInfo info = makeClass<C>(
        "CustomEntity", &SimpleServiceEntity::StaticClassInfo(), {bytesProperty("content", &C::content)});
    return info;
}

const TRemotableClassInfo &UserEntity::StaticClassInfo()
{
    using C = UserEntity;
    static const TRemotableClassInfo info =
        makeClass<C>("UserEntity", &SimpleServiceEntity::StaticClassInfo(),
                     {intProperty("userID", &C::userID), textProperty("userName", &C::userName),
                      textProperty("name", &C::name), textProperty("userType", &C::userType),
                      textProperty("password", &C::password), textProperty("region", &C::region),
                      boolProperty("enabled", &C::enabled), textProperty("mobile", &C::mobile),
                      textProperty("email", &C::email), textProperty("company", &C::company),
                      textProperty("address", &C::address), textProperty("postCode", &C::postCode),
                      textProperty("workPhone", &C::workPhone), textProperty("fax", &C::fax),
                      textProperty("industry", &C::industry), textProperty("taxPayerID", &C::taxPayerID)});
    return info;
}

const TRemotableClassInfo &RegionEntity::StaticClassInfo()
{
    using C = RegionEntity;
    static const TRemotableClassInfo info = makeClass<C>(
        "RegionEntity", &TRemotable::StaticClassInfo(),
        {textProperty("CODE", &C::CODE), textProperty("ID", &C::ID), textProperty("INPUT_MAN", &C::INPUT_MAN),
         dateProperty("INPUT_TIME", &C::INPUT_TIME), textProperty("NAME", &C::NAME),
         textProperty("PID", &C::PID), textProperty("REMARK", &C::REMARK), textProperty("RTYPE", &C::RTYPE),
         textProperty("USE_STATE", &C::USE_STATE)});
    return info;
}

const TRemotableClassInfo &MessageEntity::StaticClassInfo()
{
    using C = MessageEntity;
    static const TRemotableClassInfo info =
        makeClass<C>("MessageEntity", &TRemotable::StaticClassInfo(),
                     {textProperty("action", &C::action), textProperty("actionType", &C::actionType),
                      dateProperty("createDate", &C::createDate), intProperty("level", &C::level),
                      textProperty("message", &C::message), textProperty("source", &C::source)});
    return info;
}

const TRemotableClassInfo &HalvexUser::StaticClassInfo()
{
    using C = HalvexUser;
    static const TRemotableClassInfo info =
        makeClass<C>("HalvexUser", &TRemotable::StaticClassInfo(),
                     {textProperty("address", &C::address),
                      dateProperty("birthday", &C::birthday),
                      textProperty("company", &C::company),
                      textProperty("customerCode", &C::customerCode),
                      textProperty("email", &C::email),
                      boolProperty("enabled", &C::enabled),
                      textProperty("fax", &C::fax),
                      intProperty("gender", &C::gender),
                      textProperty("mobile", &C::mobile),
                      textProperty("name", &C::name),
                      textProperty("password", &C::password),
                      textProperty("postCode", &C::postCode),
                      intProperty("userId", &C::userId),
                      textProperty("userName", &C::userName),
                      textProperty("userType", &C::userType),
                      textProperty("industry", &C::industry),
                      textProperty("workPhone", &C::workPhone),
                      textProperty("region", &C::region),
                      boolProperty("admin", &C::admin),
                      textProperty("taxNO", &C::taxNO, Kind::AnsiText),
                      textProperty("ntaxNO", &C::ntaxNO, Kind::AnsiText)});
    return info;
}

const TRemotableClassInfo &Customer::StaticClassInfo()
{
    using C = Customer;
    // The member property_ goes on the wire as "property"; the lambda lets the property be renamed
    // before it goes into the list.
    static const TRemotableClassInfo info = [] {
        TRemotableProperty property = textProperty("property_", &C::property_);
        // Only ExternalName changes, so FindProperty finds this property under "property_".
        externalName(property, "property");
        return makeClass<C>("Customer", &TRemotable::StaticClassInfo(),
                            {objectProperty("adminUser", &C::adminUser),
                             intProperty("adminUserId", &C::adminUserId),
                             textProperty("customerAddress", &C::customerAddress),
                             textProperty("customerCode", &C::customerCode),
                             textProperty("customerDegreeCode", &C::customerDegreeCode),
                             textProperty("customerEName", &C::customerEName),
                             textProperty("customerEmail", &C::customerEmail),
                             textProperty("customerFax", &C::customerFax),
                             textProperty("customerID", &C::customerID),
                             textProperty("customerMobile", &C::customerMobile),
                             textProperty("customerName", &C::customerName),
                             textProperty("customerPostcode", &C::customerPostcode),
                             textProperty("customerShortName", &C::customerShortName),
                             textProperty("customerTel", &C::customerTel),
                             textProperty("customerWeb", &C::customerWeb),
                             textProperty("customerWebLink", &C::customerWebLink),
                             textProperty("industryId", &C::industryId),
                             textProperty("ntaxNO", &C::ntaxNO),
                             intProperty("priority", &C::priority),
                             property,
                             textProperty("regionId", &C::regionId),
                             textProperty("registerDate", &C::registerDate),
                             textArrayProperty("superiors", &C::superiors),
                             textProperty("taxNO", &C::taxNO),
                             textProperty("useState", &C::useState),
                             textProperty("zone", &C::zone),
                             textProperty("servicerENO", &C::servicerENO, Kind::AnsiText)});
    }();
    return info;
}

const TRemotableClassInfo &HalvexExternalUser::StaticClassInfo()
{
    using C = HalvexExternalUser;
    static const TRemotableClassInfo info = makeClass<C>(
        "HalvexExternalUser", &TRemotable::StaticClassInfo(),
        {textProperty("halvexUserName", &C::halvexUserName), textProperty("userName", &C::userName),
         textProperty("userNameType", &C::userNameType), textProperty("password", &C::password),
         textProperty("userType", &C::userType), textProperty("regionId", &C::regionId)},
        false);
    return info;
}

namespace {

// classes and arrays are lookup lists of pointers. arrayInfos owns only the array infos created by
// addArray below; infos added later through the Register functions are not owned here.
struct TypeRegistry
{
    std::vector<const TRemotableClassInfo *> classes;
    std::vector<const TRemotableArrayTypeInfo *> arrays;
    std::vector<std::unique_ptr<TRemotableArrayTypeInfo>> arrayInfos;
};

// The registered classes in their order; each array type follows its item class.
TypeRegistry &typeRegistry()
{
    // Built once, on the first call of any lookup or register function. Every StaticClassInfo it
    // calls builds its own info at that point.
    static TypeRegistry registry = [] {
        TypeRegistry r;
        auto addClass = [&r](const TRemotableClassInfo &info) { r.classes.push_back(&info); };
        // ns is a plain function pointer, which captureless lambdas convert to. The deployment is
        // read only when NamespaceOf is called, not when the array is registered.
        auto addArray = [&r](const char *name, const TRemotableClassInfo &item, QString (*ns)()) {
            auto a = std::make_unique<TRemotableArrayTypeInfo>();
            a->TypeName = QString::fromLatin1(name);
            a->ItemClass = &item;
            a->NamespaceOf = ns;
            r.arrays.push_back(a.get());
            r.arrayInfos.push_back(std::move(a));
        };
        // This order is the order the lookups scan, and each array type is added right after its
        // item class. HalvexExternalUser builds an info but is not in this list; only a
        // RegisterRemotableClass call can add it.
        addClass(ExtendedProperty::StaticClassInfo());
        addArray("ArrayOf_tns1_ExtendedProperty", ExtendedProperty::StaticClassInfo(),
                 [] { return HalvexDeployment().ArrayNamespaceData; });
        addClass(SimpleServiceEntity::StaticClassInfo());
        addClass(ServiceEntity::StaticClassInfo());
        addClass(Principal::StaticClassInfo());
        addClass(Version::StaticClassInfo());
        addArray("ArrayOf_tns1_Version", Version::StaticClassInfo(),
                 [] { return HalvexDeployment().ArrayNamespaceSupport; });
        addClass(UpdatePackage::StaticClassInfo());
        addClass(EventLog::StaticClassInfo());
        addClass(CustomEntity::StaticClassInfo());
        addClass(UserEntity::StaticClassInfo());
        addClass(RegionEntity::StaticClassInfo());
        addClass(MessageEntity::StaticClassInfo());
        addClass(Attribute::StaticClassInfo());
        addArray("ArrayOf_tns1_Attribute", Attribute::StaticClassInfo(),
                 [] { return HalvexDeployment().ArrayNamespaceSecurity; });
        addClass(HalvexUser::StaticClassInfo());
        addClass(Customer::StaticClassInfo());
        return r;
    }();
    return registry;
}

} // namespace

const std::vector<const TRemotableClassInfo *> &RegisteredRemotableClasses()
{
    return typeRegistry().classes;
}

const std::vector<const TRemotableArrayTypeInfo *> &RegisteredRemotableArrayTypes()
{
    return typeRegistry().arrays;
}

// A linear, case-sensitive scan. When two registered infos share a ClassName, the one registered
// first wins.
const TRemotableClassInfo *FindRemotableClass(const QString &className)
{
    for (const TRemotableClassInfo *c : typeRegistry().classes) {
        if (c->ClassName == className)
            return c;
    }
    return nullptr;
}

// Both the namespace and the XML type name must match exactly. A class registered under an empty
// Namespace matches only an empty ns.
const TRemotableClassInfo *FindRemotableClassByXmlType(const QString &ns, const QString &xmlType)
{
    for (const TRemotableClassInfo *c : typeRegistry().classes) {
        if (c->XmlTypeName == xmlType && c->Namespace == ns)
            return c;
    }
    return nullptr;
}

const TRemotableArrayTypeInfo *FindRemotableArrayType(const QString &typeName)
{
    for (const TRemotableArrayTypeInfo *a : typeRegistry().arrays) {
        if (a->TypeName == typeName)
            return a;
    }
    return nullptr;
}

// Duplicates are detected by address, not by name. A second info with the same ClassName is still
// appended, and FindRemotableClass keeps returning the earlier one.
void RegisterRemotableClass(const TRemotableClassInfo &info)
{
    auto &classes = typeRegistry().classes;
    if (std::find(classes.begin(), classes.end(), &info) == classes.end())
        classes.push_back(&info);
}

// Like RegisterRemotableClass, this removes duplicates by address only and appends to the end of
// the scan order.
void RegisterRemotableArrayType(const TRemotableArrayTypeInfo &info)
{
    auto &arrays = typeRegistry().arrays;
    if (std::find(arrays.begin(), arrays.end(), &info) == arrays.end())
        arrays.push_back(&info);
}

// Removes every entry with this address, and built-in classes can be removed too. Removal does not
// destroy the info, which the caller still owns.
void UnRegisterRemotableClass(const TRemotableClassInfo &info)
{
    auto &classes = typeRegistry().classes;
    classes.erase(std::remove(classes.begin(), classes.end(), &info), classes.end());
}

// For an array type created in typeRegistry, this removes only the pointer. The object stays alive
// in arrayInfos, so it can be registered again later.
void UnRegisterRemotableArrayType(const TRemotableArrayTypeInfo &info)
{
    auto &arrays = typeRegistry().arrays;
    arrays.erase(std::remove(arrays.begin(), arrays.end(), &info), arrays.end());
}
