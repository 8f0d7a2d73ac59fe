#pragma once

// The request/reply document of every service call: a head (service, user) and a body (a tree of
// items and properties, simple name-value pairs, or a raw XML fragment). THalvexXMLBeanParser
// (unitHalvexCommonXmlBeanParser.h) writes it as XML and reads it back.
//
// Ownership: an item owns its entries; the document owns its nodes. After a reply was read,
// Body may also be designated by Request and Response; each distinct node is freed once.
// Lookups by key ignore letter case unless an operation says otherwise; lists keep insertion
// order and allow duplicate keys.

#include "HalvexCoreExport.h"
#include "framework/core/unit/system/unitHalvexException.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <variant>
#include <vector>

class TRemotable;
struct TRemotableClassInfo;

// Raised when a number does not fit the property it is meant for.
class HALVEX_CORE_EXPORT ERangeError : public EHalvexError
{
public:
    using EHalvexError::EHalvexError;
    const char *ClassName() const override { return "ERangeError"; }
};

struct HALVEX_CORE_EXPORT THalvexNameValue
{
    THalvexNameValue() = default;
    THalvexNameValue(const QString &name, const QString &value) : Name(name), Value(value) {}
    QString Name;
    QString Value;
};

// Base of every head and body node: extra child values (written as child elements) and
// attributes.
class HALVEX_CORE_EXPORT TCommonNodeObject
{
public:
    virtual ~TCommonNodeObject();

    QList<THalvexNameValue> NodeProperties;
    QList<THalvexNameValue> AttributeProperties;

    // Append a pair (no replacement).
    void SetNodeValue(const QString &Name, const QString &Value);
    void SetAttributeValue(const QString &Name, const QString &Value);
    // The value of the first pair with that name; empty when none.
    QString GetNodeValue(const QString &Name) const;
    QString GetAttributeValue(const QString &Name) const;
    // Remove the first pair with that name; false when none.
    bool DeleteNodeValue(const QString &Name);
    bool DeleteAttributeValue(const QString &Name);
    bool ExistsNode(const QString &Name) const;
    bool ExistsAttribute(const QString &Name) const;
};

class HALVEX_CORE_EXPORT TService : public TCommonNodeObject
{
public:
    QString SessionId;
    QString Handler;
    QString HandleTime;
    QString Action;
    bool Synchronize = false;
    QString ReplyCode;
    QString ReplyMessage;
    QString LastServiceTime;
    QString Principal;
    QString Credentials;

    // True when ReplyCode is blank or exactly "0".
    bool IsSucceed() const;
};

class HALVEX_CORE_EXPORT TUser : public TCommonNodeObject
{
public:
    QString UserId;
    QString LoginName;
    QString Password;
    QString LoginType;
    QString UserType;
    QString EncryptedPassword;
};

class HALVEX_CORE_EXPORT TItemProperty
{
public:
    TItemProperty() = default;
    TItemProperty(const QString &name, const QString &nodeValue) : Name(name), NodeValue(nodeValue) {}

    QString Name;
    QString Value; // kept, never written or read by the XML form
    QString Datatype;
    QString PropValue; // the "value" attribute of a prop element
    QString NodeValue; // the element's text
    QList<THalvexNameValue> ExtProps;

    // PropValue when non-empty, else NodeValue.
    QString GetValue() const { return PropValue.isEmpty() ? NodeValue : PropValue; }
    void SetExtProperty(const QString &Name, const QString &Value);
    QString GetExtProperty(const QString &Name) const;
};

// A property group: written as an "item" element (attribute name = its key) of "prop" elements.
class HALVEX_CORE_EXPORT TItemPropertyGroup
{
public:
    std::vector<std::unique_ptr<TItemProperty>> Properties;
    TItemProperty *Add(const QString &Name, const QString &NodeValue);
};

class TItem;

// One entry of an item: a key and exactly one owned object of one of three kinds.
struct HALVEX_CORE_EXPORT TItemEntry
{
    QString Key;
    std::variant<std::unique_ptr<TItemProperty>, std::unique_ptr<TItem>, std::unique_ptr<TItemPropertyGroup>>
        Object;

    TItemProperty *Property() const;
    TItem *SubItem() const;
    TItemPropertyGroup *Group() const;
};

// The caller owns the objects in these maps (position -> object).
using THalvexObjectMap = std::map<int, std::unique_ptr<TRemotable>>;

class HALVEX_CORE_EXPORT TItem : public TCommonNodeObject
{
public:
    explicit TItem(const QString &Name = QString(), const QString &PopName = QString());
    ~TItem() override;

    QString Name;
    QString PopName; // the "name" attribute of the element

    const std::vector<TItemEntry> &Items() const { return m_items; }
    int ItemCount() const { return static_cast<int>(m_items.size()); }
    // Position of the first entry with that key (ignoring case), -1 when none.
    int IndexOfKey(const QString &Key) const;

    void AddProperty(const QString &Name, const QString &Value);
    void AddProperty(const QString &GroupName, const QString &Name, const QString &Value);
    void AddProperty(int Index, const QString &Name, const QString &Value);
    void InsertProperty(int Index, const QString &Name, const QString &Value);
    void SetProperty(const QString &Name, const QString &Value);
    QString GetProperty(const QString &Name, bool IgnoreCase = false) const;
    QString GetProperty(int Index) const;
    QString GetPropName(int Index) const;
    int PropertyCount() const;
    // Appends a group with an empty key; the item takes ownership.
    void Add(std::unique_ptr<TItemPropertyGroup> Group);
    void Clear();
    // Appends an existing property under its name (the reader uses it).
    TItemProperty *AppendProperty(std::unique_ptr<TItemProperty> Property);

    TItem *AddSubItem();
    TItem *AddSubItem(const QString &Name);
    // Obj: one property per published property of its class (name, value as text).
    TItem *AddSubItem(const QString &Name, const QString &PopName, const TRemotable *Obj);
    TItem *AddSubItem(std::unique_ptr<TItem> Item);
    // Appends Item under Key (the reader keys items by their "name" attribute).
    TItem *AddSubItem(const QString &Key, std::unique_ptr<TItem> Item);
    TItem *AddItem(const QString &Name, const QString &PopName);
    TItem *InsertSubItem(int Index, const QString &Name);
    TItem *GetSubItem(const QString &Name) const; // Name compared exactly
    TItem *GetSubItemByAttr(const QString &PopName) const;
    TItem *GetSubItem(int Index) const;
    TItem *GetListItem() const { return GetSubItem(QStringLiteral("items")); }
    int SubItemCount() const;
    // Remove a sub-item: searching from the last entry (DeleteSubItem) or the first
    // (DeleteSubItemBySeq). With FreeIt the item is freed and nullptr returned; without, the
    // caller gets it back and owns it.
    std::unique_ptr<TItem> DeleteSubItem(const QString &Name, bool FreeIt = true);
    std::unique_ptr<TItem> DeleteSubItemBySeq(const QString &Name, bool FreeIt = true);
    std::unique_ptr<TItem> DeleteSubItem(const TItem *Item, bool FreeIt = true);
    // Frees and removes the entry at Index (any kind).
    void DeleteSubItem(int Index);

    // Bridge to the service records (unitHalvexServiceType.h): their class tables list the
    // published properties and set them from text. A record made here (Obj null) belongs to the
    // caller. ----
    THalvexObjectMap GetItemsAsObjects(const TRemotableClassInfo &Class) const;
    TRemotable *GetItemNodeAsObject(const QString &ItemName, const TRemotableClassInfo &Class,
                                    TRemotable *Obj = nullptr) const;
    TRemotable *GetSubItemNodeAsObject(const QString &ItemName, const TRemotableClassInfo &Class,
                                       TRemotable *Obj = nullptr) const;
    THalvexObjectMap GetSubItemNodeAsObjects(const QString &ItemName, const TRemotableClassInfo &Class) const;
    TRemotable *GetAsObject(const TRemotableClassInfo &Class, TRemotable *Obj = nullptr) const;
    static bool IsAPropExist(const TRemotable *Obj, const QString &Name);
    // Typed assignment of one text value (ERangeError, EConvertError on failure).
    static void SetHalvexPropValue(TRemotable *Obj, const QString &PropName, const QString &Value);

private:
    void syncNodeValue(const QString &Name, const QString &Value);
    std::unique_ptr<TItem> removeSubItemAt(int index, bool freeIt);

    std::vector<TItemEntry> m_items;
};

class HALVEX_CORE_EXPORT TRequest : public TItem
{
public:
    using TItem::TItem;
    // Iterated in ascending key order.
    std::map<QString, QString> SimplePropertys;
    QString BizXmlString;

    void AddSimpleProperty(const QString &Name, const QString &Value) { SimplePropertys[Name] = Value; }
    QString GetSimpleProperty(const QString &Name) const;
};

class HALVEX_CORE_EXPORT TResponse : public TRequest
{
public:
    using TRequest::TRequest;
};

class HALVEX_CORE_EXPORT THalvexCommonXmlBean
{
public:
    // WithHead creates Service and User; the writer leaves absent head nodes out.
    explicit THalvexCommonXmlBean(bool WithHead = true);
    ~THalvexCommonXmlBean();
    THalvexCommonXmlBean(const THalvexCommonXmlBean &) = delete;
    THalvexCommonXmlBean &operator=(const THalvexCommonXmlBean &) = delete;

    TService *Service() const { return m_service.get(); }
    TUser *User() const { return m_user.get(); }
    TItem *Body() const { return m_body.get(); }
    TRequest *Request() const { return m_request.get(); }
    TResponse *Response() const { return m_response.get(); }
    qint64 CreateTime = 0;

    // Replaces the current Response (freed unless Body or Request still designate it).
    void SetResponse(std::unique_ptr<TResponse> R);
    // The reader: Body becomes Node, and Request and/or Response designate it as well.
    void DesignateBody(std::shared_ptr<TResponse> Node, bool AsRequest, bool AsResponse);

    // The property PropName of the sub-item keyed ItemName in Response's items; nullptr when
    // anything is missing or of another kind. The document keeps ownership.
    TItemProperty *GetPropFromResponeItems(const QString &ItemName, const QString &PropName) const;
    TItemProperty *GetPropFromResponeItems(int Index, const QString &PropName) const;

private:
    std::unique_ptr<TService> m_service;
    std::unique_ptr<TUser> m_user;
    std::shared_ptr<TItem> m_body;
    std::shared_ptr<TRequest> m_request;
    std::shared_ptr<TResponse> m_response;
};

// Appends the names of all published properties of Class (the parent's first).
HALVEX_CORE_EXPORT void GetClassProperties(const TRemotableClassInfo &Class, QStringList &List);
