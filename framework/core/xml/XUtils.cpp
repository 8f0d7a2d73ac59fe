/*
 * Implements the XML library's object lifetimes, its buffered reader and its entity codec. TXList
 * stores raw pointers and calls ItemInserted and ItemRemoved for every non-null item.
 * TRefObjectList overrides these to add and release a reference, and overrides ClearItem to do
 * nothing, so its items are destroyed only when their count reaches zero. TTextReader reads the
 * stream in blocks of BufSize and tracks positions from where each block started.
 */
#include "framework/core/xml/XUtils.h"

#include <algorithm>

TXObject::~TXObject() = default;

void TXObject::Free()
{
    delete this;
}

// Ignores null. When the count drops to zero the object is deleted.
void TRefObject::Release(TRefObject *Obj)
{
    if (!Obj)
        return;
    if (--Obj->FRefCount == 0) {
        // Set back so that a reference taken and dropped while it goes cannot destroy it twice.
        Obj->FRefCount = 1;
        delete Obj;
    }
}

// Always throws, naming the class. TRefObjectList overrides ClearItem, so clearing that list never
// reaches this.
void TRefObject::Free()
{
    throw EHalvexError(QString::fromUtf8("Внутренняя ошибка: прямое уничтожение ссылочного объекта [%1]")
                           .arg(QString::fromLatin1(ClassName())));
}

TXList::~TXList()
{
    // Derived lists have cleared already; this catches a plain TXList.
    ClearItems();
}

int TXList::IndexOf(const TXObject *Item) const
{
    const auto it = std::find(FItems.begin(), FItems.end(), Item);
    return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

// A null item is stored but gets no notification. Returns the new item's index.
int TXList::Add(TXObject *Item)
{
    FItems.push_back(Item);
    if (Item)
        ItemInserted(Item);
    return Count() - 1;
}

// Index is not checked; it must lie between 0 and Count.
void TXList::Insert(int Index, TXObject *Item)
{
    FItems.insert(FItems.begin() + Index, Item);
    if (Item)
        ItemInserted(Item);
}

int TXList::Remove(TXObject *Item)
{
    const int index = IndexOf(Item);
    if (index >= 0)
        Delete(index);
    return index;
}

// at() throws std::out_of_range for a bad index. The slot is erased before ItemRemoved, so the
// callback already sees the list without it.
void TXList::Delete(int Index)
{
    TXObject *item = FItems.at(Index);
    FItems.erase(FItems.begin() + Index);
    if (item)
        ItemRemoved(item);
}

void TXList::Clear()
{
    ClearItems();
}

// Pops each item before its callbacks run, from the back, so the loop ends even if a callback
// changes the list.
void TXList::ClearItems()
{
    while (!FItems.empty()) {
        TXObject *item = FItems.back();
        FItems.pop_back();
        if (item) {
            ItemRemoved(item);
            ClearItem(item);
        }
    }
}

// Items leave without ClearItem: a plain TXList does not free them, while a TRefObjectList still
// releases their references in ItemRemoved.
void TXList::RemoveAll()
{
    while (!FItems.empty())
        Delete(Count() - 1);
}

void TXList::ClearItem(TXObject *Item)
{
    Item->Free();
}

TRefObjectList::~TRefObjectList()
{
    // Cleared here, while the overrides still apply.
    ClearItems();
}

// Inserting the same object twice holds two references.
void TRefObjectList::ItemInserted(TXObject *Item)
{
    static_cast<TRefObject *>(Item)->AddRef();
}

void TRefObjectList::ItemRemoved(TXObject *Item)
{
    TRefObject::Release(static_cast<TRefObject *>(Item));
}

// The slot is nulled before RO_Free, so the final Clear skips it and does not release the object a
// second time.
void TRefObjectList::FreeItems()
{
    for (int i = 0; i < Count(); ++i) {
        TRefObject *obj = RefItems(i);
        SetItem(i, nullptr);
        // The slot's reference becomes the caller's reference of RO_Free.
        RO_Free(obj);
    }
    Clear();
}

TTextReader::TTextReader(QIODevice *Stream, quint16 BufSize)
    : Stream(Stream), Buffer(BufSize, '\0'), BufSize(BufSize)
{
    BufStart = Stream ? Stream->pos() : 0;
    Fill();
}

// BufStart is taken before the read, so GetPos is BufStart plus BufPos. A failed or empty read
// leaves BufEnd at 0, which means Eof.
void TTextReader::Fill()
{
    BufPos = 0;
    BufEnd = 0;
    if (!Stream || BufSize == 0)
        return;
    BufStart = Stream->pos();
    const qint64 got = Stream->read(Buffer.data(), BufSize);
    BufEnd = got > 0 ? static_cast<int>(got) : 0;
}

// Refills as soon as the block is used up, so Eof holds only after a read has returned nothing.
void TTextReader::GotoNextChar()
{
    if (BufPos < BufEnd)
        ++BufPos;
    if (BufPos >= BufEnd)
        Fill();
}

char TTextReader::ReadChar()
{
    if (Eof())
        return '\0';
    const char c = Buffer.at(BufPos);
    GotoNextChar();
    return c;
}

// "a\r\n\nb" gives "a", then "", then "b": only the opposite character is joined to a line end,
// and a pair split across a block boundary is still joined.
QByteArray TTextReader::ReadLine()
{
    QByteArray line;
    while (!Eof()) {
        const char c = ReadChar();
        if (c == '\r' || c == '\n') {
            const char other = c == '\r' ? '\n' : '\r';
            if (!Eof() && Buffer.at(BufPos) == other)
                GotoNextChar();
            break;
        }
        line += c;
    }
    return line;
}

// A negative Len gives an empty string; Buf needs room for Len + 1 bytes.
void TTextReader::ReadLineToBuf(char *Buf, int Len)
{
    const QByteArray line = ReadLine().left(std::max(Len, 0));
    std::copy(line.begin(), line.end(), Buf);
    Buf[line.size()] = '\0';
}

qint64 TTextReader::GetPos() const
{
    return BufStart + BufPos;
}

// Seeking the stream and refilling drops the buffered block. A move to the current position costs
// nothing.
void TTextReader::SetPos(qint64 P)
{
    if (P == GetPos() || !Stream)
        return;
    Stream->seek(P);
    Fill();
}

namespace {
struct Entity
{
    const char *Text;
    const char *Encoded;
};
// The encoding order; decoding runs it backwards.
constexpr Entity kEntities[] = {
    {"&", "&amp;"}, {"<", "&lt;"}, {">", "&gt;"}, {"\"", "&quot;"}, {"'", "&apos;"},
};
} // namespace

// "<a&b>" becomes "&lt;a&amp;b&gt;". Decoding "&amp;lt;" gives "&lt;" and stops there, because
// "&amp;" is decoded last.
QByteArray EncodeHtmlString(const QByteArray &Text)
{
    QByteArray result = Text;
    for (const Entity &e : kEntities)
        result.replace(e.Text, e.Encoded);
    return result;
}

QByteArray DecodeHtmlString(const QByteArray &Text)
{
    QByteArray result = Text;
    for (auto it = std::rbegin(kEntities); it != std::rend(kEntities); ++it)
        result.replace(it->Encoded, it->Text);
    return result;
}
