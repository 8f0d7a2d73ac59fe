/*
 * Declares a reference-counted XML node tree. A base node keeps its kind, a cached name split into
 * prefix and base name, a child list, an attribute map, and parent and sibling links. Each
 * concrete kind overrides protected virtuals for its name, value, text, written form and bare
 * copy, and the public accessors forward to those virtuals. Node lists hold the nodes and, when
 * owning, keep their parent and sibling links; a named map adds lookup by name on top. The
 * document node is the root and loads from a stream, a file or bytes, and saves to a stream or a
 * file.
 */
#pragma once

// A small document model in the shape of the W3C DOM over the core's pull reader. Nodes and
// lists are reference-counted; a node lives while its parent's list or a user holds it. Texts
// are 8-bit (GBK) bytes, unchanged; saving writes a GBK declaration.

#include "HalvexCoreExport.h"
#include "framework/core/xml/XUtils.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QVariant>

// The kind each node carries and NodeType returns; every enumerator has exactly one concrete class
// below.
enum TXmlDNodeType
{
    XMLDNODE_ELEMENT,
    XMLDNODE_ATTRIBUTE,
    XMLDNODE_TEXT,
    XMLDNODE_CDATA_SECTION,
    XMLDNODE_ENTITY_REFERENCE,
    XMLDNODE_ENTITY,
    XMLDNODE_PROCESSING_INSTRUCTION,
    XMLDNODE_COMMENT,
    XMLDNODE_DOCUMENT,
    XMLDNODE_DOCUMENT_TYPE,
    XMLDNODE_DOCUMENT_FRAGMENT,
    XMLDNODE_NOTATION
};

class TXmlDNodeList;
class TXmlDNamedNodeMap;

// The public value, text and Xml accessors call the protected virtuals, whose defaults give empty
// bytes, so a kind that overrides none of them reads and writes as empty.
class HALVEX_CORE_EXPORT TXmlDNode : public TRefObject
{
public:
    // The kind is fixed here; no member changes FNodeType afterwards.
    explicit TXmlDNode(TXmlDNodeType NodeType);

    // A cached copy of InternalGetNodeName, so it follows a rename only once NodeNameChanged has
    // run.
    const QByteArray &NodeName() const { return FNodeName; }
    // Empty for every kind except attributes, character data and processing instructions, which
    // override GetNodeValue.
    QByteArray NodeValue() const { return GetNodeValue(); }
    void SetNodeValue(const QByteArray &Value) { DoSetNodeValue(Value); }
    TXmlDNodeType NodeType() const { return FNodeType; }
    TXmlDNode *ParentNode() const { return FParentNode; }
    TXmlDNodeList *ChildNodes() const { return FChildNodes; }
    TXmlDNode *FirstChild() const;
    TXmlDNode *LastChild() const;
    TXmlDNode *PreviousSibling() const { return FPreviousSibling; }
    TXmlDNode *NextSibling() const { return FNextSibling; }
    TXmlDNamedNodeMap *Attributes() const { return FAttributes; }
    bool HasChildNodes() const;
    QString NodeTypeString() const;
    // Elements, documents and fragments join their children's text; attributes, character data and
    // processing instructions give their own bytes; entity references, entities, notations and
    // document types give empty bytes.
    QByteArray Text() const { return GetText(); }
    void SetText(const QByteArray &Value) { DoSetText(Value); }
    // Entity references, entities and notations do not override GetXml, so they write nothing at
    // all.
    QByteArray Xml() const { return GetXml(); }
    // Prefix and BaseName are the two parts of the cached node name that NodeNameChanged fills.
    const QByteArray &Prefix() const { return FPrefix; }
    const QByteArray &BaseName() const { return FBaseName; }

    int IndexOfChild(const TXmlDNode *Node) const;
    // Index -1 appends; the result is the index the node (or a fragment's first child) got.
    int InsertChild(TXmlDNode *Node, int Index);
    int AppendChild(TXmlDNode *Node) { return InsertChild(Node, -1); }
    int ReplaceChild(TXmlDNode *NewChild, TXmlDNode *OldChild);
    int RemoveChild(TXmlDNode *Node);
    // A new node (count 0) of the same kind; its attributes are cloned, with Deep its children too.
    TXmlDNode *CloneNode(bool Deep) const;
    // A new list (count 0, not owning) of the direct children named Name exactly.
    TXmlDNodeList *SelectNodes(const QByteArray &Name) const;
    // The first direct child named Name exactly, or null; names are not paths.
    TXmlDNode *SelectSingleNode(const QByteArray &Name) const;
    void RemoveAllChildren();
    void RemoveAllAttributes();
    void CheckParentNode() const;

    void OnFree() override;
    const char *ClassName() const override { return "TXmlDNode"; }

    // A free slot for the user's own value.
    qint32 UserData = 0;

protected:
    // Protected, so a node cannot be deleted or placed on the stack; only the document has a
    // public destructor.
    ~TXmlDNode() override;
    virtual QByteArray InternalGetNodeName() const = 0;
    virtual QByteArray GetNodeValue() const { return QByteArray(); }
    virtual void DoSetNodeValue(const QByteArray &Value);
    virtual QByteArray GetText() const { return QByteArray(); }
    virtual void DoSetText(const QByteArray &Value);
    virtual QByteArray GetXml() const { return QByteArray(); }
    // A new node of the same kind, name and value, without attributes and children.
    virtual TXmlDNode *Clone() const = 0;
    // Reads the node name again (prefix and base name) after a kind's name changed.
    void NodeNameChanged();
    // The texts of the element, text and CDATA children joined.
    QByteArray ChildrenText() const;
    // The written forms of the children joined.
    QByteArray ChildrenXml() const;

private:
    // The list needs write access to the private parent and sibling fields to link and unlink
    // nodes.
    friend class TXmlDNodeList;

    TXmlDNodeType FNodeType;
    QByteArray FNodeName;
    QByteArray FPrefix;
    QByteArray FBaseName;
    // The nodes' own children and attributes live in owning lists.
    TXmlDNodeList *FChildNodes = nullptr;
    TXmlDNamedNodeMap *FAttributes = nullptr;
    // Parent and sibling links are kept by the owning list through Link and Unlink.
    TXmlDNode *FParentNode = nullptr;
    TXmlDNode *FPreviousSibling = nullptr;
    TXmlDNode *FNextSibling = nullptr;
};

// A list of nodes, each held with a reference. An owning list (a node's own children or
// attributes) also keeps the nodes' parent and sibling links.
class HALVEX_CORE_EXPORT TXmlDNodeList : public TRefObject
{
public:
    // IsOwner is true for a node's own children or attributes; a list made by SelectNodes is not
    // an owner and leaves the nodes' links alone.
    TXmlDNodeList(TXmlDNode *ParentNode, bool IsOwner);

    bool IsOwner() const { return FIsOwner; }
    TXmlDNode *ParentNode() const { return FParentNode; }
    // FItems stores base objects, so each item is cast back to a node.
    TXmlDNode *Items(int Index) const { return static_cast<TXmlDNode *>(FItems.Items(Index)); }
    int Count() const { return FItems.Count(); }
    int IndexOf(const TXmlDNode *Node) const { return FItems.IndexOf(Node); }
    // Index -1 appends; the result is the node's index.
    int Insert(TXmlDNode *Node, int Index);
    void Delete(int Index);
    int Remove(TXmlDNode *Node);
    void Clear();
    void Replace(TXmlDNode *Node, int Index);

    // Clearing on free lets the list give up the reference it holds on every node.
    void OnFree() override { Clear(); }
    const char *ClassName() const override { return "TXmlDNodeList"; }

protected:
    // Protected, so lists are freed only through reference counting.
    ~TXmlDNodeList() override;

private:
    // Unlink and Link keep the parent and sibling links of owning lists in step with the item
    // order.
    void Unlink(TXmlDNode *Node, int Index);
    void Link(TXmlDNode *Node, int Index);

    TXmlDNode *FParentNode;
    bool FIsOwner;
    TRefObjectList FItems;
};

// Lookup by name on top of a list, used for attributes and for a document type's entities and
// notations.
class HALVEX_CORE_EXPORT TXmlDNamedNodeMap : public TXmlDNodeList
{
public:
    using TXmlDNodeList::TXmlDNodeList;

    bool FindNamedItem(const QByteArray &Name, int &Index) const;
    TXmlDNode *GetNamedItem(const QByteArray &Name) const;
    TXmlDNode *GetValidNamedItem(const QByteArray &Name) const;
    int SetNamedItem(TXmlDNode *Node);
    int RemoveNamedItem(const QByteArray &Name);
    const char *ClassName() const override { return "TXmlDNamedNodeMap"; }

protected:
    // Protected, so a map is freed only through reference counting.
    ~TXmlDNamedNodeMap() override = default;
};

// Created by its user and destroyed directly (with its whole tree).
class HALVEX_CORE_EXPORT TXmlDDocument : public TXmlDNode
{
public:
    // Elements nested deeper than this are refused on loading, so that walking, writing and
    // freeing a loaded tree stay within the stack.
    static constexpr int MaxDepth = 256;

    TXmlDDocument();
    // Public, unlike every other node's destructor, because the user owns the document directly.
    ~TXmlDDocument() override;

    // False until set.
    bool PreserveWhiteSpace() const { return FPreserveWhiteSpace; }
    void SetPreserveWhiteSpace(bool Value) { FPreserveWhiteSpace = Value; }
    TXmlDNode *Doctype() const;
    TXmlDNode *DocumentElement() const;

    // The stream stays the caller's.
    void Load(QIODevice *Stream);
    void Load(const QString &FileName);
    void LoadXML(const QByteArray &Text);
    void Save(QIODevice *Stream) const;
    void Save(const QString &FileName) const;
    const char *ClassName() const override { return "TXmlDDocument"; }

protected:
    // The fixed name the DOM gives a document.
    QByteArray InternalGetNodeName() const override { return "#document"; }
    QByteArray GetText() const override { return ChildrenText(); }
    QByteArray GetXml() const override { return ChildrenXml(); }
    TXmlDNode *Clone() const override;

private:
    bool FPreserveWhiteSpace = false;
};

// Its name is the tag name; its text joins its children's text.
class HALVEX_CORE_EXPORT TXmlDElement : public TXmlDNode
{
public:
    explicit TXmlDElement(const QByteArray &TagName);

    const QByteArray &TagName() const { return FTagName; }
    void SetTagName(const QByteArray &Value);
    QByteArray GetAttributeValue(const QByteArray &Name) const;
    void SetAttributeValue(const QByteArray &Name, const QByteArray &Value);
    TXmlDNode *GetAttributeNode(const QByteArray &Name) const;
    int SetAttributeNode(TXmlDNode *Attribute);
    void RemoveAttribute(const QByteArray &Name);
    void RemoveAttributeNode(TXmlDNode *Attribute);
    QByteArray GetAttr(const QByteArray &Name, const QByteArray &Default) const;
    QByteArray NeedAttr(const QByteArray &Name) const;
    const char *ClassName() const override { return "TXmlDElement"; }

protected:
    ~TXmlDElement() override = default;
    QByteArray InternalGetNodeName() const override { return FTagName; }
    QByteArray GetText() const override { return ChildrenText(); }
    void DoSetText(const QByteArray &Value) override;
    QByteArray GetXml() const override;
    // Only the tag is copied; CloneNode adds the attributes and, when deep, the children.
    TXmlDNode *Clone() const override { return new TXmlDElement(FTagName); }

private:
    QByteArray FTagName;
};

// Value, NodeValue and Text all read and write the same FValue.
class HALVEX_CORE_EXPORT TXmlDAttribute : public TXmlDNode
{
public:
    TXmlDAttribute(const QByteArray &Name, const QByteArray &Value);
    const QByteArray &Name() const { return FName; }
    void SetName(const QByteArray &Value);
    const QByteArray &Value() const { return FValue; }
    const char *ClassName() const override { return "TXmlDAttribute"; }

protected:
    ~TXmlDAttribute() override = default;
    QByteArray InternalGetNodeName() const override { return FName; }
    QByteArray GetNodeValue() const override { return FValue; }
    void DoSetNodeValue(const QByteArray &Value) override { FValue = Value; }
    QByteArray GetText() const override { return FValue; }
    void DoSetText(const QByteArray &Value) override { FValue = Value; }
    QByteArray GetXml() const override;
    TXmlDNode *Clone() const override { return new TXmlDAttribute(FName, FValue); }

private:
    QByteArray FName;
    QByteArray FValue;
};

// Data, NodeValue and Text all read and write FData.
class HALVEX_CORE_EXPORT TXmlDCharacterData : public TXmlDNode
{
public:
    const QByteArray &Data() const { return FData; }
    void SetData(const QByteArray &Value) { FData = Value; }
    // Counts bytes, not characters, so a double-byte GBK character counts as two.
    int Count() const { return static_cast<int>(FData.size()); }
    // Offsets count from 0; offsets beyond the data are taken as its end.
    QByteArray SubstringData(int Offset, int Count) const;
    void AppendData(const QByteArray &Text);
    void InsertData(int Offset, const QByteArray &Text);
    void DeleteData(int Offset, int Count);
    void ReplaceData(int Offset, int Count, const QByteArray &Text);

protected:
    // Protected, so only the text, CDATA and comment kinds can be created.
    TXmlDCharacterData(TXmlDNodeType NodeType, const QByteArray &Data);
    ~TXmlDCharacterData() override = default;
    QByteArray GetNodeValue() const override { return FData; }
    void DoSetNodeValue(const QByteArray &Value) override { FData = Value; }
    QByteArray GetText() const override { return FData; }
    void DoSetText(const QByteArray &Value) override { FData = Value; }

    QByteArray FData;
};

// Its written form passes the data through EncodeHtmlString.
class HALVEX_CORE_EXPORT TXmlDText : public TXmlDCharacterData
{
public:
    explicit TXmlDText(const QByteArray &Data) : TXmlDText(XMLDNODE_TEXT, Data) {}
    // Keeps the data before Offset and inserts a new node of the same kind with the rest
    // directly behind it; the node must have a parent.
    TXmlDNode *SplitText(int Offset);
    const char *ClassName() const override { return "TXmlDText"; }

protected:
    // Takes a kind so that the CDATA kind can reuse this class, including SplitText.
    TXmlDText(TXmlDNodeType NodeType, const QByteArray &Data);
    ~TXmlDText() override = default;
    QByteArray InternalGetNodeName() const override { return "#text"; }
    QByteArray GetXml() const override { return EncodeHtmlString(FData); }
    // Built with the public constructor, so the copy is always of the text kind.
    TXmlDNode *Clone() const override { return new TXmlDText(FData); }
};

// Derives from the text kind so it shares SplitText, but writes its data unescaped between the
// CDATA markers.
class HALVEX_CORE_EXPORT TXmlDCDATASection : public TXmlDText
{
public:
    explicit TXmlDCDATASection(const QByteArray &Data) : TXmlDText(XMLDNODE_CDATA_SECTION, Data) {}
    const char *ClassName() const override { return "TXmlDCDATASection"; }

protected:
    ~TXmlDCDATASection() override = default;
    QByteArray InternalGetNodeName() const override { return "#cdata-section"; }
    QByteArray GetXml() const override { return "<![CDATA[" + FData + "]]>"; }
    TXmlDNode *Clone() const override { return new TXmlDCDATASection(FData); }
};

// Written as the data between comment markers, without escaping.
class HALVEX_CORE_EXPORT TXmlDComment : public TXmlDCharacterData
{
public:
    explicit TXmlDComment(const QByteArray &Data) : TXmlDCharacterData(XMLDNODE_COMMENT, Data) {}
    const char *ClassName() const override { return "TXmlDComment"; }

protected:
    ~TXmlDComment() override = default;
    QByteArray InternalGetNodeName() const override { return "#comment"; }
    QByteArray GetXml() const override { return "<!--" + FData + "-->"; }
    TXmlDNode *Clone() const override { return new TXmlDComment(FData); }
};

// The target is its name; the data is its value and text.
class HALVEX_CORE_EXPORT TXmlDProcessingInstruction : public TXmlDNode
{
public:
    TXmlDProcessingInstruction(const QByteArray &Target, const QByteArray &Data);
    const QByteArray &Target() const { return FTarget; }
    void SetTarget(const QByteArray &Value);
    const QByteArray &Data() const { return FData; }
    const char *ClassName() const override { return "TXmlDProcessingInstruction"; }

protected:
    ~TXmlDProcessingInstruction() override = default;
    QByteArray InternalGetNodeName() const override { return FTarget; }
    QByteArray GetNodeValue() const override { return FData; }
    void DoSetNodeValue(const QByteArray &Value) override { FData = Value; }
    QByteArray GetText() const override { return FData; }
    void DoSetText(const QByteArray &Value) override { FData = Value; }
    // A single space separates target and data, so target "xml-stylesheet" with data
    // "href=\"a.xsl\"" writes <?xml-stylesheet href="a.xsl"?>.
    QByteArray GetXml() const override { return "<?" + FTarget + " " + FData + "?>"; }
    TXmlDNode *Clone() const override { return new TXmlDProcessingInstruction(FTarget, FData); }

private:
    QByteArray FTarget;
    QByteArray FData;
};

// Holds separate maps for entities and notations next to its children; its name is the doctype
// name.
class HALVEX_CORE_EXPORT TXmlDDocumentType : public TXmlDNode
{
public:
    explicit TXmlDDocumentType(const QByteArray &Name);
    const QByteArray &Name() const { return FName; }
    void SetName(const QByteArray &Value);
    TXmlDNamedNodeMap *Entities() const { return FEntities; }
    TXmlDNamedNodeMap *Notations() const { return FNotations; }
    void OnFree() override;
    const char *ClassName() const override { return "TXmlDDocumentType"; }

protected:
    ~TXmlDDocumentType() override;
    QByteArray InternalGetNodeName() const override { return FName; }
    // The children's written forms go between the brackets, so name "root" with no children writes
    // <!DOCTYPE root []>.
    QByteArray GetXml() const override { return "<!DOCTYPE " + FName + " [" + ChildrenXml() + "]>"; }
    TXmlDNode *Clone() const override { return new TXmlDDocumentType(FName); }

private:
    QByteArray FName;
    TXmlDNamedNodeMap *FEntities = nullptr;
    TXmlDNamedNodeMap *FNotations = nullptr;
};

// Only a name; its text and written form are empty.
class HALVEX_CORE_EXPORT TXmlDEntityReference : public TXmlDNode
{
public:
    explicit TXmlDEntityReference(const QByteArray &Name);
    const QByteArray &Name() const { return FName; }
    void SetName(const QByteArray &Value);
    const char *ClassName() const override { return "TXmlDEntityReference"; }

protected:
    ~TXmlDEntityReference() override = default;
    QByteArray InternalGetNodeName() const override { return FName; }
    TXmlDNode *Clone() const override { return new TXmlDEntityReference(FName); }

private:
    QByteArray FName;
};

// Its node name is the notation name; PublicId and SystemId are untyped variants.
class HALVEX_CORE_EXPORT TXmlDEntity : public TXmlDNode
{
public:
    TXmlDEntity();
    QVariant PublicId, SystemId;
    const QByteArray &NotationName() const { return FNotationName; }
    void SetNotationName(const QByteArray &Value);
    const char *ClassName() const override { return "TXmlDEntity"; }

protected:
    ~TXmlDEntity() override = default;
    QByteArray InternalGetNodeName() const override { return FNotationName; }
    TXmlDNode *Clone() const override;

private:
    QByteArray FNotationName;
};

// Its node name is always empty bytes.
class HALVEX_CORE_EXPORT TXmlDNotation : public TXmlDNode
{
public:
    TXmlDNotation() : TXmlDNode(XMLDNODE_NOTATION) {}
    QVariant PublicId, SystemId;
    const char *ClassName() const override { return "TXmlDNotation"; }

protected:
    ~TXmlDNotation() override = default;
    QByteArray InternalGetNodeName() const override { return QByteArray(); }
    TXmlDNode *Clone() const override;
};

// Its text and written form are those of its children joined.
class HALVEX_CORE_EXPORT TXmlDDocumentFragment : public TXmlDNode
{
public:
    TXmlDDocumentFragment();
    const char *ClassName() const override { return "TXmlDDocumentFragment"; }

protected:
    ~TXmlDDocumentFragment() override = default;
    QByteArray InternalGetNodeName() const override { return "#document-fragment"; }
    QByteArray GetText() const override { return ChildrenText(); }
    QByteArray GetXml() const override { return ChildrenXml(); }
    TXmlDNode *Clone() const override { return new TXmlDDocumentFragment(); }
};

// A record of a parse error; nothing fills it.
class HALVEX_CORE_EXPORT TXmlDParseError : public TRefObject
{
public:
    int ErrorCode = 0;
    QString Reason;
    QByteArray SrcText;
    int Line = 0;
    int Linepos = 0;
    int Filepos = 0;
    const char *ClassName() const override { return "TXmlDParseError"; }

protected:
    ~TXmlDParseError() override = default;
};
