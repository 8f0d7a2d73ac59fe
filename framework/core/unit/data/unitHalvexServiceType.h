#pragma once

// The record types that travel as SOAP-encoded values between the client and the platform's
// services, and the base of the local user profile. Each class describes its published
// properties in one table (TRemotableClassInfo): name, element name, kind, wire type, and
// accessors (text get and set for simple kinds; object, array and text-array access for the
// others). The SOAP layer and the document bridge both serialise through that table, in its
// order, parent's properties first.
//
// Ownership: a record owns the objects and arrays it holds (arrays may hold empty slots), except
// the value of an Attribute, which stays the caller's.

#include "HalvexCoreExport.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TRemotable;
struct TRemotableClassInfo;

enum class TRemotablePropKind
{
    Text,        // wide string, xsd:string
    AnsiText,    // 8-bit string, xsd:string on the wire
    Integer,     // 32-bit, xsd:int
    Int64,       // 64-bit, xsd:long
    Boolean,     // xsd:boolean ("true"/"false")
    DateTime,    // xsd:dateTime, may be absent
    Bytes,       // xsd:base64Binary
    Object,      // one record of ItemClass, may be absent
    ObjectArray, // records of ItemClass, wire type ArrayType
    TextArray,   // texts
    AnyObject,   // a record the property only refers to (Attribute.value)
};

struct HALVEX_CORE_EXPORT TRemotableProperty
{
    QString Name;         // the property's name
    QString ExternalName; // the element's name on the wire
    TRemotablePropKind Kind = TRemotablePropKind::Text;
    QString WireType; // "xsd:string", "xsd:int", ..., a class name or an array type name
    const TRemotableClassInfo *ItemClass = nullptr; // Object and ObjectArray

    // Simple kinds: the value as the wire text (Boolean "true"/"false", date-time ISO 8601,
    // bytes Base64; an absent date-time is empty) and back. SetText answers false for a text
    // that is not a value of the kind (the property then keeps its value).
    std::function<QString(const TRemotable &)> GetText;
    std::function<bool(TRemotable &, const QString &)> SetText;
    // Whether the value is absent (an empty date-time, object or AnyObject): written as nil.
    std::function<bool(const TRemotable &)> IsNil;

    // Object and AnyObject.
    std::function<const TRemotable *(const TRemotable &)> GetObject;
    std::function<void(TRemotable &, std::unique_ptr<TRemotable>)> SetObject; // Object only
    // ObjectArray: empty slots count and read as nullptr.
    std::function<int(const TRemotable &)> Count;
    std::function<const TRemotable *(const TRemotable &, int)> Item;
    std::function<void(TRemotable &, std::unique_ptr<TRemotable>)> Append;
    // TextArray.
    std::function<QStringList(const TRemotable &)> GetTexts;
    std::function<void(TRemotable &, const QStringList &)> SetTexts;
};

struct HALVEX_CORE_EXPORT TRemotableClassInfo
{
    QString ClassName;
    QString XmlTypeName;
    QString Namespace; // empty for a class that is not registered
    const TRemotableClassInfo *Parent = nullptr;
    std::vector<TRemotableProperty> OwnProperties;
    std::function<std::unique_ptr<TRemotable>()> Create;

    // The published properties in wire order: the parent's first.
    std::vector<const TRemotableProperty *> Properties() const;
    const TRemotableProperty *FindProperty(const QString &name) const; // exact name
    bool InheritsFrom(const TRemotableClassInfo &base) const;
};

// The array types: the namespace of each is a deployment setting.
struct HALVEX_CORE_EXPORT TRemotableArrayTypeInfo
{
    QString TypeName;
    const TRemotableClassInfo *ItemClass = nullptr;
    QString (*NamespaceOf)() = nullptr;
    // The namespace from the deployment settings (throws EHalvexError when none are loaded).
    QString Namespace() const { return NamespaceOf ? NamespaceOf() : QString(); }
};

// The namespace of the registered record types.
inline constexpr const char HalvexServiceNamespace[] = "urn:HalvexService";

// The registered types in registration order, and look-ups by class or XML type name.
HALVEX_CORE_EXPORT const std::vector<const TRemotableClassInfo *> &RegisteredRemotableClasses();
HALVEX_CORE_EXPORT const std::vector<const TRemotableArrayTypeInfo *> &RegisteredRemotableArrayTypes();
HALVEX_CORE_EXPORT const TRemotableClassInfo *FindRemotableClass(const QString &className);
HALVEX_CORE_EXPORT const TRemotableClassInfo *FindRemotableClassByXmlType(const QString &ns,
                                                                          const QString &xmlType);
HALVEX_CORE_EXPORT const TRemotableArrayTypeInfo *FindRemotableArrayType(const QString &typeName);
// Other packages add their record and array types at their start-up and remove them at their end
// (main thread, while no call reads the registry); the caller keeps the objects alive in between.
HALVEX_CORE_EXPORT void RegisterRemotableClass(const TRemotableClassInfo &info);
HALVEX_CORE_EXPORT void RegisterRemotableArrayType(const TRemotableArrayTypeInfo &info);
HALVEX_CORE_EXPORT void UnRegisterRemotableClass(const TRemotableClassInfo &info);
HALVEX_CORE_EXPORT void UnRegisterRemotableArrayType(const TRemotableArrayTypeInfo &info);

class HALVEX_CORE_EXPORT TRemotable
{
public:
    virtual ~TRemotable();
    virtual const TRemotableClassInfo &ClassInfo() const = 0;
    static const TRemotableClassInfo &StaticClassInfo();
};

class HALVEX_CORE_EXPORT ExtendedProperty : public TRemotable
{
public:
    QString name;
    QString value;
    const TRemotableClassInfo &ClassInfo() const override { return StaticClassInfo(); }
    static const TRemotableClassInfo &StaticClassInfo();
};

class HALVEX_CORE_EXPORT Attribute : public TRemotable
{
public:
    QString name;
    TRemotable *value = nullptr; // not owned
    const TRemotableClassInfo &ClassInfo() const override { return StaticClassInfo(); }
    static const TRemotableClassInfo &StaticClassInfo();
};

class HALVEX_CORE_EXPORT SimpleServiceEntity : public TRemotable
{
public:
    QString errCode;
    QString errMsg;
    std::vector<std::unique_ptr<ExtendedProperty>> props; // wire type ArrayOf_tns1_ExtendedProperty

    // The value of the first property named Name (case-sensitive); empty when none.
    QString getProperty(const QString &Name) const;
    // Sets the first property named Name, or appends one.
    void setProperty(const QString &Name, const QString &Value);

    const TRemotableClassInfo &ClassInfo() const override { return StaticClassInfo(); }
    static const TRemotableClassInfo &StaticClassInfo();
};

class HALVEX_CORE_EXPORT ServiceEntity : public SimpleServiceEntity
{
public:
    std::vector<std::unique_ptr<Attribute>> attributes; // wire type ArrayOf_tns1_Attribute

    // The value object of the first attribute named Name (case-sensitive); nullptr when none.
    TRemotable *getAttribute(const QString &Name) const;

    const TRemotableClassInfo &ClassInfo() const override { return StaticClassInfo(); }
    static const TRemotableClassInfo &StaticClassInfo();
};

class HALVEX_CORE_EXPORT Principal : public SimpleServiceEntity
{
public:
    QString PID, email, loginName, password, loginParam;
    const TRemotableClassInfo &ClassInfo() const override { return StaticClassInfo(); }
    static const TRemotableClassInfo &StaticClassInfo();
};

class HALVEX_CORE_EXPORT Version : public SimpleServiceEntity
{
public:
    QString build;
    std::optional<QDateTime> deployDate;
    int moduleID = 0;
    QString moduleName, moduleType, summary;
    int upID = 0;
    QString version, viewName, region;
    const TRemotableClassInfo &ClassInfo() const override { return StaticClassInfo(); }
    static const TRemotableClassInfo &StaticClassInfo();
};

class HALVEX_CORE_EXPORT UpdatePackage : public SimpleServiceEntity
{
public:
    int downloadMode = 0;
    QString downloadURL;
    QByteArray fileContent;
    QString fileName;
    int upID = 0;
    std::unique_ptr<Version> version;
    const TRemotableClassInfo &ClassInfo() const override { return StaticClassInfo(); }
    static const TRemotableClassInfo &StaticClassInfo();
};

class HALVEX_CORE_EXPORT EventLog : public ServiceEntity
{
public:
    QString category, content;
    int eventID = 0;
    int formType = 0;
    std::optional<QDateTime> logDate;
    QString subCategory, taxpayerID;
    const TRemotableClassInfo &ClassInfo() const override { return StaticClassInfo(); }
    static const TRemotableClassInfo &StaticClassInfo();
};

class HALVEX_CORE_EXPORT CustomEntity : public SimpleServiceEntity
{
public:
    QByteArray content;
    const TRemotableClassInfo &ClassInfo() const override { return StaticClassInfo(); }
    static const TRemotableClassInfo &StaticClassInfo();
};

class HALVEX_CORE_EXPORT UserEntity : public SimpleServiceEntity
{
public:
    int userID = 0;
    QString userName, name, userType, password, region;
    bool enabled = false;
    QString mobile, email, company, address, postCode, workPhone, fax, industry, taxPayerID;
    const TRemotableClassInfo &ClassInfo() const override { return StaticClassInfo(); }
    static const TRemotableClassInfo &StaticClassInfo();
};

class HALVEX_CORE_EXPORT RegionEntity : public TRemotable
{
public:
    QString CODE, ID, INPUT_MAN;
    std::optional<QDateTime> INPUT_TIME;
    QString NAME, PID, REMARK, RTYPE, USE_STATE;
    const TRemotableClassInfo &ClassInfo() const override { return StaticClassInfo(); }
    static const TRemotableClassInfo &StaticClassInfo();
};

class HALVEX_CORE_EXPORT MessageEntity : public TRemotable
{
public:
    QString action, actionType;
    std::optional<QDateTime> createDate;
    int level = 0;
    QString message, source;
    const TRemotableClassInfo &ClassInfo() const override { return StaticClassInfo(); }
    static const TRemotableClassInfo &StaticClassInfo();
};

class HALVEX_CORE_EXPORT HalvexUser : public TRemotable
{
public:
    QString address;
    std::optional<QDateTime> birthday;
    QString company, customerCode, email;
    bool enabled = false;
    QString fax;
    int gender = 0;
    QString mobile, name, password, postCode;
    int userId = 0;
    QString userName, userType, industry, workPhone, region;
    bool admin = false;
    QString taxNO;  // 8-bit text
    QString ntaxNO; // 8-bit text
    const TRemotableClassInfo &ClassInfo() const override { return StaticClassInfo(); }
    static const TRemotableClassInfo &StaticClassInfo();
};

class HALVEX_CORE_EXPORT Customer : public TRemotable
{
public:
    std::unique_ptr<HalvexUser> adminUser;
    int adminUserId = 0;
    QString customerAddress, customerCode, customerDegreeCode, customerEName, customerEmail, customerFax,
        customerID, customerMobile, customerName, customerPostcode, customerShortName, customerTel,
        customerWeb, customerWebLink, industryId, ntaxNO;
    int priority = 0;
    QString property_; // element "property"
    QString regionId, registerDate;
    QStringList superiors;
    QString taxNO, useState, zone;
    QString servicerENO; // 8-bit text
    const TRemotableClassInfo &ClassInfo() const override { return StaticClassInfo(); }
    static const TRemotableClassInfo &StaticClassInfo();
};

// Not registered with the type registry.
class HALVEX_CORE_EXPORT HalvexExternalUser : public TRemotable
{
public:
    QString halvexUserName, userName, userNameType, password, userType, regionId;
    const TRemotableClassInfo &ClassInfo() const override { return StaticClassInfo(); }
    static const TRemotableClassInfo &StaticClassInfo();
};

// Helpers for derived records (the user profile, the update service's types): property rows
// over members of a class C.
namespace halvex::remotable {
template <class C>
TRemotableProperty textProperty(const char *name, QString C::*member,
                                TRemotablePropKind kind = TRemotablePropKind::Text)
{
    TRemotableProperty p;
    p.Name = p.ExternalName = QString::fromLatin1(name);
    p.Kind = kind;
    p.WireType = QStringLiteral("xsd:string");
    p.GetText = [member](const TRemotable &o) { return static_cast<const C &>(o).*member; };
    p.SetText = [member](TRemotable &o, const QString &v) {
        static_cast<C &>(o).*member = v;
        return true;
    };
    p.IsNil = [](const TRemotable &) { return false; };
    return p;
}
HALVEX_CORE_EXPORT std::optional<int> parseWireInt(const QString &text);
HALVEX_CORE_EXPORT std::optional<qint64> parseWireInt64(const QString &text);
template <class C> TRemotableProperty intProperty(const char *name, int C::*member)
{
    TRemotableProperty p;
    p.Name = p.ExternalName = QString::fromLatin1(name);
    p.Kind = TRemotablePropKind::Integer;
    p.WireType = QStringLiteral("xsd:int");
    p.GetText = [member](const TRemotable &o) { return QString::number(static_cast<const C &>(o).*member); };
    p.SetText = [member](TRemotable &o, const QString &v) {
        const std::optional<int> n = parseWireInt(v);
        if (n)
            static_cast<C &>(o).*member = *n;
        return n.has_value();
    };
    p.IsNil = [](const TRemotable &) { return false; };
    return p;
}
template <class C> TRemotableProperty int64Property(const char *name, qint64 C::*member)
{
    TRemotableProperty p;
    p.Name = p.ExternalName = QString::fromLatin1(name);
    p.Kind = TRemotablePropKind::Int64;
    p.WireType = QStringLiteral("xsd:long");
    p.GetText = [member](const TRemotable &o) { return QString::number(static_cast<const C &>(o).*member); };
    p.SetText = [member](TRemotable &o, const QString &v) {
        const std::optional<qint64> n = parseWireInt64(v);
        if (n)
            static_cast<C &>(o).*member = *n;
        return n.has_value();
    };
    p.IsNil = [](const TRemotable &) { return false; };
    return p;
}
template <class C> TRemotableProperty boolProperty(const char *name, bool C::*member)
{
    TRemotableProperty p;
    p.Name = p.ExternalName = QString::fromLatin1(name);
    p.Kind = TRemotablePropKind::Boolean;
    p.WireType = QStringLiteral("xsd:boolean");
    p.GetText = [member](const TRemotable &o) {
        return static_cast<const C &>(o).*member ? QStringLiteral("true") : QStringLiteral("false");
    };
    p.SetText = [member](TRemotable &o, const QString &v) {
        const QString t = v.trimmed();
        if (t == QLatin1String("true") || t == QLatin1String("1"))
            static_cast<C &>(o).*member = true;
        else if (t == QLatin1String("false") || t == QLatin1String("0"))
            static_cast<C &>(o).*member = false;
        else
            return false;
        return true;
    };
    p.IsNil = [](const TRemotable &) { return false; };
    return p;
}

template <class C> TRemotableProperty dateProperty(const char *name, std::optional<QDateTime> C::*member)
{
    TRemotableProperty p;
    p.Name = p.ExternalName = QString::fromLatin1(name);
    p.Kind = TRemotablePropKind::DateTime;
    p.WireType = QStringLiteral("xsd:dateTime");
    p.GetText = [member](const TRemotable &o) {
        const std::optional<QDateTime> &d = static_cast<const C &>(o).*member;
        return d ? d->toString(Qt::ISODateWithMs) : QString();
    };
    p.SetText = [member](TRemotable &o, const QString &v) {
        auto &d = static_cast<C &>(o).*member;
        const QString t = v.trimmed();
        if (t.isEmpty()) {
            d.reset();
            return true;
        }
        QDateTime parsed = QDateTime::fromString(t, Qt::ISODateWithMs);
        if (!parsed.isValid())
            parsed = QDateTime::fromString(t, Qt::ISODate);
        if (!parsed.isValid())
            return false;
        d = parsed;
        return true;
    };
    p.IsNil = [member](const TRemotable &o) { return !(static_cast<const C &>(o).*member).has_value(); };
    return p;
}

template <class C> TRemotableProperty bytesProperty(const char *name, QByteArray C::*member)
{
    TRemotableProperty p;
    p.Name = p.ExternalName = QString::fromLatin1(name);
    p.Kind = TRemotablePropKind::Bytes;
    p.WireType = QStringLiteral("xsd:base64Binary");
    p.GetText = [member](const TRemotable &o) {
        return QString::fromLatin1((static_cast<const C &>(o).*member).toBase64());
    };
    p.SetText = [member](TRemotable &o, const QString &v) {
        auto result =
            QByteArray::fromBase64Encoding(v.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!result)
            return false;
        static_cast<C &>(o).*member = *result;
        return true;
    };
    p.IsNil = [](const TRemotable &) { return false; };
    return p;
}

template <class C, class T>
TRemotableProperty arrayProperty(const char *name, std::vector<std::unique_ptr<T>> C::*member,
                                 const char *arrayType)
{
    TRemotableProperty p;
    p.Name = p.ExternalName = QString::fromLatin1(name);
    p.Kind = TRemotablePropKind::ObjectArray;
    p.ItemClass = &T::StaticClassInfo();
    p.WireType = QString::fromLatin1(arrayType);
    p.Count = [member](const TRemotable &o) { return int((static_cast<const C &>(o).*member).size()); };
    p.Item = [member](const TRemotable &o, int i) -> const TRemotable * {
        const auto &items = static_cast<const C &>(o).*member;
        return i >= 0 && size_t(i) < items.size() ? items[size_t(i)].get() : nullptr;
    };
    p.Append = [member](TRemotable &o, std::unique_ptr<TRemotable> value) {
        T *typed = dynamic_cast<T *>(value.get());
        if (value && !typed)
            return;
        value.release();
        (static_cast<C &>(o).*member).emplace_back(typed);
    };
    p.IsNil = [](const TRemotable &) { return false; };
    return p;
}

template <class C>
TRemotableClassInfo makeClass(const char *name, const TRemotableClassInfo *parent,
                              std::vector<TRemotableProperty> props, bool registered = true)
{
    TRemotableClassInfo info;
    info.ClassName = info.XmlTypeName = QString::fromLatin1(name);
    if (registered)
        info.Namespace = QString::fromLatin1(HalvexServiceNamespace);
    info.Parent = parent;
    info.OwnProperties = std::move(props);
    info.Create = [] { return std::unique_ptr<TRemotable>(new C); };
    return info;
}

} // namespace halvex::remotable
