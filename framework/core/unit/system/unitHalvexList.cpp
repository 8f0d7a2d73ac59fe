/*
 * Implements THalvexList as a vector of name and shared-object pairs, searched linearly by name
 * ignoring case. The first matching line wins for every lookup, and duplicate names stay in the
 * list. The string routines go through TStringObject: they box values on write and treat other
 * object kinds as absent on read.
 */
#include "framework/core/unit/system/unitHalvexList.h"

THalvexObject::~THalvexObject() = default;

THalvexList::THalvexList() = default;
THalvexList::~THalvexList() = default;

// at() checks the index, so a negative Index (which becomes huge as size_t) or one past the end
// throws std::out_of_range.
QString THalvexList::Strings(int Index) const
{
    return m_items.at(static_cast<size_t>(Index)).first;
}

THalvexList::ObjectPtr THalvexList::Objects(int Index) const
{
    return m_items.at(static_cast<size_t>(Index)).second;
}

void THalvexList::SetObject(int Index, ObjectPtr Object)
{
    m_items.at(static_cast<size_t>(Index)).second = std::move(Object);
}

QStringList THalvexList::Names() const
{
    QStringList names;
    for (const auto &item : m_items)
        names << item.first;
    return names;
}

int THalvexList::IndexOf(const QString &Name) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].first.compare(Name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

int THalvexList::Add(const QString &Name)
{
    return AddObject(Name, nullptr);
}

// Always appends, even for a name already present, and returns the new line's index.
int THalvexList::AddObject(const QString &Name, ObjectPtr Object)
{
    m_items.emplace_back(Name, std::move(Object));
    return Count() - 1;
}

void THalvexList::Delete(int Index)
{
    m_items.erase(m_items.begin() + Index);
}

// Clearing the moved-from vector makes it surely empty. The objects are then freed when items goes
// out of scope, after the list already reads as empty.
void THalvexList::Clear()
{
    // Move out first: freeing an object may run code that looks at this list.
    auto items = std::move(m_items);
    m_items.clear();
}

void THalvexList::AddString(const QString &Name, const QString &Value)
{
    const int index = IndexOf(Name);
    if (index < 0) {
        AddObject(Name, std::make_shared<TStringObject>(Value));
        return;
    }
    if (auto *box = dynamic_cast<TStringObject *>(m_items[static_cast<size_t>(index)].second.get()))
        box->SetValue(Value);
    else
        m_items[static_cast<size_t>(index)].second = std::make_shared<TStringObject>(Value);
}

void THalvexList::AddStrings(const THalvexList &List)
{
    for (const auto &[name, object] : List.m_items)
        if (const auto *box = dynamic_cast<const TStringObject *>(object.get()))
            AddString(name, box->Value());
}

THalvexObject *THalvexList::GetObject(const QString &Name) const
{
    const int index = IndexOf(Name);
    return index < 0 ? nullptr : m_items[static_cast<size_t>(index)].second.get();
}

QString THalvexList::GetString(const QString &Name) const
{
    const auto *box = dynamic_cast<const TStringObject *>(GetObject(Name));
    return box ? box->Value() : QString();
}

// Whitespace is trimmed before base-10 parsing, so " 42 " gives 42. "4x", an empty value, a
// missing name or a value beyond int's range gives Default.
int THalvexList::GetInteger(const QString &Name, int Default) const
{
    bool ok = false;
    const int value = GetString(Name).trimmed().toInt(&ok, 10);
    return ok ? value : Default;
}

bool THalvexList::HasItem(const QString &Name) const
{
    return IndexOf(Name) >= 0;
}

void FreeAndClearObjectsInList(THalvexList *List)
{
    if (List)
        List->Clear();
}

void FreeAndClearList(std::unique_ptr<THalvexList> &List)
{
    List.reset();
}
