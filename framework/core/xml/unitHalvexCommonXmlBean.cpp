/*
 * Implements a tree of named records whose entries are properties, sub-items and property groups,
 * kept in one ordered, keyed list, alongside case-insensitive name-value lists for node values and
 * attributes. The tree converts into reflected records: each published property is matched by name
 * and filled from text through assignText, which checks numbers, booleans and date-times before
 * giving a normal form to the property's SetText. The bean holds body, request and response trees
 * as shared pointers, and DesignateBody can make a single tree serve in several of those roles.
 */
#include "framework/core/xml/unitHalvexCommonXmlBean.h"

#include "framework/core/unit/system/unitSystem.h"

#include "framework/core/unit/data/unitHalvexServiceType.h"

#include <QDateTime>

#include <cmath>
#include <limits>

namespace {

// Returns the first index whose name matches ignoring case, or -1; with duplicates the earliest
// wins.
int indexOfName(const QList<THalvexNameValue> &list, const QString &name)
{
    for (int i = 0; i < list.size(); ++i)
        if (list.at(i).Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool sameItemKey(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// An exact lookup goes to FindProperty; ignoring case walks the published properties in order and
// takes the first match.
const TRemotableProperty *publishedProperty(const TRemotableClassInfo &cls, const QString &name,
                                            bool ignoreCase)
{
    if (!ignoreCase)
        return cls.FindProperty(name);
    for (const TRemotableProperty *p : cls.Properties())
        if (p->Name.compare(name, Qt::CaseInsensitive) == 0)
            return p;
    return nullptr;
}

// Parsing as a double accepts fractions and truncates toward zero: " 12.7 " gives 12 and "-3.9"
// gives -3. Empty or unparsable text, and a non-finite result, throw EConvertError.
qint32 checkedInteger(const QString &text)
{
    bool ok = false;
    const double v = std::trunc(text.trimmed().toDouble(&ok));
    if (!ok || !std::isfinite(v))
        throw EConvertError(QStringLiteral("'%1' is not a valid number").arg(text));
    // 2147483648 is above the 32-bit maximum and throws ERangeError.
    if (v < static_cast<double>(std::numeric_limits<qint32>::min()) ||
        v > static_cast<double>(std::numeric_limits<qint32>::max()))
        throw ERangeError(QStringLiteral("Range check error: %1").arg(text));
    return static_cast<qint32>(v);
}

// 64-bit values are read as whole numbers first, so that no digit is lost on the way through a double;
// a decimal fraction is truncated as for the 32-bit kind.
qint64 checkedInt64(const QString &text)
{
    bool ok = false;
    // Whole-number text stays exact here: "9007199254740993" would round to an even value through
    // a double. Text such as "1.5e3" or "12.9" fails here and goes on to the double path, giving
    // 1500 and 12.
    const qint64 exact = text.trimmed().toLongLong(&ok);
    if (ok)
        return exact;
    const double v = std::trunc(text.trimmed().toDouble(&ok));
    if (!ok || !std::isfinite(v))
        throw EConvertError(QStringLiteral("'%1' is not a valid number").arg(text));
    // 2^63 itself is not representable: the upper bound is exclusive.
    if (v < -9223372036854775808.0 || v >= 9223372036854775808.0)
        throw ERangeError(QStringLiteral("Range check error: %1").arg(text));
    return static_cast<qint64>(v);
}

// The error names the caller's original text, not the normal form that was passed as wire; a
// missing setter counts as a refusal.
void setWireText(TRemotable *obj, const TRemotableProperty &p, const QString &wire, const QString &original)
{
    if (!p.SetText || !p.SetText(*obj, wire))
        throw EConvertError(QStringLiteral("'%1' is not a valid value of %2").arg(original, p.Name));
}

// Sets one property from text. plain: the conversion without the "empty text keeps the
// date-time" rule of the typed setter.
void assignText(TRemotable *obj, const TRemotableProperty &p, const QString &value, bool plain)
{
    switch (p.Kind) {
    // Text kinds are passed unchanged, without trimming.
    case TRemotablePropKind::Text:
    case TRemotablePropKind::AnsiText:
        setWireText(obj, p, value, value);
        return;
    case TRemotablePropKind::Integer:
        // The normal form is the parsed number, so " 7.8 " reaches the setter as "7".
        setWireText(obj, p, QString::number(checkedInteger(value)), value);
        return;
    case TRemotablePropKind::Int64:
        setWireText(obj, p, QString::number(checkedInt64(value)), value);
        return;
    case TRemotablePropKind::Boolean: {
        // Only True and False, in any case and with surrounding space, are accepted; "1" and "yes"
        // throw.
        const QString t = value.trimmed();
        if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            setWireText(obj, p, QStringLiteral("true"), value);
        else if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            setWireText(obj, p, QStringLiteral("false"), value);
        else
            throw EConvertError(QStringLiteral("'%1' is not a valid Boolean value").arg(value));
        return;
    }
    case TRemotablePropKind::DateTime: {
        // Empty date text clears the property in plain mode and leaves it untouched otherwise.
        if (value.trimmed().isEmpty()) {
            if (plain)
                setWireText(obj, p, QString(), value);
            return;
        }
        // An XML-schema date-time first, then the local date text of the system.
        const QDateTime iso = QDateTime::fromString(value.trimmed(), Qt::ISODateWithMs);
        // Either way the setter gets ISO text with milliseconds.
        setWireText(obj, p,
                    iso.isValid() ? iso.toString(Qt::ISODateWithMs)
                                  : TryParseDateTime(value).toString(Qt::ISODateWithMs),
                    value);
        return;
    }
    default:
        return; // bytes, objects and arrays are not filled from text
    }
}

// The reverse of assignText's boolean mapping: "true" becomes "True" and any other text, including
// empty text, becomes "False". A property without a getter gives empty text.
QString propertyText(const TRemotable *obj, const TRemotableProperty &p)
{
    if (!p.GetText)
        return QString();
    QString text = p.GetText(*obj);
    if (p.Kind == TRemotablePropKind::Boolean)
        return text == QLatin1String("true") ? QStringLiteral("True") : QStringLiteral("False");
    return text;
}

// Throws when the class has no factory or the factory returns null, so callers never see a null
// record.
std::unique_ptr<TRemotable> newInstance(const TRemotableClassInfo &cls)
{
    std::unique_ptr<TRemotable> obj = cls.Create ? cls.Create() : nullptr;
    if (!obj)
        throw EHalvexError(QStringLiteral("无法创建对象：") + cls.ClassName);
    return obj;
}

// The properties of an entry (a sub-item's property entries or a group's properties).
std::vector<const TItemProperty *> entryProperties(const TItemEntry &entry)
{
    std::vector<const TItemProperty *> props;
    if (TItem *sub = entry.SubItem()) {
        for (const TItemEntry &e : sub->Items())
            if (e.Property())
                props.push_back(e.Property());
    } else if (TItemPropertyGroup *group = entry.Group()) {
        for (const auto &p : group->Properties)
            props.push_back(p.get());
    }
    return props;
}

// Filling a record from an entry: the published property named like each property (trimmed,
// ignoring case) gets its value; others are skipped. tolerant: conversion failures skip that one.
void fillFromEntry(TRemotable *obj, const TItemEntry &entry, bool tolerant)
{
    for (const TItemProperty *prop : entryProperties(entry)) {
        const TRemotableProperty *p = publishedProperty(obj->ClassInfo(), prop->Name.trimmed(), true);
        if (!p)
            continue;
        if (!tolerant) {
            TItem::SetHalvexPropValue(obj, p->Name, prop->GetValue());
            continue;
        }
        try {
            TItem::SetHalvexPropValue(obj, p->Name, prop->GetValue());
        } catch (const EHalvexError &e) {
            // one bad value does not spoil the rest of the record
            LogCaughtException(QStringLiteral("Reading property %1").arg(p->Name), e);
        }
    }
}

// Each property entry of the sub-item by plain conversion from its element text.
void assignNodeValues(TRemotable *obj, const TItem &sub)
{
    for (const TItemEntry &e : sub.Items()) {
        if (TItemProperty *prop = e.Property()) {
            const TRemotableProperty *p = publishedProperty(obj->ClassInfo(), prop->Name.trimmed(), true);
            if (p)
                assignText(obj, *p, prop->NodeValue, true);
        }
    }
}

} // namespace

TCommonNodeObject::~TCommonNodeObject() = default;

// Setting appends without replacing, so a later value under an existing name stays hidden behind
// the earliest one.
void TCommonNodeObject::SetNodeValue(const QString &Name, const QString &Value)
{
    NodeProperties.append({Name, Value});
}

void TCommonNodeObject::SetAttributeValue(const QString &Name, const QString &Value)
{
    AttributeProperties.append({Name, Value});
}

QString TCommonNodeObject::GetNodeValue(const QString &Name) const
{
    const int i = indexOfName(NodeProperties, Name);
    return i < 0 ? QString() : NodeProperties.at(i).Value;
}

QString TCommonNodeObject::GetAttributeValue(const QString &Name) const
{
    const int i = indexOfName(AttributeProperties, Name);
    return i < 0 ? QString() : AttributeProperties.at(i).Value;
}

// Removes only the first match; returns false when the name is absent.
bool TCommonNodeObject::DeleteNodeValue(const QString &Name)
{
    const int i = indexOfName(NodeProperties, Name);
    if (i < 0)
        return false;
    NodeProperties.removeAt(i);
    return true;
}

bool TCommonNodeObject::DeleteAttributeValue(const QString &Name)
{
    const int i = indexOfName(AttributeProperties, Name);
    if (i < 0)
        return false;
    AttributeProperties.removeAt(i);
    return true;
}

bool TCommonNodeObject::ExistsNode(const QString &Name) const
{
    return indexOfName(NodeProperties, Name) >= 0;
}

bool TCommonNodeObject::ExistsAttribute(const QString &Name) const
{
    return indexOfName(AttributeProperties, Name) >= 0;
}

bool TService::IsSucceed() const
{
    // "" and "   " succeed, and so does "0"; " 0 " fails, since only the emptiness test trims.
    return ReplyCode.trimmed().isEmpty() || ReplyCode == QLatin1String("0");
}

void TItemProperty::SetExtProperty(const QString &Name, const QString &Value)
{
    ExtProps.append({Name, Value});
}

QString TItemProperty::GetExtProperty(const QString &Name) const
{
    const int i = indexOfName(ExtProps, Name);
    return i < 0 ? QString() : ExtProps.at(i).Value;
}

TItemProperty *TItemPropertyGroup::Add(const QString &Name, const QString &NodeValue)
{
    Properties.push_back(std::make_unique<TItemProperty>(Name, NodeValue));
    return Properties.back().get();
}

// Each accessor returns the entry's object only when the variant holds that kind, otherwise null.
TItemProperty *TItemEntry::Property() const
{
    const auto *p = std::get_if<std::unique_ptr<TItemProperty>>(&Object);
    return p ? p->get() : nullptr;
}

TItem *TItemEntry::SubItem() const
{
    const auto *p = std::get_if<std::unique_ptr<TItem>>(&Object);
    return p ? p->get() : nullptr;
}

TItemPropertyGroup *TItemEntry::Group() const
{
    const auto *p = std::get_if<std::unique_ptr<TItemPropertyGroup>>(&Object);
    return p ? p->get() : nullptr;
}

TItem::TItem(const QString &Name, const QString &PopName) : Name(Name), PopName(PopName) {}

TItem::~TItem() = default;

// Matches the entry key, not the item's Name, ignoring case; the first match wins.
int TItem::IndexOfKey(const QString &Key) const
{
    for (int i = 0; i < ItemCount(); ++i)
        if (sameItemKey(m_items[i].Key, Key))
            return i;
    return -1;
}

// Only an existing node value is replaced, and the replacement moves to the end of the list; when
// none exists, nothing is added.
void TItem::syncNodeValue(const QString &Name, const QString &Value)
{
    if (ExistsNode(Name)) {
        DeleteNodeValue(Name);
        SetNodeValue(Name, Value);
    }
}

// The key is the property's name at the time of appending; the returned pointer is valid while the
// entry exists.
TItemProperty *TItem::AppendProperty(std::unique_ptr<TItemProperty> Property)
{
    TItemProperty *raw = Property.get();
    m_items.push_back({raw->Name, std::move(Property)});
    return raw;
}

void TItem::AddProperty(const QString &Name, const QString &Value)
{
    // The first entry with that key is removed whatever its kind, so a sub-item or group keyed the
    // same is dropped too; later duplicates stay.
    const int i = IndexOfKey(Name);
    if (i >= 0)
        m_items.erase(m_items.begin() + i);
    syncNodeValue(Name, Value);
    AppendProperty(std::make_unique<TItemProperty>(Name, Value));
}

void TItem::AddProperty(const QString &GroupName, const QString &Name, const QString &Value)
{
    TItemPropertyGroup *group = nullptr;
    for (const TItemEntry &e : m_items)
        if (e.Group() && sameItemKey(e.Key, GroupName)) {
            group = e.Group();
            break;
        }
    // Only an existing group syncs the node value. The name is added even when the group already
    // has it.
    if (group) {
        syncNodeValue(Name, Value);
    } else {
        auto created = std::make_unique<TItemPropertyGroup>();
        group = created.get();
        m_items.push_back({GroupName, std::move(created)});
    }
    group->Add(Name, Value);
}

void TItem::AddProperty(int Index, const QString &Name, const QString &Value)
{
    // Index counts all entries and must land on a group. Otherwise a new group keyed by the
    // decimal index is appended: Index 5 with three entries makes a group keyed "5" at position 3.
    TItemPropertyGroup *group = Index >= 0 && Index < ItemCount() ? m_items[Index].Group() : nullptr;
    if (!group) {
        auto created = std::make_unique<TItemPropertyGroup>();
        group = created.get();
        m_items.push_back({QString::number(Index), std::move(created)});
    }
    syncNodeValue(Name, Value);
    group->Add(Name, Value);
}

void TItem::InsertProperty(int Index, const QString &Name, const QString &Value)
{
    // Out-of-range indexes are clamped: -2 inserts first, and 99 with three entries appends. No
    // existing key is removed and no node value is synced.
    const int at = std::clamp(Index, 0, ItemCount());
    m_items.insert(m_items.begin() + at, TItemEntry{Name, std::make_unique<TItemProperty>(Name, Value)});
}

void TItem::SetProperty(const QString &Name, const QString &Value)
{
    // When the key belongs to a sub-item or group, a new property is appended beside it. When it
    // matches a property, only that property's name and value change: SetProperty("CODE", "1")
    // over key "Code" renames the property but keeps the entry key "Code".
    const int i = IndexOfKey(Name);
    TItemProperty *prop = i >= 0 ? m_items[i].Property() : nullptr;
    if (!prop) {
        AppendProperty(std::make_unique<TItemProperty>(Name, Value));
        return;
    }
    syncNodeValue(Name, Value);
    prop->Name = Name;
    prop->NodeValue = Value;
}

// Compares property names, not keys, and only property entries count.
QString TItem::GetProperty(const QString &Name, bool IgnoreCase) const
{
    for (const TItemEntry &e : m_items)
        if (TItemProperty *p = e.Property())
            if (p->Name.compare(Name, IgnoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0)
                return p->GetValue();
    return QString();
}

// Index counts property entries only: with entries [property A, sub-item, property B], index 1
// gives B. Any index out of range gives empty text.
QString TItem::GetProperty(int Index) const
{
    int n = 0;
    for (const TItemEntry &e : m_items)
        if (TItemProperty *p = e.Property())
            if (n++ == Index)
                return p->GetValue();
    return QString();
}

QString TItem::GetPropName(int Index) const
{
    int n = 0;
    for (const TItemEntry &e : m_items)
        if (TItemProperty *p = e.Property())
            if (n++ == Index)
                return p->Name;
    return QString();
}

int TItem::PropertyCount() const
{
    int n = 0;
    for (const TItemEntry &e : m_items)
        n += e.Property() ? 1 : 0;
    return n;
}

// The group gets an empty key; null is ignored.
void TItem::Add(std::unique_ptr<TItemPropertyGroup> Group)
{
    if (Group)
        m_items.push_back({QString(), std::move(Group)});
}

void TItem::Clear()
{
    m_items.clear();
}

TItem *TItem::AddSubItem()
{
    return AddSubItem(QStringLiteral("item"));
}

TItem *TItem::AddSubItem(const QString &Name)
{
    return AddSubItem(std::make_unique<TItem>(Name));
}

// With an object, each published property is copied as a property entry, its text made by
// propertyText.
TItem *TItem::AddSubItem(const QString &Name, const QString &PopName, const TRemotable *Obj)
{
    TItem *sub = AddSubItem(Name, std::make_unique<TItem>(Name, PopName));
    if (Obj)
        for (const TRemotableProperty *p : Obj->ClassInfo().Properties())
            sub->AppendProperty(std::make_unique<TItemProperty>(p->Name, propertyText(Obj, *p)));
    return sub;
}

// The key is taken from the item's name; a null item is ignored and gives null.
TItem *TItem::AddSubItem(std::unique_ptr<TItem> Item)
{
    const QString key = Item ? Item->Name : QString();
    return AddSubItem(key, std::move(Item));
}

TItem *TItem::AddSubItem(const QString &Key, std::unique_ptr<TItem> Item)
{
    if (!Item)
        return nullptr;
    TItem *raw = Item.get();
    m_items.push_back({Key, std::move(Item)});
    return raw;
}

// An empty name becomes "item".
TItem *TItem::AddItem(const QString &Name, const QString &PopName)
{
    return AddSubItem(Name.isEmpty() ? QStringLiteral("item") : Name, PopName, nullptr);
}

TItem *TItem::InsertSubItem(int Index, const QString &Name)
{
    auto item = std::make_unique<TItem>(Name);
    TItem *raw = item.get();
    // Clamped as in InsertProperty.
    const int at = std::clamp(Index, 0, ItemCount());
    m_items.insert(m_items.begin() + at, TItemEntry{Name, std::move(item)});
    return raw;
}

// Matches the item's Name exactly, with case, unlike the case-insensitive key lookups.
TItem *TItem::GetSubItem(const QString &Name) const
{
    for (const TItemEntry &e : m_items)
        if (TItem *sub = e.SubItem())
            if (sub->Name == Name)
                return sub;
    return nullptr;
}

TItem *TItem::GetSubItemByAttr(const QString &PopName) const
{
    for (const TItemEntry &e : m_items)
        if (TItem *sub = e.SubItem())
            if (sub->PopName == PopName)
                return sub;
    return nullptr;
}

// Index counts sub-items only.
TItem *TItem::GetSubItem(int Index) const
{
    int n = 0;
    for (const TItemEntry &e : m_items)
        if (TItem *sub = e.SubItem())
            if (n++ == Index)
                return sub;
    return nullptr;
}

int TItem::SubItemCount() const
{
    int n = 0;
    for (const TItemEntry &e : m_items)
        n += e.SubItem() ? 1 : 0;
    return n;
}

// The entry must hold a sub-item, or std::get throws. With freeIt, the moved pointer is destroyed
// on return; otherwise the caller takes ownership.
std::unique_ptr<TItem> TItem::removeSubItemAt(int index, bool freeIt)
{
    auto owned = std::move(std::get<std::unique_ptr<TItem>>(m_items[index].Object));
    m_items.erase(m_items.begin() + index);
    if (freeIt)
        return nullptr;
    return owned;
}

std::unique_ptr<TItem> TItem::DeleteSubItem(const QString &Name, bool FreeIt)
{
    // Scans from the end, so the last sub-item with that name goes; DeleteSubItemBySeq scans from
    // the start and removes the first.
    for (int i = ItemCount() - 1; i >= 0; --i)
        if (TItem *sub = m_items[i].SubItem(); sub && sub->Name == Name)
            return removeSubItemAt(i, FreeIt);
    return nullptr;
}

std::unique_ptr<TItem> TItem::DeleteSubItemBySeq(const QString &Name, bool FreeIt)
{
    for (int i = 0; i < ItemCount(); ++i)
        if (TItem *sub = m_items[i].SubItem(); sub && sub->Name == Name)
            return removeSubItemAt(i, FreeIt);
    return nullptr;
}

// A null Item matches nothing.
std::unique_ptr<TItem> TItem::DeleteSubItem(const TItem *Item, bool FreeIt)
{
    for (int i = ItemCount() - 1; i >= 0; --i)
        if (Item && m_items[i].SubItem() == Item)
            return removeSubItemAt(i, FreeIt);
    return nullptr;
}

// Index counts all entries, not just sub-items, and removes an entry of any kind.
void TItem::DeleteSubItem(int Index)
{
    if (Index >= 0 && Index < ItemCount())
        m_items.erase(m_items.begin() + Index);
}

void GetClassProperties(const TRemotableClassInfo &Class, QStringList &List)
{
    // Appends to List without clearing it.
    for (const TRemotableProperty *p : Class.Properties())
        List.append(p->Name);
}

bool TItem::IsAPropExist(const TRemotable *Obj, const QString &Name)
{
    return Obj && Obj->ClassInfo().FindProperty(Name);
}

// The name must match exactly; an unknown name or a null object does nothing. Non-plain mode keeps
// a date-time when the text is empty.
void TItem::SetHalvexPropValue(TRemotable *Obj, const QString &PropName, const QString &Value)
{
    if (!Obj)
        return;
    if (const TRemotableProperty *p = Obj->ClassInfo().FindProperty(PropName))
        assignText(Obj, *p, Value, false);
}

// Results are keyed by position in the entry list, so property entries leave gaps: [property,
// sub-item, group] gives keys 1 and 2. A failed conversion throws out of the whole call.
THalvexObjectMap TItem::GetItemsAsObjects(const TRemotableClassInfo &Class) const
{
    THalvexObjectMap result;
    for (int i = 0; i < ItemCount(); ++i) {
        if (!m_items[i].SubItem() && !m_items[i].Group())
            continue;
        std::unique_ptr<TRemotable> obj = newInstance(Class);
        fillFromEntry(obj.get(), m_items[i], false);
        result[i] = std::move(obj);
    }
    return result;
}

TRemotable *TItem::GetItemNodeAsObject(const QString &ItemName, const TRemotableClassInfo &Class,
                                       TRemotable *Obj) const
{
    // A missing key returns null and leaves a passed Obj untouched.
    const int i = IndexOfKey(ItemName);
    if (i < 0)
        return nullptr;
    std::unique_ptr<TRemotable> created;
    if (!Obj) {
        created = newInstance(Class);
        Obj = created.get();
    }
    fillFromEntry(Obj, m_items[i], true);
    // Ownership of a record made here passes to the caller only after filling; a passed Obj stays
    // the caller's.
    created.release();
    return Obj;
}

TRemotable *TItem::GetSubItemNodeAsObject(const QString &ItemName, const TRemotableClassInfo &Class,
                                          TRemotable *Obj) const
{
    const int i = IndexOfKey(ItemName);
    if (i < 0)
        return nullptr;
    std::unique_ptr<TRemotable> created;
    if (!Obj) {
        created = newInstance(Class);
        Obj = created.get();
    }
    // Only a sub-item entry fills the record; for any other kind the record comes back unfilled.
    if (TItem *sub = m_items[i].SubItem())
        assignNodeValues(Obj, *sub);
    created.release();
    return Obj;
}

THalvexObjectMap TItem::GetSubItemNodeAsObjects(const QString &ItemName,
                                                const TRemotableClassInfo &Class) const
{
    THalvexObjectMap result;
    const QString wanted = ItemName.trimmed();
    for (int i = 0; i < ItemCount(); ++i) {
        // Keys are compared exactly, with case, to the trimmed name. Every matching entry gets a
        // record, even one that is not a sub-item.
        if (m_items[i].Key != wanted)
            continue;
        std::unique_ptr<TRemotable> obj = newInstance(Class);
        if (TItem *sub = m_items[i].SubItem())
            assignNodeValues(obj.get(), *sub);
        result[i] = std::move(obj);
    }
    return result;
}

TRemotable *TItem::GetAsObject(const TRemotableClassInfo &Class, TRemotable *Obj) const
{
    std::unique_ptr<TRemotable> created;
    if (!Obj) {
        created = newInstance(Class);
        Obj = created.get();
    }
    // The properties come from Obj's own class, so a passed Obj overrides Class. An attribute wins
    // over a property of the same name. A name found in neither gives empty text: text properties
    // are set empty and date-times cleared, while integer and boolean properties throw.
    for (const TRemotableProperty *p : Obj->ClassInfo().Properties()) {
        const QString value =
            ExistsAttribute(p->Name) ? GetAttributeValue(p->Name) : GetProperty(p->Name, false);
        assignText(Obj, *p, value, true);
    }
    created.release();
    return Obj;
}

QString TRequest::GetSimpleProperty(const QString &Name) const
{
    const auto it = SimplePropertys.find(Name);
    return it == SimplePropertys.end() ? QString() : it->second;
}

// Body, request and response always exist; service and user exist only with WithHead and are
// otherwise null.
THalvexCommonXmlBean::THalvexCommonXmlBean(bool WithHead)
    : m_body(std::make_shared<TItem>()), m_request(std::make_shared<TRequest>()),
      m_response(std::make_shared<TResponse>())
{
    if (WithHead) {
        m_service = std::make_unique<TService>();
        m_user = std::make_unique<TUser>();
    }
}

THalvexCommonXmlBean::~THalvexCommonXmlBean() = default;

void THalvexCommonXmlBean::SetResponse(std::unique_ptr<TResponse> R)
{
    // Only the response changes, even if the body or request shared the old one.
    m_response = std::shared_ptr<TResponse>(std::move(R));
}

void THalvexCommonXmlBean::DesignateBody(std::shared_ptr<TResponse> Node, bool AsRequest, bool AsResponse)
{
    // The body is always replaced, with null if Node is null.
    m_body = Node;
    if (AsRequest)
        m_request = Node;
    if (AsResponse)
        m_response = Node;
}

TItemProperty *THalvexCommonXmlBean::GetPropFromResponeItems(const QString &ItemName,
                                                             const QString &PropName) const
{
    if (!m_response)
        return nullptr;
    // ItemName is matched as a key, ignoring case, and must lead to a sub-item; PropName is then a
    // key inside it and must lead to a property.
    const int i = m_response->IndexOfKey(ItemName);
    TItem *sub = i >= 0 ? m_response->Items()[i].SubItem() : nullptr;
    if (!sub)
        return nullptr;
    const int j = sub->IndexOfKey(PropName);
    return j >= 0 ? sub->Items()[j].Property() : nullptr;
}

TItemProperty *THalvexCommonXmlBean::GetPropFromResponeItems(int Index, const QString &PropName) const
{
    if (!m_response || Index < 0 || Index >= m_response->ItemCount())
        return nullptr;
    // Only a sub-item has entries of its own; any other kind has no such property.
    TItem *sub = m_response->Items()[Index].SubItem();
    if (!sub)
        return nullptr;
    const int j = sub->IndexOfKey(PropName);
    return j >= 0 ? sub->Items()[j].Property() : nullptr;
}
