#pragma once

// Helpers of the core's own small XML library: reference-counted objects with owning lists, a
// buffered byte reader over a stream, and the five-entity encoder and decoder. The library works
// on 8-bit text unchanged (GBK), so texts here are byte arrays.

#include "HalvexCoreExport.h"
#include "framework/core/unit/system/unitHalvexException.h"

#include <QByteArray>
#include <QIODevice>
#include <vector>

// Base of the objects the lists below hold; Free destroys the object.
class HALVEX_CORE_EXPORT TXObject
{
public:
    virtual ~TXObject();
    virtual void Free();
};

// An object that lives while references to it exist. A new object starts with the count 0; the
// last Release destroys it. Destroying it directly (Free) is refused.
class HALVEX_CORE_EXPORT TRefObject : public TXObject
{
public:
    TRefObject() = default;
    TRefObject(const TRefObject &) = delete;
    TRefObject &operator=(const TRefObject &) = delete;

    int RefCount() const { return FRefCount; }
    void AddRef() { ++FRefCount; }
    // Static so that a null object is allowed.
    static void Release(TRefObject *Obj);
    // Called by RO_Free before the caller's reference goes: breaks links to other objects.
    virtual void OnFree() {}
    void Free() override;
    // The class name in messages.
    virtual const char *ClassName() const { return "TRefObject"; }

protected:
    ~TRefObject() override = default;

private:
    int FRefCount = 0;
};

// Ref := Obj with a reference; true when Obj is not null.
template <class T> bool RO_Init(T *&Ref, T *Obj)
{
    Ref = Obj;
    if (Obj)
        Obj->AddRef();
    return Obj != nullptr;
}

// Nothing (false) when Ref already holds Obj; else releases the old object and holds Obj.
template <class T> bool RO_Replace(T *&Ref, T *Obj)
{
    if (Ref == Obj)
        return false;
    if (Obj)
        Obj->AddRef();
    T *old = Ref;
    Ref = Obj;
    TRefObject::Release(old);
    return true;
}

template <class T> void RO_Release(T *&Ref)
{
    T *old = Ref;
    Ref = nullptr;
    TRefObject::Release(old);
}

// OnFree under a reference of its own (dropped also when OnFree throws), then the caller's
// reference goes.
template <class T> void RO_Free(T *&Ref)
{
    T *obj = Ref;
    if (!obj)
        return;
    obj->AddRef();
    try {
        obj->OnFree();
    } catch (...) {
        TRefObject::Release(obj);
        throw;
    }
    TRefObject::Release(obj);
    RO_Release(Ref);
}

// A pointer list that owns its objects and tells derived lists about insertions and removals.
class HALVEX_CORE_EXPORT TXList
{
public:
    TXList() = default;
    TXList(const TXList &) = delete;
    TXList &operator=(const TXList &) = delete;
    virtual ~TXList();

    int Count() const { return static_cast<int>(FItems.size()); }
    TXObject *Items(int Index) const { return FItems.at(Index); }
    int IndexOf(const TXObject *Item) const;
    int Add(TXObject *Item);
    void Insert(int Index, TXObject *Item);
    // The item's former index, -1 when it is not in the list.
    int Remove(TXObject *Item);
    void Delete(int Index);
    // Stores Item in the slot without telling anyone (the slot's object is not released).
    void SetItem(int Index, TXObject *Item) { FItems.at(Index) = Item; }
    // From the last to the first: ItemRemoved, then ClearItem.
    virtual void Clear();
    // Deletes every item from the last to the first, with ItemRemoved, without ClearItem.
    void RemoveAll();

protected:
    virtual void ItemInserted(TXObject *) {}
    virtual void ItemRemoved(TXObject *) {}
    virtual void ClearItem(TXObject *Item);
    void ClearItems();

private:
    std::vector<TXObject *> FItems;
};

// A list of reference-counted objects: each item holds one reference.
class HALVEX_CORE_EXPORT TRefObjectList : public TXList
{
public:
    ~TRefObjectList() override;
    TRefObject *RefItems(int Index) const { return static_cast<TRefObject *>(Items(Index)); }
    // Empties each slot and RO_Frees its object, then clears.
    void FreeItems();

protected:
    void ItemInserted(TXObject *Item) override;
    void ItemRemoved(TXObject *Item) override;
    void ClearItem(TXObject *) override {}
};

// A buffered reader of the bytes of a stream (which stays the caller's).
class HALVEX_CORE_EXPORT TTextReader
{
public:
    TTextReader(QIODevice *Stream, quint16 BufSize);
    TTextReader(const TTextReader &) = delete;
    TTextReader &operator=(const TTextReader &) = delete;

    void GotoNextChar();
    bool Eof() const { return BufPos >= BufEnd; }
    // The current character (0 at the end), then advances.
    char ReadChar();
    // The characters up to a CR or LF; CR LF and LF CR count as one line end.
    QByteArray ReadLine();
    // The same into Buf of at most Len characters (zero-terminated, so Buf holds Len + 1).
    void ReadLineToBuf(char *Buf, int Len);
    qint64 GetPos() const;
    void SetPos(qint64 P);
    qint64 Pos() const { return GetPos(); }

    // The OEM and ANSI code pages of the system are one (936), so the conversion keeps bytes.
    bool ConvertOemToChar = false;

private:
    void Fill();

    QIODevice *Stream;
    QByteArray Buffer;
    quint16 BufSize;
    int BufEnd = 0;
    int BufPos = 0;
    qint64 BufStart = 0; // stream position of Buffer[0]
};

// "&" first on encoding and last on decoding, so no entity is produced or consumed twice.
HALVEX_CORE_EXPORT QByteArray EncodeHtmlString(const QByteArray &Text);
HALVEX_CORE_EXPORT QByteArray DecodeHtmlString(const QByteArray &Text);
