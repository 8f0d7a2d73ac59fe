#include "framework/core/xml/unitHalvexCommonXmlBean.h"

#include "framework/core/unit/unitGbk.h"
#include "framework/core/unit/unitSystem.h"

#include <QDateTime>
#include <QMetaEnum>
#include <QMetaObject>
#include <QMetaProperty>
#include <QObject>

#include <cmath>
#include <limits>

namespace {

int indexOfName(const QList<THalvexNameValue> &list, const QString &name)
{
    for (int i = 0; i < list.size(); ++i)
        if (list.at(i).Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool sameKey(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// ---- property conversion ----

QMetaProperty publishedProperty(const QMetaObject &cls, const QString &name, bool ignoreCase)
{
    for (int i = QObject::staticMetaObject.propertyCount(); i < cls.propertyCount(); ++i) {
        const QMetaProperty p = cls.property(i);
        if (QString::fromLatin1(p.name()).compare(name, ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0)
            return p;
    }
    return QMetaProperty();
}

double readNumber(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        throw EConvertError(QStringLiteral("'%1' is not a valid number").arg(text));
    return v;
}

template <class T>
T checkedIntegral(const QString &text)
{
    const double v = std::trunc(readNumber(text));
    if (v < static_cast<double>(std::numeric_limits<T>::min()) ||
        v > static_cast<double>(std::numeric_limits<T>::max()))
        throw ERangeError(QStringLiteral("Range check error: %1").arg(text));
    return static_cast<T>(v);
}

qint64 checkedInt64(const QString &text)
{
    // Whole numbers are read exactly; others through the decimal reading.
    bool ok = false;
    const qint64 exact = text.trimmed().toLongLong(&ok);
    if (ok)
        return exact;
    const double v = std::trunc(readNumber(text));
    if (v < -9223372036854775808.0 || v >= 9223372036854775808.0)
        throw ERangeError(QStringLiteral("Range check error: %1").arg(text));
    return static_cast<qint64>(v);
}

QDateTime readDateTime(const QString &text)
{
    QDateTime iso = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (iso.isValid())
        return iso;
    try {
        return TryParseDateTime(text);
    } catch (const EConvertError &) {
        // A text that does not read gives the zero date.
        return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
    }
}

// Sets one property from text; plain: the conversions without the "empty keeps the value" rule.
void assignText(QObject *obj, const QMetaProperty &p, const QString &value, bool plain)
{
    QVariant v;
    if (p.isFlagType()) {
        QString keys = value.trimmed();
        if (keys.startsWith(QLatin1Char('[')) && keys.endsWith(QLatin1Char(']')))
            keys = keys.mid(1, keys.size() - 2);
        keys.replace(QLatin1Char(','), QLatin1Char('|')).remove(QLatin1Char(' '));
        bool ok = true;
        const int bits = keys.isEmpty() ? 0 : p.enumerator().keysToValue(keys.toLatin1().constData(), &ok);
        if (!ok)
            throw EConvertError(QStringLiteral("Invalid set value '%1'").arg(value));
        v = bits;
    } else if (p.isEnumType()) {
        bool ok = false;
        const QMetaEnum e = p.enumerator();
        int found = -1;
        for (int i = 0; i < e.keyCount(); ++i)
            if (QString::fromLatin1(e.key(i)).compare(value.trimmed(), Qt::CaseInsensitive) == 0) {
                found = e.value(i);
                ok = true;
                break;
            }
        if (!ok)
            throw EConvertError(QStringLiteral("Invalid enumeration value '%1'").arg(value));
        v = found;
    } else {
        switch (p.metaType().id()) {
        case QMetaType::Bool: {
            const QString t = value.trimmed();
            if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
                v = true;
            else if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
                v = false;
            else
                throw EConvertError(QStringLiteral("Invalid Boolean value '%1'").arg(value));
            break;
        }
        case QMetaType::Int:
            v = checkedIntegral<qint32>(value);
            break;
        case QMetaType::UInt:
            v = checkedIntegral<quint32>(value);
            break;
        case QMetaType::Short:
            v = QVariant::fromValue(checkedIntegral<qint16>(value));
            break;
        case QMetaType::UShort:
            v = QVariant::fromValue(checkedIntegral<quint16>(value));
            break;
        case QMetaType::Char:
        case QMetaType::SChar:
            v = QVariant::fromValue(checkedIntegral<qint8>(value));
            break;
        case QMetaType::UChar:
            v = QVariant::fromValue(checkedIntegral<quint8>(value));
            break;
        case QMetaType::QChar:
            v = QVariant::fromValue(QChar(checkedIntegral<quint16>(value)));
            break;
        case QMetaType::LongLong:
            v = checkedInt64(value);
            break;
        case QMetaType::ULongLong:
            v = static_cast<qulonglong>(checkedInt64(value));
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            if (!plain && value.isEmpty())
                return;
            v = readNumber(value);
            break;
        case QMetaType::QDateTime:
            if (!plain && value.trimmed().isEmpty())
                return;
            v = readDateTime(value);
            break;
        case QMetaType::QString:
            v = value;
            break;
        case QMetaType::QByteArray:
            v = GbkEncode(value);
            break;
        case QMetaType::QVariant:
            v = QVariant(value);
            break;
        default:
            return; // other kinds are left alone
        }
    }
    p.write(obj, v);
}

QString propertyText(const QObject *obj, const QMetaProperty &p)
{
    const QVariant v = p.read(obj);
    if (p.isEnumType() && !p.isFlagType())
        return QString::fromLatin1(p.enumerator().valueToKey(v.toInt()));
    switch (p.metaType().id()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDateTime:
        return v.toDateTime().isValid() ? v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
    case QMetaType::QByteArray:
        return GbkDecode(v.toByteArray());
    default:
        return v.toString();
    }
}

std::unique_ptr<QObject> newInstance(const QMetaObject &cls)
{
    std::unique_ptr<QObject> obj(cls.newInstance());
    if (!obj)
        throw EHalvexError(QStringLiteral("无法创建对象：") + QString::fromLatin1(cls.className()));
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

// Filling an object from an entry: the published property named like each property (trimmed,
// ignoring case) gets its value; others are skipped. tolerant: conversion failures skip that one.
void fillFromEntry(QObject *obj, const TItemEntry &entry, bool tolerant)
{
    for (const TItemProperty *prop : entryProperties(entry)) {
        const QMetaProperty p = publishedProperty(*obj->metaObject(), prop->Name.trimmed(), true);
        if (!p.isValid())
            continue;
        if (!tolerant) {
            TItem::SetHalvexPropValue(obj, QString::fromLatin1(p.name()), prop->GetValue());
            continue;
        }
        try {
            TItem::SetHalvexPropValue(obj, QString::fromLatin1(p.name()), prop->GetValue());
        } catch (const EHalvexError &) {
            // one bad value does not spoil the rest of the record
        }
    }
}

// Each property entry of the sub-item by plain conversion from its element text.
void assignNodeValues(QObject *obj, const TItem &sub)
{
    for (const TItemEntry &e : sub.Items()) {
        if (TItemProperty *prop = e.Property()) {
            const QMetaProperty p = publishedProperty(*obj->metaObject(), prop->Name.trimmed(), true);
            if (p.isValid())
                assignText(obj, p, prop->NodeValue, true);
        }
    }
}

} // namespace

// ---- nodes ----

TCommonNodeObject::~TCommonNodeObject() = default;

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

// ---- item: properties ----

TItem::TItem(const QString &Name, const QString &PopName) : Name(Name), PopName(PopName) {}

TItem::~TItem() = default;

int TItem::IndexOfKey(const QString &Key) const
{
    for (int i = 0; i < ItemCount(); ++i)
        if (sameKey(m_items[i].Key, Key))
            return i;
    return -1;
}

void TItem::syncNodeValue(const QString &Name, const QString &Value)
{
    if (ExistsNode(Name)) {
        DeleteNodeValue(Name);
        SetNodeValue(Name, Value);
    }
}

TItemProperty *TItem::AppendProperty(std::unique_ptr<TItemProperty> Property)
{
    TItemProperty *raw = Property.get();
    m_items.push_back({raw->Name, std::move(Property)});
    return raw;
}

void TItem::AddProperty(const QString &Name, const QString &Value)
{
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
        if (e.Group() && sameKey(e.Key, GroupName)) {
            group = e.Group();
            break;
        }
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
    const int at = std::clamp(Index, 0, ItemCount());
    m_items.insert(m_items.begin() + at, TItemEntry{Name, std::make_unique<TItemProperty>(Name, Value)});
}

void TItem::SetProperty(const QString &Name, const QString &Value)
{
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

QString TItem::GetProperty(const QString &Name, bool IgnoreCase) const
{
    for (const TItemEntry &e : m_items)
        if (TItemProperty *p = e.Property())
            if (p->Name.compare(Name, IgnoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0)
                return p->GetValue();
    return QString();
}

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

void TItem::Add(std::unique_ptr<TItemPropertyGroup> Group)
{
    if (Group)
        m_items.push_back({QString(), std::move(Group)});
}

void TItem::Clear()
{
    m_items.clear();
}

// ---- item: sub-items ----

TItem *TItem::AddSubItem()
{
    return AddSubItem(QStringLiteral("item"));
}

TItem *TItem::AddSubItem(const QString &Name)
{
    return AddSubItem(std::make_unique<TItem>(Name));
}

TItem *TItem::AddSubItem(const QString &Name, const QString &PopName, const QObject *Obj)
{
    TItem *sub = AddSubItem(Name, std::make_unique<TItem>(Name, PopName));
    if (Obj) {
        const QMetaObject *cls = Obj->metaObject();
        for (int i = QObject::staticMetaObject.propertyCount(); i < cls->propertyCount(); ++i) {
            const QMetaProperty p = cls->property(i);
            sub->AppendProperty(std::make_unique<TItemProperty>(QString::fromLatin1(p.name()), propertyText(Obj, p)));
        }
    }
    return sub;
}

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

TItem *TItem::AddItem(const QString &Name, const QString &PopName)
{
    return AddSubItem(Name.isEmpty() ? QStringLiteral("item") : Name, PopName, nullptr);
}

TItem *TItem::InsertSubItem(int Index, const QString &Name)
{
    auto item = std::make_unique<TItem>(Name);
    TItem *raw = item.get();
    const int at = std::clamp(Index, 0, ItemCount());
    m_items.insert(m_items.begin() + at, TItemEntry{Name, std::move(item)});
    return raw;
}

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

std::unique_ptr<TItem> TItem::DeleteSubItem(const TItem *Item, bool FreeIt)
{
    for (int i = ItemCount() - 1; i >= 0; --i)
        if (Item && m_items[i].SubItem() == Item)
            return removeSubItemAt(i, FreeIt);
    return nullptr;
}

void TItem::DeleteSubItem(int Index)
{
    if (Index >= 0 && Index < ItemCount())
        m_items.erase(m_items.begin() + Index);
}

// ---- item: bridge ----

void GetClassProperties(const QMetaObject &Class, QStringList &List)
{
    for (int i = QObject::staticMetaObject.propertyCount(); i < Class.propertyCount(); ++i)
        List.append(QString::fromLatin1(Class.property(i).name()));
}

bool TItem::IsAPropExist(const QObject *Obj, const QString &Name)
{
    return Obj && publishedProperty(*Obj->metaObject(), Name, false).isValid();
}

void TItem::SetHalvexPropValue(QObject *Obj, const QString &PropName, const QString &Value)
{
    if (!Obj)
        return;
    const QMetaProperty p = publishedProperty(*Obj->metaObject(), PropName, false);
    if (p.isValid())
        assignText(Obj, p, Value, false);
}

THalvexObjectMap TItem::GetItemsAsObjects(const QMetaObject &Class) const
{
    THalvexObjectMap result;
    for (int i = 0; i < ItemCount(); ++i) {
        if (!m_items[i].SubItem() && !m_items[i].Group())
            continue;
        std::unique_ptr<QObject> obj = newInstance(Class);
        fillFromEntry(obj.get(), m_items[i], false);
        result[i] = std::move(obj);
    }
    return result;
}

QObject *TItem::GetItemNodeAsObject(const QString &ItemName, const QMetaObject &Class, QObject *Obj) const
{
    const int i = IndexOfKey(ItemName);
    if (i < 0)
        return nullptr;
    std::unique_ptr<QObject> created;
    if (!Obj) {
        created = newInstance(Class);
        Obj = created.get();
    }
    fillFromEntry(Obj, m_items[i], true);
    created.release();
    return Obj;
}

QObject *TItem::GetSubItemNodeAsObject(const QString &ItemName, const QMetaObject &Class, QObject *Obj) const
{
    const int i = IndexOfKey(ItemName);
    if (i < 0)
        return nullptr;
    std::unique_ptr<QObject> created;
    if (!Obj) {
        created = newInstance(Class);
        Obj = created.get();
    }
    if (TItem *sub = m_items[i].SubItem())
        assignNodeValues(Obj, *sub);
    created.release();
    return Obj;
}

THalvexObjectMap TItem::GetSubItemNodeAsObjects(const QString &ItemName, const QMetaObject &Class) const
{
    THalvexObjectMap result;
    const QString wanted = ItemName.trimmed();
    for (int i = 0; i < ItemCount(); ++i) {
        if (m_items[i].Key != wanted)
            continue;
        std::unique_ptr<QObject> obj = newInstance(Class);
        if (TItem *sub = m_items[i].SubItem())
            assignNodeValues(obj.get(), *sub);
        result[i] = std::move(obj);
    }
    return result;
}

QObject *TItem::GetAsObject(const QMetaObject &Class, QObject *Obj) const
{
    std::unique_ptr<QObject> created;
    if (!Obj) {
        created = newInstance(Class);
        Obj = created.get();
    }
    const QMetaObject *cls = Obj->metaObject();
    for (int i = QObject::staticMetaObject.propertyCount(); i < cls->propertyCount(); ++i) {
        const QMetaProperty p = cls->property(i);
        const QString name = QString::fromLatin1(p.name());
        const QString value = ExistsAttribute(name) ? GetAttributeValue(name) : GetProperty(name, false);
        assignText(Obj, p, value, true);
    }
    created.release();
    return Obj;
}

// ---- request ----

QString TRequest::GetSimpleProperty(const QString &Name) const
{
    const auto it = SimplePropertys.find(Name);
    return it == SimplePropertys.end() ? QString() : it->second;
}

// ---- document ----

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
    m_response = std::shared_ptr<TResponse>(std::move(R));
}

void THalvexCommonXmlBean::DesignateBody(std::shared_ptr<TResponse> Node, bool AsRequest, bool AsResponse)
{
    m_body = Node;
    if (AsRequest)
        m_request = Node;
    if (AsResponse)
        m_response = Node;
}

TItemProperty *THalvexCommonXmlBean::GetPropFromResponeItems(const QString &ItemName, const QString &PropName) const
{
    if (!m_response)
        return nullptr;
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
