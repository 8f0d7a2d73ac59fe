/*
 * Builds, edits, loads and saves an in-memory tree of reference-counted XML nodes. Each TXmlDNode
 * owns a child list and an attribute map. Owning TXmlDNodeList instances keep each node's parent
 * and sibling links in step with its position, and they refuse a node that already has a parent,
 * so moves go through InsertChild, which first takes the node out of its old list.
 * TXmlDDocument::Load walks TXmlReader tokens with a stack of open elements, turns them into nodes
 * and passes attribute values and text through DecodeHtmlString. Save writes a fixed GBK
 * declaration followed by the nodes' Xml.
 */
#include "framework/core/xml/XXmlDom.h"

#include "framework/core/unit/system/unitGbk.h"
#include "framework/core/xml/XXml.h"

#include <QBuffer>
#include <QFile>
#include <algorithm>
#include <vector>

namespace {

// typeName indexes this table with the node type's value, so the order of the names must follow
// TXmlDNodeType.
const char *const kTypeNames[] = {
    "element",
    "attribute",
    "text",
    "cdatasection",
    "entityreference",
    "entity",
    "processinginstruction",
    "comment",
    "document",
    "documenttype",
    "documentfragment",
    "notation",
};

QString typeName(TXmlDNodeType type)
{
    return QString::fromLatin1(kTypeNames[type]);
}

[[noreturn]] void raise(const char *utf8)
{
    throw EHalvexError(QString::fromUtf8(utf8));
}

// Which children a parent of this type accepts.
enum class Accepts
{
    None,
    Some,
    Any
};

// Document, element and fragment accept a checked set of children. Entity reference, entity and
// document type accept any child, and every other type accepts none.
Accepts acceptsOf(TXmlDNodeType parent)
{
    switch (parent) {
    case XMLDNODE_ELEMENT:
    case XMLDNODE_DOCUMENT_FRAGMENT:
    case XMLDNODE_DOCUMENT:
        return Accepts::Some;
    case XMLDNODE_ENTITY_REFERENCE:
    case XMLDNODE_ENTITY:
    case XMLDNODE_DOCUMENT_TYPE:
        return Accepts::Any;
    default:
        return Accepts::None;
    }
}

bool accepts(TXmlDNodeType parent, TXmlDNodeType child)
{
    switch (acceptsOf(parent)) {
    case Accepts::Any:
        return true;
    case Accepts::None:
        return false;
    case Accepts::Some:
        break;
    }
    // A document takes only elements, processing instructions, comments, document types and
    // fragments, so text at its top level is refused.
    if (parent == XMLDNODE_DOCUMENT)
        return child == XMLDNODE_ELEMENT || child == XMLDNODE_PROCESSING_INSTRUCTION ||
               child == XMLDNODE_COMMENT || child == XMLDNODE_DOCUMENT_TYPE ||
               child == XMLDNODE_DOCUMENT_FRAGMENT;
    return child != XMLDNODE_ATTRIBUTE && child != XMLDNODE_ENTITY && child != XMLDNODE_DOCUMENT &&
           child != XMLDNODE_DOCUMENT_TYPE && child != XMLDNODE_NOTATION;
}

// A temporary reference: a node being moved keeps living while it has no list.
class Hold
{
public:
    explicit Hold(TRefObject *obj) : m_obj(obj)
    {
        if (m_obj)
            m_obj->AddRef();
    }
    ~Hold() { TRefObject::Release(m_obj); }
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;

private:
    TRefObject *m_obj;
};

// Text counts as layout only when it holds a line break and nothing above code 32. "\r\n  " is
// layout; "   " is not, because it has no break; "\n x" is not either.
bool isLayoutText(const QByteArray &text)
{
    if (!text.contains('\r') && !text.contains('\n'))
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= 32; });
}

} // namespace

TXmlDNode::TXmlDNode(TXmlDNodeType NodeType) : FNodeType(NodeType)
{
    // Both containers are owning and name this node as their parent, so nodes added to them get
    // their parent and sibling links set.
    RO_Init(FChildNodes, new TXmlDNodeList(this, true));
    RO_Init(FAttributes, static_cast<TXmlDNamedNodeMap *>(new TXmlDNamedNodeMap(this, true)));
}

TXmlDNode::~TXmlDNode()
{
    RO_Free(FChildNodes);
    RO_Free(FAttributes);
}

void TXmlDNode::OnFree()
{
    // Emptying both containers unlinks every child and attribute, which leaves them without a
    // parent.
    RemoveAllChildren();
    RemoveAllAttributes();
}

void TXmlDNode::NodeNameChanged()
{
    // The cached name is split at its first colon: "xs:element" gives the prefix "xs" and the base
    // name "element". A name without a colon has an empty prefix and is its own base name.
    FNodeName = InternalGetNodeName();
    const qsizetype colon = FNodeName.indexOf(':');
    FPrefix = colon < 0 ? QByteArray() : FNodeName.left(colon);
    FBaseName = colon < 0 ? FNodeName : FNodeName.mid(colon + 1);
}

void TXmlDNode::DoSetNodeValue(const QByteArray &)
{
    // Node kinds that keep this default refuse a new value with an error that names the node type.
    throw EHalvexError(QString::fromUtf8("XML: Нельзя изменять значение узла \"%1\"").arg(NodeTypeString()));
}

void TXmlDNode::DoSetText(const QByteArray &)
{
    throw EHalvexError(QString::fromUtf8("XML: Нельзя изменять текст узла \"%1\"").arg(NodeTypeString()));
}

TXmlDNode *TXmlDNode::FirstChild() const
{
    return FChildNodes->Count() > 0 ? FChildNodes->Items(0) : nullptr;
}

TXmlDNode *TXmlDNode::LastChild() const
{
    return FChildNodes->Count() > 0 ? FChildNodes->Items(FChildNodes->Count() - 1) : nullptr;
}

bool TXmlDNode::HasChildNodes() const
{
    return FChildNodes->Count() > 0;
}

QString TXmlDNode::NodeTypeString() const
{
    return typeName(FNodeType);
}

int TXmlDNode::IndexOfChild(const TXmlDNode *Node) const
{
    return FChildNodes->IndexOf(Node);
}

int TXmlDNode::InsertChild(TXmlDNode *Node, int Index)
{
    // A new node (count 0) that is refused goes at once instead of leaking.
    Hold hold(Node);
    // All checks come before any change, so a refused node leaves both trees as they were.
    if (acceptsOf(FNodeType) == Accepts::None)
        throw EHalvexError(
            QString::fromUtf8("XML: узел \"%1\" не может содержать подузлы").arg(NodeTypeString()));
    if (!accepts(FNodeType, Node->FNodeType))
        throw EHalvexError(QString::fromUtf8("XML: узел \"%1\" не может содержать подузел \"%2\"")
                               .arg(NodeTypeString(), Node->NodeTypeString()));
    // A node inside its own subtree would make a cycle that is never freed.
    for (const TXmlDNode *p = this; p; p = p->FParentNode)
        if (p == Node)
            raise("XML: узел не может содержать сам себя или своего предка");
    // A fragment is never inserted itself. Its children move in order to the insertion point, each
    // InsertChild taking the first one out of the fragment, so the fragment ends up empty.
    // Example: children [X, Y], a fragment holding P and Q, and Index 1 give [X, P, Q, Y] and
    // return 1.
    if (Node->FNodeType == XMLDNODE_DOCUMENT_FRAGMENT) {
        const int first = Index < 0 ? FChildNodes->Count() : std::min(Index, FChildNodes->Count());
        int at = first;
        while (TXmlDNode *child = Node->FirstChild())
            InsertChild(child, at++);
        return first;
    }
    // The node leaves its old list before it enters this one, since an owning list refuses a node
    // that has a parent. Within the same list, a later index shifts down by one: with [A, B, C],
    // moving A to index 2 deletes A (giving [B, C]), inserts it at 1 and yields [B, A, C], so A
    // lands before C as asked.
    if (TXmlDNode *parent = Node->FParentNode) {
        const int old = parent->IndexOfChild(Node);
        parent->FChildNodes->Delete(old);
        if (parent == this && Index > old)
            --Index;
    }
    return FChildNodes->Insert(Node, Index);
}

int TXmlDNode::ReplaceChild(TXmlDNode *NewChild, TXmlDNode *OldChild)
{
    // OldChild must be a child of this node. The new node goes right after it, and then the old
    // one is taken out.
    const int index = IndexOfChild(OldChild);
    if (index < 0)
        raise("XML: Не найден подузел для замены");
    if (NewChild == OldChild)
        return index;
    // Keeps the old child referenced until the call returns, which is after it has left the list.
    Hold hold(OldChild);
    // Example: [A, B, C] with A replacing C. A moves behind C, giving [B, C, A]; C is then removed
    // at index 1, leaving [B, A], and 1 is returned. A null NewChild just removes the old child.
    if (NewChild)
        InsertChild(NewChild, index + 1);
    // Old may have moved up when new came from before it in this list; what was inserted behind it
    // starts where old stood (a fragment leaves no node of its own to look up).
    return FChildNodes->Remove(OldChild);
}

int TXmlDNode::RemoveChild(TXmlDNode *Node)
{
    const int index = IndexOfChild(Node);
    if (index < 0)
        raise("XML: Не найден подузел для удаления");
    FChildNodes->Delete(index);
    return index;
}

TXmlDNode *TXmlDNode::CloneNode(bool Deep) const
{
    // Clone copies the node's own data. Attributes are always copied, children only when Deep, and
    // each copied child is itself a deep copy.
    TXmlDNode *copy = Clone();
    try {
        for (int i = 0; i < FAttributes->Count(); ++i)
            copy->FAttributes->Insert(FAttributes->Items(i)->CloneNode(true), -1);
        if (Deep)
            for (int i = 0; i < FChildNodes->Count(); ++i)
                copy->FChildNodes->Insert(FChildNodes->Items(i)->CloneNode(true), -1);
    } catch (...) {
        // On a failure, the half-built copy is dropped through the same AddRef/Release pairing
        // that Hold uses, and the error is rethrown.
        copy->AddRef();
        TRefObject::Release(copy);
        throw;
    }
    return copy;
}

TXmlDNodeList *TXmlDNode::SelectNodes(const QByteArray &Name) const
{
    // The result is a non-owning list without a parent, so the selected nodes keep their place and
    // links in this tree. Only direct children are taken, and only those whose full name, prefix
    // included, equals Name.
    auto *list = new TXmlDNodeList(nullptr, false);
    try {
        for (int i = 0; i < FChildNodes->Count(); ++i)
            if (FChildNodes->Items(i)->FNodeName == Name)
                list->Insert(FChildNodes->Items(i), -1);
    } catch (...) {
        list->AddRef();
        TRefObject::Release(list);
        throw;
    }
    return list;
}

TXmlDNode *TXmlDNode::SelectSingleNode(const QByteArray &Name) const
{
    // Returns the first direct child with that full name, or null.
    for (int i = 0; i < FChildNodes->Count(); ++i)
        if (FChildNodes->Items(i)->FNodeName == Name)
            return FChildNodes->Items(i);
    return nullptr;
}

void TXmlDNode::RemoveAllChildren()
{
    // Does nothing when the container is not set.
    if (FChildNodes)
        FChildNodes->Clear();
}

void TXmlDNode::RemoveAllAttributes()
{
    if (FAttributes)
        FAttributes->Clear();
}

void TXmlDNode::CheckParentNode() const
{
    if (!FParentNode)
        raise("XML: у узла не установлен родительский узел");
}

// Only element, text and CDATA children contribute; comments and processing instructions are left
// out.
QByteArray TXmlDNode::ChildrenText() const
{
    QByteArray text;
    for (int i = 0; i < FChildNodes->Count(); ++i) {
        const TXmlDNode *child = FChildNodes->Items(i);
        if (child->FNodeType == XMLDNODE_ELEMENT || child->FNodeType == XMLDNODE_TEXT ||
            child->FNodeType == XMLDNODE_CDATA_SECTION)
            text += child->Text();
    }
    return text;
}

QByteArray TXmlDNode::ChildrenXml() const
{
    QByteArray xml;
    for (int i = 0; i < FChildNodes->Count(); ++i)
        xml += FChildNodes->Items(i)->Xml();
    return xml;
}

TXmlDNodeList::TXmlDNodeList(TXmlDNode *ParentNode, bool IsOwner) : FParentNode(ParentNode), FIsOwner(IsOwner)
{
}

TXmlDNodeList::~TXmlDNodeList()
{
    Clear();
}

// Called after the node is stored at Index, so its neighbours already sit at Index - 1 and Index +
// 1 and are rewired to point at it.
void TXmlDNodeList::Link(TXmlDNode *Node, int Index)
{
    Node->FParentNode = FParentNode;
    Node->FPreviousSibling = Index > 0 ? Items(Index - 1) : nullptr;
    Node->FNextSibling = Index + 1 < Count() ? Items(Index + 1) : nullptr;
    if (Node->FPreviousSibling)
        Node->FPreviousSibling->FNextSibling = Node;
    if (Node->FNextSibling)
        Node->FNextSibling->FPreviousSibling = Node;
}

void TXmlDNodeList::Unlink(TXmlDNode *Node, int)
{
    // The former neighbours are joined to each other before the node's own links are cleared.
    if (Node->FPreviousSibling)
        Node->FPreviousSibling->FNextSibling = Node->FNextSibling;
    if (Node->FNextSibling)
        Node->FNextSibling->FPreviousSibling = Node->FPreviousSibling;
    Node->FParentNode = nullptr;
    Node->FPreviousSibling = nullptr;
    Node->FNextSibling = nullptr;
}

int TXmlDNodeList::Insert(TXmlDNode *Node, int Index)
{
    // An owning list takes only parentless nodes. A non-owning list, such as the one SelectNodes
    // builds, may hold nodes that belong elsewhere and leaves their links alone.
    if (FIsOwner && Node->FParentNode)
        raise("XML: Нельзя добавлять узел в два списка");
    // A negative or too-large index appends.
    if (Index < 0 || Index > Count())
        Index = Count();
    FItems.Insert(Index, Node);
    if (FIsOwner)
        Link(Node, Index);
    return Index;
}

void TXmlDNodeList::Delete(int Index)
{
    TXmlDNode *node = Items(Index);
    // The links are undone while the node still sits at Index.
    if (FIsOwner)
        Unlink(node, Index);
    FItems.Delete(Index);
}

int TXmlDNodeList::Remove(TXmlDNode *Node)
{
    const int index = IndexOf(Node);
    if (index >= 0)
        Delete(index);
    return index;
}

void TXmlDNodeList::Clear()
{
    // Deletes from the end, one node at a time, so each Unlink sees the neighbours that remain.
    while (Count() > 0)
        Delete(Count() - 1);
}

void TXmlDNodeList::Replace(TXmlDNode *Node, int Index)
{
    // Checked before Delete, so a refused node leaves the list unchanged.
    if (FIsOwner && Node->FParentNode)
        raise("XML: Нельзя добавлять подузел в два списка");
    Delete(Index);
    Insert(Node, Index);
}

bool TXmlDNamedNodeMap::FindNamedItem(const QByteArray &Name, int &Index) const
{
    // A linear search by full node name; when names repeat, the first match wins. Index is -1 when
    // nothing matches.
    for (Index = 0; Index < Count(); ++Index)
        if (Items(Index)->NodeName() == Name)
            return true;
    Index = -1;
    return false;
}

TXmlDNode *TXmlDNamedNodeMap::GetNamedItem(const QByteArray &Name) const
{
    int index;
    return FindNamedItem(Name, index) ? Items(index) : nullptr;
}

TXmlDNode *TXmlDNamedNodeMap::GetValidNamedItem(const QByteArray &Name) const
{
    TXmlDNode *node = GetNamedItem(Name);
    if (!node)
        throw EHalvexError(
            QString::fromUtf8("XML: в списке не найден узел с именем \"%1\"").arg(GbkDecode(Name)));
    return node;
}

// A node whose name is already present replaces that item in place, unless it is that same item;
// otherwise it is appended. Either way, the item's index is returned.
int TXmlDNamedNodeMap::SetNamedItem(TXmlDNode *Node)
{
    int index;
    if (FindNamedItem(Node->NodeName(), index)) {
        if (Items(index) != Node)
            Replace(Node, index);
        return index;
    }
    return Insert(Node, -1);
}

int TXmlDNamedNodeMap::RemoveNamedItem(const QByteArray &Name)
{
    int index;
    // A missing name is not an error here; -1 is returned.
    if (!FindNamedItem(Name, index))
        return -1;
    Delete(index);
    return index;
}

TXmlDDocument::TXmlDDocument() : TXmlDNode(XMLDNODE_DOCUMENT)
{
    NodeNameChanged();
}

TXmlDDocument::~TXmlDDocument() = default;

TXmlDNode *TXmlDDocument::Clone() const
{
    // Only the white-space flag is copied; CloneNode adds the children.
    auto *copy = new TXmlDDocument();
    copy->FPreserveWhiteSpace = FPreserveWhiteSpace;
    return copy;
}

TXmlDNode *TXmlDDocument::Doctype() const
{
    for (int i = 0; i < ChildNodes()->Count(); ++i)
        if (ChildNodes()->Items(i)->NodeType() == XMLDNODE_DOCUMENT_TYPE)
            return ChildNodes()->Items(i);
    return nullptr;
}

TXmlDNode *TXmlDDocument::DocumentElement() const
{
    // The first element child is the root, and other top-level nodes are passed over.
    for (int i = 0; i < ChildNodes()->Count(); ++i)
        if (ChildNodes()->Items(i)->NodeType() == XMLDNODE_ELEMENT)
            return ChildNodes()->Items(i);
    return nullptr;
}

void TXmlDDocument::Load(QIODevice *Stream)
{
    // Any earlier content is dropped first, and the reader does not take ownership of the stream.
    RemoveAllChildren();
    RemoveAllAttributes();
    TXmlReader reader;
    reader.Open(Stream, false);
    // The open elements, innermost last: loading walks the text without recursion.
    std::vector<TXmlDElement *> open;
    for (TXmlReaderTokenType token = reader.ReadNextToken(); token != xrtEof;
         token = reader.ReadNextToken()) {
        // Top-level tokens attach to the document; tokens inside an element attach to the
        // innermost open element.
        TXmlDNode *parent = open.empty() ? static_cast<TXmlDNode *>(this) : open.back();
        switch (token) {
        case xrtProcessingInstruction:
            parent->AppendChild(new TXmlDProcessingInstruction(reader.Name(), reader.Value()));
            continue;
        case xrtDocumentType:
            // Only the document type's name is kept; the text the reader returns as its value is
            // not stored.
            parent->AppendChild(new TXmlDDocumentType(reader.Name()));
            continue;
        case xrtComment:
            parent->AppendChild(new TXmlDComment(reader.Value()));
            continue;
        case xrtElementBegin: {
            // Refused once MaxDepth elements are open, before the new element is created.
            if (static_cast<int>(open.size()) >= MaxDepth)
                throw EHalvexError(
                    QString::fromUtf8("XML: вложенность элементов больше %1 уровней").arg(MaxDepth));
            auto *element = new TXmlDElement(reader.Name());
            parent->AppendChild(element);
            open.push_back(element);
            continue;
        }
        default:
            break;
        }
        // The remaining tokens need an open element, so at the top level (a CDATA section, for
        // example) they raise.
        if (open.empty())
            raise("XML: неправильная конструкция в XML-документе");
        TXmlDElement *element = open.back();
        switch (token) {
        case xrtCData:
            element->AppendChild(new TXmlDCDATASection(reader.Value()));
            break;
        case xrtElementAttribute:
            // A repeated attribute name overwrites the earlier value.
            element->SetAttributeValue(reader.Name(), DecodeHtmlString(reader.Value()));
            break;
        case xrtText:
            // Unless white space is preserved, layout made only of line breaks and blanks between
            // tags is dropped; any other text is decoded and kept.
            if (FPreserveWhiteSpace || !isLayoutText(reader.Value()))
                element->AppendChild(new TXmlDText(DecodeHtmlString(reader.Value())));
            break;
        case xrtElementEnd:
            // The end tag must name the innermost open element, which is then closed.
            if (reader.Name() != element->TagName())
                raise("XML: Имена открывающего и закрывающего тэгов не совпадают");
            open.pop_back();
            break;
        default:
            raise("XML: неправильная конструкция в XML-документе");
        }
    }
}

void TXmlDDocument::Load(const QString &FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EHalvexError(QStringLiteral("Cannot open file \"%1\": %2").arg(FileName, file.errorString()));
    Load(&file);
}

void TXmlDDocument::LoadXML(const QByteArray &Text)
{
    QBuffer buffer;
    buffer.setData(Text);
    buffer.open(QIODevice::ReadOnly);
    Load(&buffer);
}

void TXmlDDocument::Save(QIODevice *Stream) const
{
    // A fixed declaration naming GBK, followed by a CRLF, comes before the document's markup. A
    // short write counts as a failure.
    const QByteArray text = "<?xml version=\"1.0\" encoding=\"GBK\" ?>\r\n" + Xml();
    if (Stream->write(text) != text.size())
        throw EHalvexError(QStringLiteral("Writing the XML document failed: %1").arg(Stream->errorString()));
}

void TXmlDDocument::Save(const QString &FileName) const
{
    QFile file(FileName);
    // An existing file is truncated before writing.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EHalvexError(QStringLiteral("Cannot create file \"%1\": %2").arg(FileName, file.errorString()));
    Save(&file);
}

TXmlDElement::TXmlDElement(const QByteArray &TagName) : TXmlDNode(XMLDNODE_ELEMENT), FTagName(TagName)
{
    NodeNameChanged();
}

// Every setter of a name refreshes the cached node name, prefix and base name through
// NodeNameChanged.
void TXmlDElement::SetTagName(const QByteArray &Value)
{
    FTagName = Value;
    NodeNameChanged();
}

QByteArray TXmlDElement::GetAttributeValue(const QByteArray &Name) const
{
    // A missing attribute gives an empty value; GetAttr lets the caller choose the default
    // instead.
    const TXmlDNode *attribute = Attributes()->GetNamedItem(Name);
    return attribute ? attribute->NodeValue() : QByteArray();
}

void TXmlDElement::SetAttributeValue(const QByteArray &Name, const QByteArray &Value)
{
    // An existing attribute keeps its node and gets the new value; otherwise a new attribute is
    // appended.
    if (TXmlDNode *attribute = Attributes()->GetNamedItem(Name))
        attribute->SetNodeValue(Value);
    else
        Attributes()->Insert(new TXmlDAttribute(Name, Value), -1);
}

TXmlDNode *TXmlDElement::GetAttributeNode(const QByteArray &Name) const
{
    return Attributes()->GetNamedItem(Name);
}

int TXmlDElement::SetAttributeNode(TXmlDNode *Attribute)
{
    return Attributes()->SetNamedItem(Attribute);
}

void TXmlDElement::RemoveAttribute(const QByteArray &Name)
{
    Attributes()->RemoveNamedItem(Name);
}

void TXmlDElement::RemoveAttributeNode(TXmlDNode *Attribute)
{
    Attributes()->Remove(Attribute);
}

QByteArray TXmlDElement::GetAttr(const QByteArray &Name, const QByteArray &Default) const
{
    const TXmlDNode *attribute = Attributes()->GetNamedItem(Name);
    return attribute ? attribute->NodeValue() : Default;
}

QByteArray TXmlDElement::NeedAttr(const QByteArray &Name) const
{
    const TXmlDNode *attribute = Attributes()->GetNamedItem(Name);
    // Unlike GetAttr, a missing attribute raises an error that names both the attribute and the
    // element.
    if (!attribute)
        throw EHalvexError(QString::fromUtf8("Не задан атрибут \"%1\" у элемента \"%2\".")
                               .arg(GbkDecode(Name), GbkDecode(NodeName())));
    return attribute->NodeValue();
}

void TXmlDElement::DoSetText(const QByteArray &Value)
{
    // All children, elements included, give way to a single text node.
    RemoveAllChildren();
    AppendChild(new TXmlDText(Value));
}

QByteArray TXmlDElement::GetXml() const
{
    QByteArray xml = "<" + FTagName;
    for (int i = 0; i < Attributes()->Count(); ++i)
        xml += " " + Attributes()->Items(i)->Xml();
    // A childless element is written self-closed, as <a x="1"/>; otherwise it is written as <a
    // x="1"> and </a> around its children's markup.
    if (!HasChildNodes())
        return xml + "/>";
    return xml + ">" + ChildrenXml() + "</" + FTagName + ">";
}

TXmlDAttribute::TXmlDAttribute(const QByteArray &Name, const QByteArray &Value)
    : TXmlDNode(XMLDNODE_ATTRIBUTE), FName(Name), FValue(Value)
{
    NodeNameChanged();
}

void TXmlDAttribute::SetName(const QByteArray &Value)
{
    FName = Value;
    NodeNameChanged();
}

QByteArray TXmlDAttribute::GetXml() const
{
    // The value is passed through EncodeHtmlString and always written in double quotes.
    return FName + "=\"" + EncodeHtmlString(FValue) + "\"";
}

TXmlDCharacterData::TXmlDCharacterData(TXmlDNodeType NodeType, const QByteArray &Data)
    : TXmlDNode(NodeType), FData(Data)
{
}

namespace {
// Clamps an offset into 0..size, so for "hello" an offset of -2 starts at 0 and an offset of 9
// starts at 5.
qsizetype clampOffset(const QByteArray &data, int offset)
{
    return std::clamp<qsizetype>(offset, 0, data.size());
}
} // namespace

// A negative Count becomes 0, and a Count past the end stops at the end: "hello" with (3, 10)
// gives "lo".
QByteArray TXmlDCharacterData::SubstringData(int Offset, int Count) const
{
    return FData.mid(clampOffset(FData, Offset), std::max(Count, 0));
}

void TXmlDCharacterData::AppendData(const QByteArray &Text)
{
    FData += Text;
}

void TXmlDCharacterData::InsertData(int Offset, const QByteArray &Text)
{
    FData.insert(clampOffset(FData, Offset), Text);
}

void TXmlDCharacterData::DeleteData(int Offset, int Count)
{
    // Uses the same clamping as SubstringData, so deleting past the end removes only up to the
    // end.
    FData.remove(clampOffset(FData, Offset), std::max(Count, 0));
}

void TXmlDCharacterData::ReplaceData(int Offset, int Count, const QByteArray &Text)
{
    // Both steps use the same clamped offset: "hello" with (1, 3, "EY") loses "ell" and becomes
    // "hEYo".
    DeleteData(Offset, Count);
    InsertData(Offset, Text);
}

TXmlDText::TXmlDText(TXmlDNodeType NodeType, const QByteArray &Data) : TXmlDCharacterData(NodeType, Data)
{
    NodeNameChanged();
}

TXmlDNode *TXmlDText::SplitText(int Offset)
{
    // The node must have a parent, since the tail is inserted there.
    CheckParentNode();
    const qsizetype at = clampOffset(FData, Offset);
    // The tail is made by Clone, so it has this node's class. It is placed right after this node
    // before this node's data is cut: "abcdef" split at 2 leaves "ab" here and puts "cdef" in the
    // tail.
    auto *tail = static_cast<TXmlDText *>(Clone());
    tail->FData = FData.mid(at);
    ParentNode()->InsertChild(tail, ParentNode()->IndexOfChild(this) + 1);
    FData.truncate(at);
    return tail;
}

TXmlDProcessingInstruction::TXmlDProcessingInstruction(const QByteArray &Target, const QByteArray &Data)
    : TXmlDNode(XMLDNODE_PROCESSING_INSTRUCTION), FTarget(Target), FData(Data)
{
    NodeNameChanged();
}

void TXmlDProcessingInstruction::SetTarget(const QByteArray &Value)
{
    FTarget = Value;
    NodeNameChanged();
}

TXmlDDocumentType::TXmlDDocumentType(const QByteArray &Name) : TXmlDNode(XMLDNODE_DOCUMENT_TYPE), FName(Name)
{
    // The document type owns its entity and notation maps, just as it owns its children.
    RO_Init(FEntities, new TXmlDNamedNodeMap(this, true));
    RO_Init(FNotations, new TXmlDNamedNodeMap(this, true));
    NodeNameChanged();
}

TXmlDDocumentType::~TXmlDDocumentType()
{
    RO_Free(FEntities);
    RO_Free(FNotations);
}

void TXmlDDocumentType::OnFree()
{
    TXmlDNode::OnFree();
    // Besides the children and attributes, the entity and notation maps are emptied too.
    FEntities->Clear();
    FNotations->Clear();
}

void TXmlDDocumentType::SetName(const QByteArray &Value)
{
    FName = Value;
    NodeNameChanged();
}

TXmlDEntityReference::TXmlDEntityReference(const QByteArray &Name)
    : TXmlDNode(XMLDNODE_ENTITY_REFERENCE), FName(Name)
{
    NodeNameChanged();
}

void TXmlDEntityReference::SetName(const QByteArray &Value)
{
    FName = Value;
    NodeNameChanged();
}

TXmlDEntity::TXmlDEntity() : TXmlDNode(XMLDNODE_ENTITY)
{
    NodeNameChanged();
}

void TXmlDEntity::SetNotationName(const QByteArray &Value)
{
    FNotationName = Value;
    NodeNameChanged();
}

TXmlDNode *TXmlDEntity::Clone() const
{
    auto *copy = new TXmlDEntity();
    copy->PublicId = PublicId;
    copy->SystemId = SystemId;
    // The notation name goes through its setter, so the copy's cached names are refreshed.
    copy->SetNotationName(FNotationName);
    return copy;
}

TXmlDNode *TXmlDNotation::Clone() const
{
    // Only the two identifiers are copied.
    auto *copy = new TXmlDNotation();
    copy->PublicId = PublicId;
    copy->SystemId = SystemId;
    return copy;
}

TXmlDDocumentFragment::TXmlDDocumentFragment() : TXmlDNode(XMLDNODE_DOCUMENT_FRAGMENT)
{
    NodeNameChanged();
}
