#pragma once

#include "HalvexCoreExport.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <utility>
#include <vector>

// The system's small map from names to values: an ordered list of lines (names, compared
// without regard to case, duplicates allowed) each with an optional attached object, normally a
// TStringObject holding the value.
//
// Ownership is safe by construction: attached objects are held by shared pointers, so an object
// on several lines (or in several lists) is freed once, when its last holder lets go, and a list
// inside a list goes with its own objects. Nothing needs freeing by hand; the free routines below
// only empty lists early.

// Base of every object that can be attached to a line.
class HALVEX_CORE_EXPORT THalvexObject
{
public:
    virtual ~THalvexObject();
};

// A boxed text value.
class HALVEX_CORE_EXPORT TStringObject : public THalvexObject
{
public:
    explicit TStringObject(const QString &Value = QString()) : FValue(Value) {}
    const QString &Value() const { return FValue; }
    void SetValue(const QString &Value) { FValue = Value; }

private:
    QString FValue;
};

// Any value attached to a line (a message parameter of another kind).
template <class T> class TObjectBox : public THalvexObject
{
public:
    explicit TObjectBox(T value) : Value(std::move(value)) {}
    T Value;
};

class HALVEX_CORE_EXPORT THalvexList : public THalvexObject
{
public:
    using ObjectPtr = std::shared_ptr<THalvexObject>;

    THalvexList();
    ~THalvexList() override;

    int Count() const { return static_cast<int>(m_items.size()); }
    QString Strings(int Index) const;
    ObjectPtr Objects(int Index) const;
    void SetObject(int Index, ObjectPtr Object);
    QStringList Names() const;

    // The first line equal to Name (without regard to case), -1 when none.
    int IndexOf(const QString &Name) const;
    int Add(const QString &Name);
    int AddObject(const QString &Name, ObjectPtr Object);
    void Delete(int Index);
    void Clear();

    // Replaces the value of Name's TStringObject when the name is present (a line with another
    // kind of object gets a new TStringObject), else appends Name with a new TStringObject.
    void AddString(const QString &Name, const QString &Value);
    // AddString for every line of List whose object is a TStringObject, in order.
    void AddStrings(const THalvexList &List);
    // The object of the first line equal to Name, or nullptr.
    THalvexObject *GetObject(const QString &Name) const;
    // The value of Name's TStringObject; "" when missing or of another kind.
    QString GetString(const QString &Name) const;
    // GetString as a 32-bit decimal integer; Default when it is not one.
    int GetInteger(const QString &Name, int Default) const;
    bool HasItem(const QString &Name) const;

private:
    std::vector<std::pair<QString, ObjectPtr>> m_items;
};

// Empties the list (its objects go with their last holder); nothing when List is null.
HALVEX_CORE_EXPORT void FreeAndClearObjectsInList(THalvexList *List);
// Frees the list and sets the variable to null; nothing when it is null.
HALVEX_CORE_EXPORT void FreeAndClearList(std::unique_ptr<THalvexList> &List);
// The values in order, as one array.
template <class... T> QVariantList VariantDynArrayOf(T &&...values)
{
    return QVariantList{QVariant(std::forward<T>(values))...};
}
