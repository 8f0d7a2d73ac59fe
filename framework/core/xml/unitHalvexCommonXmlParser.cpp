/*
 * Implements a thin parser over a libxml2 document reached through XmlApi(), holding one document
 * and its root element. Loading runs ReadXMLBytes (which chooses the encoding), then LoadXML on
 * the text (a length check), then LoadXML on UTF-8 bytes (CheckBounds, then a libxml2 parse that
 * refuses any DOCTYPE). Only a successful load calls reset, which frees the old document. Building
 * starts with NewDocument, then CreateNode, SetNodeValue and SetAttribute, whose names pass
 * checkedName and raise EHalvexError when invalid. Queries go through XPath with the given node as
 * context, and output goes through WithXmlDefinitionUtf8.
 */
#include "framework/core/xml/unitHalvexCommonXmlParser.h"

#include "framework/core/unit/system/unitGbk.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/xml/unitHalvexXmlLibrary.h"

#include <libxml/xpathInternals.h>

#include <QFile>
#include <QStringDecoder>

#include <memory>

namespace {

// No copy is made: the QByteArray must outlive every use of the returned pointer.
const xmlChar *xc(const QByteArray &bytes)
{
    return reinterpret_cast<const xmlChar *>(bytes.constData());
}

// libxml2 strings are UTF-8; a null pointer gives a null QString, which callers use for "absent".
QString fromXml(const xmlChar *text)
{
    return text ? QString::fromUtf8(reinterpret_cast<const char *>(text)) : QString();
}

// Frees the strings libxml2 allocates for the caller (xmlGetProp, xmlNodeGetContent).
struct XmlCharDeleter
{
    void operator()(xmlChar *p) const { XmlApi().Free(p); }
};
using XmlChars = std::unique_ptr<xmlChar, XmlCharDeleter>;

struct CtxtDeleter
{
    void operator()(xmlParserCtxtPtr p) const { XmlApi().xmlFreeParserCtxt(p); }
};
struct XPathCtxtDeleter
{
    void operator()(xmlXPathContextPtr p) const { XmlApi().xmlXPathFreeContext(p); }
};
struct XPathObjDeleter
{
    void operator()(xmlXPathObjectPtr p) const { XmlApi().xmlXPathFreeObject(p); }
};
struct BufferDeleter
{
    void operator()(xmlBufferPtr p) const { XmlApi().xmlBufferFree(p); }
};

// A DOCTYPE is refused before its declarations are read: no DTD, no entity can then be defined,
// so nothing is expanded or fetched.
void refuseDoctype(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *)
{
    // After parsing, the loaders read a non-null _private as "DOCTYPE refused" and discard the
    // document.
    auto *ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    ctxt->_private = ctxt; // marks the refusal
    XmlApi().xmlStopParser(ctxt);
}

// CheckBounds limits the document before libxml2 sees it, so libxml2's own smaller limits (a text
// node of 10 MB: a package's content) are lifted.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_IGNORE_ENC |
                              XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE;

// xmlNodeSetContent with null drops every child, including nested elements, before the single text
// node is added.
void setText(xmlNodePtr node, const QString &value)
{
    // Removing the children first; the new text node holds raw text, escaped when written.
    XmlApi().xmlNodeSetContent(node, nullptr);
    // An empty value leaves the element with no children at all rather than an empty text node.
    if (!value.isEmpty()) {
        const QByteArray utf8 = value.toUtf8();
        XmlApi().xmlAddChild(node,
                             XmlApi().xmlNewDocTextLen(node->doc, xc(utf8), static_cast<int>(utf8.size())));
    }
}

// The four XML whitespace characters; a text run made only of them is not counted, as
// XML_PARSE_NOBLANKS drops such runs.
bool isXmlBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Offset just past the first terminator at or after from, or the end of the text.
qsizetype skipPast(const QByteArray &text, qsizetype from, const char *terminator)
{
    // Example: text "<!-- x -->a", from 4, terminator "-->": at is 7, so 10 is returned. An
    // unterminated construct returns the size, which ends the scan.
    const qsizetype at = text.indexOf(terminator, from);
    return at < 0 ? text.size() : at + qsizetype(qstrlen(terminator));
}

QString sizeLimitError()
{
    return QStringLiteral("XML文本超过大小上限（%1字节）").arg(THalvexXMLParser::MaxDocumentBytes);
}

} // namespace

QString THalvexXMLParser::CheckBounds(const QByteArray &text)
{
    // Checked first, so an oversized text is never scanned.
    if (text.size() > MaxDocumentBytes)
        return sizeLimitError();
    // A single pass in the manner of the parser's own tokens; malformed markup is left to the
    // parser, which refuses it.
    const char *d = text.constData();
    const qsizetype n = text.size();
    qsizetype nodes = 0;
    qsizetype depth = 0;
    qsizetype i = 0;
    while (i < n) {
        // A text run up to the next "<" counts as one node unless it is all blank.
        if (d[i] != '<') {
            const qsizetype end = text.indexOf('<', i);
            const qsizetype stop = end < 0 ? n : end;
            bool blank = true;
            for (qsizetype k = i; k < stop && blank; ++k)
                blank = isXmlBlank(d[k]);
            nodes += blank ? 0 : 1;
            i = stop;
        } else if (n - i >= 4 && qstrncmp(d + i, "<!--", 4) == 0) {
            i = skipPast(text, i + 4, "-->");
            ++nodes;
        } else if (n - i >= 9 && qstrncmp(d + i, "<![CDATA[", 9) == 0) {
            i = skipPast(text, i + 9, "]]>");
            ++nodes;
        } else if (n - i >= 2 && (d[i + 1] == '?' || d[i + 1] == '!' || d[i + 1] == '/')) {
            if (d[i + 1] == '/' && depth > 0)
                --depth;
            i = skipPast(text, i + 2, d[i + 1] == '?' ? "?>" : ">");
        } else {
            // A start tag: every "=" outside a quoted value begins an attribute.
            ++nodes;
            // Example: <a x="1>2" y='='> gives 2: the ">" and "=" inside quotes are passed over.
            qsizetype attributes = 0;
            char quote = 0;
            qsizetype j = i + 1;
            for (; j < n; ++j) {
                const char c = d[j];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '=') {
                    ++attributes;
                } else if (c == '>') {
                    break;
                }
            }
            if (attributes > MaxAttributesPerElement)
                return QStringLiteral("XML元素的属性数超过上限（%1个）").arg(MaxAttributesPerElement);
            // An element that closes itself ("<a/>") adds no level.
            if (j < n && !(j > i + 1 && d[j - 1] == '/') && ++depth > MaxElementDepth)
                return QStringLiteral("XML元素的嵌套层数超过上限（%1层）").arg(MaxElementDepth);
            // Attributes count as nodes too: <a x="1" y="2"> adds 3 in all.
            nodes += attributes;
            // An unterminated tag leaves j at n, so i becomes n + 1 and the loop ends.
            i = j + 1;
        }
        // Checked after every token, so the scan stops as soon as the count passes the bound.
        if (nodes > MaxNodeCount)
            return QStringLiteral("XML文档的节点数超过上限（%1个）").arg(MaxNodeCount);
    }
    return QString();
}

// An empty document with no root: RootNode is null until a load or NewDocument.
THalvexXMLParser::THalvexXMLParser()
{
    reset(XmlApi().xmlNewDoc(BAD_CAST "1.0"));
}

// On any failure the empty document from the delegated constructor stays; m_lastError is set only
// when a bound is passed.
THalvexXMLParser::THalvexXMLParser(const QString &Source) : THalvexXMLParser()
{
    QFile file(Source);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // The size is checked before readAll, so an oversized file is never read into memory.
    if (file.size() > MaxDocumentBytes) {
        m_lastError = sizeLimitError();
        return;
    }
    const QByteArray bytes = file.readAll();
    m_lastError = CheckBounds(bytes);
    if (!m_lastError.isEmpty())
        return;
    // Files carry their own encoding declaration; the same safety options apply.
    std::unique_ptr<xmlParserCtxt, CtxtDeleter> ctxt(XmlApi().xmlNewParserCtxt());
    if (!ctxt)
        return;
    // Installed before reading so the refusal fires at the DOCTYPE, before any declaration in it
    // is processed.
    ctxt->sax->internalSubset = refuseDoctype;
    // No encoding is forced and IGNORE_ENC is removed, so the file's own encoding declaration
    // decides how it is decoded.
    xmlDocPtr doc = XmlApi().xmlCtxtReadMemory(ctxt.get(), bytes.constData(), static_cast<int>(bytes.size()),
                                               nullptr, nullptr, kParseOptions & ~XML_PARSE_IGNORE_ENC);
    // A document is discarded when it is null, not well-formed or stopped by refuseDoctype.
    if (!doc || !ctxt->wellFormed || ctxt->_private) {
        XmlApi().xmlFreeDoc(doc);
        return;
    }
    reset(doc);
}

// Every node handed out by this parser lives in m_doc and is invalid after this.
THalvexXMLParser::~THalvexXMLParser()
{
    XmlApi().xmlFreeDoc(m_doc);
}

// Frees the previous document first, so nodes obtained from it must not be used after a successful
// load or NewDocument. A null doc leaves both members null.
void THalvexXMLParser::reset(xmlDocPtr doc)
{
    XmlApi().xmlFreeDoc(m_doc);
    m_doc = doc;
    m_root = doc ? XmlApi().xmlDocGetRootElement(doc) : nullptr;
}

namespace {

// True only when some byte is at least 0x80 and the whole text decodes as UTF-8 without error.
// Pure ASCII gives false and goes to the GBK attempt.
bool isMultiByteUtf8(const QByteArray &bytes)
{
    bool multiByte = false;
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) {
            multiByte = true;
            break;
        }
    if (!multiByte)
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    return !decoder.hasError();
}

} // namespace

// Trimming lets a text with blanks before the XML declaration load; the declaration must come
// first to be well-formed.
bool THalvexXMLParser::LoadXMLBytes(const QByteArray &bytes)
{
    return ReadXMLBytes(bytes, [this](const QString &text) { return LoadXML(text.trimmed()); });
}

// Up to three attempts: strict UTF-8 when multi-byte, strict GBK, then a lenient UTF-8 decode in
// which invalid sequences become replacement characters. The first attempt Load accepts wins.
bool THalvexXMLParser::ReadXMLBytes(const QByteArray &bytes,
                                    const std::function<bool(const QString &Text)> &Load)
{
    QString text;
    if (isMultiByteUtf8(bytes) && Load(QString::fromUtf8(bytes)))
        return true;
    if (GbkDecodeStrict(bytes, &text) && Load(text))
        return true;
    return Load(QString::fromUtf8(bytes));
}

bool THalvexXMLParser::LoadXML(const QString &text)
{
    m_lastError.clear();
    // A UTF-8 form is never shorter than the UTF-16 one: refused before the conversion.
    if (text.size() > MaxDocumentBytes) {
        m_lastError = sizeLimitError();
        return false;
    }
    // The remaining bounds are checked on the UTF-8 bytes by the overload.
    return LoadXML(text.toUtf8());
}

// A failed load keeps the previous document. m_lastError is set only by CheckBounds, so a parse
// failure leaves it empty, and empty input returns false with no error.
bool THalvexXMLParser::LoadXML(const QByteArray &utf8)
{
    m_lastError = CheckBounds(utf8);
    if (utf8.isEmpty() || !m_lastError.isEmpty())
        return false;
    std::unique_ptr<xmlParserCtxt, CtxtDeleter> ctxt(XmlApi().xmlNewParserCtxt());
    if (!ctxt)
        return false;
    ctxt->sax->internalSubset = refuseDoctype;
    // UTF-8 is forced and IGNORE_ENC set, so an encoding="GBK" declaration left in text already
    // decoded by ReadXMLBytes is not applied a second time.
    xmlDocPtr doc = XmlApi().xmlCtxtReadMemory(ctxt.get(), utf8.constData(), static_cast<int>(utf8.size()),
                                               nullptr, "UTF-8", kParseOptions);
    // A parse that yields no root element is also refused.
    if (!doc || !ctxt->wellFormed || ctxt->_private || !XmlApi().xmlDocGetRootElement(doc)) {
        XmlApi().xmlFreeDoc(doc);
        return false;
    }
    reset(doc);
    return true;
}

// The name as UTF-8, once checked (the check and the call share one conversion).
static QByteArray checkedName(const QString &Name)
{
    QByteArray utf8 = Name.toUtf8();
    // An empty name is refused before validation; xmlValidateName with 0 allows no surrounding
    // blanks, and a nonzero result means invalid.
    if (utf8.isEmpty() || XmlApi().xmlValidateName(xc(utf8), 0) != 0)
        throw EHalvexError(QStringLiteral("无效的XML元素名：") + Name);
    return utf8;
}

void THalvexXMLParser::CheckElementName(const QString &Name)
{
    checkedName(Name);
}

THalvexXmlNode THalvexXMLParser::NewDocument(const QString &RootName)
{
    // Checked before the old document is freed, so an invalid name throws while the current
    // document stays intact.
    checkedName(RootName);
    m_lastError.clear();
    xmlDocPtr doc = XmlApi().xmlNewDoc(BAD_CAST "1.0");
    // Names held once in the document's dictionary, as a parsed document holds them: a document of
    // many rows then makes no allocation per element name.
    doc->dict = XmlApi().xmlDictCreate();
    reset(doc);
    // reset left m_root null, so CreateNode with no parent makes this node the root.
    return CreateNode(nullptr, RootName);
}

// With a parent, the node becomes its last child. With no parent and no root, it becomes the root.
// With no parent and a root present, it is returned attached to nothing.
THalvexXmlNode THalvexXMLParser::CreateNode(THalvexXmlNode Parent, const QString &Name)
{
    const QByteArray utf8 = checkedName(Name);
    xmlNodePtr node = XmlApi().xmlNewDocNode(m_doc, nullptr, xc(utf8), nullptr);
    if (Parent)
        XmlApi().xmlAddChild(Parent, node);
    else if (!m_root) {
        XmlApi().xmlDocSetRootElement(m_doc, node);
        m_root = node;
    }
    return node;
}

// Path is evaluated with Node as the XPath context node. A null Node, an invalid expression or a
// result that is not a node set gives an empty list.
QList<THalvexXmlNode> THalvexXMLParser::GetNodeList(THalvexXmlNode Node, const QString &Path) const
{
    QList<THalvexXmlNode> nodes;
    if (!Node || !m_doc)
        return nodes;
    std::unique_ptr<xmlXPathContext, XPathCtxtDeleter> ctx(XmlApi().xmlXPathNewContext(m_doc));
    if (!ctx)
        return nodes;
    ctx->node = Node;
    const QByteArray path = Path.toUtf8();
    std::unique_ptr<xmlXPathObject, XPathObjDeleter> result(
        XmlApi().xmlXPathEvalExpression(xc(path), ctx.get()));
    if (!result || result->type != XPATH_NODESET || !result->nodesetval)
        return nodes;
    for (int i = 0; i < result->nodesetval->nodeNr; ++i)
        nodes.append(result->nodesetval->nodeTab[i]);
    return nodes;
}

THalvexXmlNode THalvexXMLParser::GetNode(THalvexXmlNode Node, const QString &Path) const
{
    const QList<THalvexXmlNode> nodes = GetNodeList(Node, Path);
    return nodes.isEmpty() ? nullptr : nodes.first();
}

THalvexXmlNode THalvexXMLParser::GetNodeByAttribute(THalvexXmlNode Node, const QString &Name,
                                                    const QString &AttrName, const QString &AttrValue) const
{
    // Example: Name "row", AttrName "id", AttrValue "7" gives the path row[@id="7"].
    return GetNode(Node, Name + QStringLiteral("[@") + AttrName + QStringLiteral("=\"") + AttrValue +
                             QStringLiteral("\"]"));
}

QString THalvexXMLParser::GetNodeValue(THalvexXmlNode Node, const QString &Path) const
{
    return NodeText(GetNode(Node, Path));
}

// Name is first used as an XPath to find a child, and then as the new element's name. A Name that
// matches nothing and is not a plain element name (e.g. "a/b") throws in CreateNode.
void THalvexXMLParser::SetNodeValue(THalvexXmlNode Node, const QString &Name, const QString &Value)
{
    if (!Node)
        return;
    THalvexXmlNode child = GetNode(Node, Name);
    // A match that is not an element, such as a text or attribute node, is left alone, and a new
    // element is created instead.
    if (!child || child->type != XML_ELEMENT_NODE)
        child = CreateNode(Node, Name);
    setText(child, Value);
}

void THalvexXMLParser::SetNodeValue(THalvexXmlNode Node, const QString &Name, int Value)
{
    SetNodeValue(Node, Name, QString::number(Value));
}

void THalvexXMLParser::SetNodeValue(THalvexXmlNode Node, const QString &Name, bool Value)
{
    SetNodeValue(Node, Name, Value ? QStringLiteral("true") : QStringLiteral("false"));
}

// Null when Node is null or the attribute is absent; an empty string when the attribute is present
// but empty.
QString THalvexXMLParser::GetAttribute(THalvexXmlNode Node, const QString &Name) const
{
    if (!Node)
        return QString();
    const QByteArray name = Name.toUtf8();
    XmlChars value(XmlApi().xmlGetProp(Node, xc(name)));
    return fromXml(value.get());
}

void THalvexXMLParser::SetAttribute(THalvexXmlNode Node, const QString &Name, const QString &Value)
{
    if (!Node)
        return;
    // Both temporary byte arrays live until the call returns. An existing attribute of that name
    // gets the new value.
    XmlApi().xmlSetProp(Node, xc(checkedName(Name)), xc(Value.toUtf8()));
}

void THalvexXMLParser::SetAttribute(THalvexXmlNode Node, const QString &Name, int Value)
{
    SetAttribute(Node, Name, QString::number(Value));
}

void THalvexXMLParser::SetAttribute(THalvexXmlNode Node, const QString &Name, bool Value)
{
    SetAttribute(Node, Name, Value ? QStringLiteral("true") : QStringLiteral("false"));
}

QList<QPair<QString, QString>> THalvexXMLParser::GetAttributeList(THalvexXmlNode Node) const
{
    QList<QPair<QString, QString>> list;
    // Pairs come in the element's attribute order; each value is read as the attribute node's
    // content.
    for (xmlAttrPtr a = Node ? Node->properties : nullptr; a; a = a->next) {
        XmlChars value(XmlApi().xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a)));
        list.append({fromXml(a->name), fromXml(value.get())});
    }
    return list;
}

void THalvexXMLParser::SetAttributeList(THalvexXmlNode Node, const QList<QPair<QString, QString>> &List)
{
    // Applied in order, so for a duplicated name the later value wins.
    for (const auto &pair : List)
        SetAttribute(Node, pair.first, pair.second);
}

// Example: Node <r><body><a/><a>1</a></body></r> and Name "a" give the second a, since the first
// has no children. If Node's first child is a text node, it has no children and null is returned.
THalvexXmlNode THalvexXMLParser::NodeLocate(THalvexXmlNode Node, const QString &Name) const
{
    if (!Node || !Node->children)
        return nullptr;
    const QByteArray name = Name.toUtf8();
    for (xmlNodePtr c = Node->children->children; c; c = c->next)
        if (c->children && name == reinterpret_cast<const char *>(c->name))
            return c;
    return nullptr;
}

QString THalvexXMLParser::GetXMLDefinition() const
{
    return QString::fromUtf8(XmlDefinitionUtf8());
}

// Copied inside the callback because the buffer is freed once WithXmlDefinitionUtf8 returns.
QByteArray THalvexXMLParser::XmlDefinitionUtf8() const
{
    QByteArray text;
    WithXmlDefinitionUtf8(
        [&](std::string_view utf8) { text = QByteArray(utf8.data(), qsizetype(utf8.size())); });
    return text;
}

// The string_view is valid only during Use. Without a root, only the declaration is passed. The
// declaration names no encoding, so readers take the text as UTF-8.
void THalvexXMLParser::WithXmlDefinitionUtf8(const std::function<void(std::string_view Utf8)> &Use) const
{
    static constexpr std::string_view declaration = "<?xml version=\"1.0\"?>";
    if (!m_root) {
        Use(declaration);
        return;
    }
    std::unique_ptr<xmlBuffer, BufferDeleter> buffer(XmlApi().xmlBufferCreate());
    // The default scheme grows the buffer by what each write needs, which copies it again and
    // again: a document of many rows took time that grew with the square of its size.
    XmlApi().xmlBufferSetAllocationScheme(buffer.get(), XML_BUFFER_ALLOC_DOUBLEIT);
    XmlApi().xmlBufferAdd(buffer.get(), reinterpret_cast<const xmlChar *>(declaration.data()),
                          int(declaration.size()));
    // Level 0 and format 0: the root is written right after the declaration, with no indentation
    // added.
    XmlApi().xmlNodeDump(buffer.get(), m_doc, m_root, 0, 0);
    Use(std::string_view(reinterpret_cast<const char *>(XmlApi().xmlBufferContent(buffer.get())),
                         size_t(XmlApi().xmlBufferLength(buffer.get()))));
}

// The file is truncated on open; true only when every UTF-8 byte was written.
bool THalvexXMLParser::SaveToFile(const QString &FileName) const
{
    QFile file(FileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = GetXMLDefinition().toUtf8();
    return file.write(bytes) == bytes.size();
}

// Text, CDATA and comment nodes get DOM-style names such as "#text"; other nodes get their libxml2
// name.
QString THalvexXMLParser::NodeName(THalvexXmlNode Node)
{
    if (!Node)
        return QString();
    switch (Node->type) {
    case XML_TEXT_NODE:
        return QStringLiteral("#text");
    case XML_CDATA_SECTION_NODE:
        return QStringLiteral("#cdata-section");
    case XML_COMMENT_NODE:
        return QStringLiteral("#comment");
    default:
        return fromXml(Node->name);
    }
}

// For an element, xmlNodeGetContent joins the text of all its descendants.
QString THalvexXMLParser::NodeText(THalvexXmlNode Node)
{
    if (!Node)
        return QString();
    XmlChars content(XmlApi().xmlNodeGetContent(Node));
    return fromXml(content.get());
}
