/*
 * Writes a THalvexCommonXmlBean as an XML document and reads one back, using the libxml2 tree held
 * by THalvexXMLBeanParser. GenerateXML builds root, head and body with a short-lived Writer, which
 * checks each element name once, caches it and reuses one UTF-8 buffer; it then serializes the
 * tree, converts it to GBK and strips control bytes. ParseXML strips control bytes, loads the text
 * and passes the tree to readDocument. readDocument fills the head from the same kServiceHead and
 * kUserHead tables the writer uses, and reads request and response items into one shared body node
 * through readItem. The static wrappers create a fresh parser for each call.
 */
#include "framework/core/xml/unitHalvexCommonXmlBeanParser.h"

#include "framework/core/unit/system/unitGbk.h"
#include "framework/core/unit/system/unitHalvexException.h"

#include "framework/core/xml/unitHalvexXmlLibrary.h"
#include "platform/GbkCodec.h"

#include <QStringDecoder>

#include <algorithm>
#include <deque>
#include <string>
#include <unordered_map>

namespace {

QString T(const char *latin1)
{
    return QString::fromLatin1(latin1);
}

// Returns the first element child whose name matches byte for byte. A null node yields nullptr, so
// in readDocument a missing head or body makes every lookup under it come back empty instead of
// failing.
xmlNodePtr firstChildNamed(xmlNodePtr node, const char *name)
{
    for (xmlNodePtr c = node ? node->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && qstrcmp(reinterpret_cast<const char *>(c->name), name) == 0)
            return c;
    return nullptr;
}

QString childText(xmlNodePtr node, const char *name)
{
    return THalvexXMLParser::NodeText(firstChildNamed(node, name));
}

// Text, CDATA and comment children do not make an element a container. Any other child kind, such
// as an element or a processing instruction, does, and readItem relies on this split.
bool isTextLike(xmlNodePtr node)
{
    return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE ||
           node->type == XML_COMMENT_NODE;
}

// A leaf child: an element with no children or exactly one text child, its name without "#".
bool isLeaf(xmlNodePtr node)
{
    // Examples: <a>x</a> and <a/> are leaves. <a><b/></a> is not, and neither is
    // <a><![CDATA[x]]></a>, because its single child is CDATA rather than plain text.
    if (node->type != XML_ELEMENT_NODE || THalvexXMLParser::NodeName(node).contains(QLatin1Char('#')))
        return false;
    return !node->children || (node->children == node->last && node->children->type == XML_TEXT_NODE);
}

// Attributes into AttributeProperties, leaf children into NodeProperties.
void readNodeValues(THalvexXMLParser &parser, xmlNodePtr element, TCommonNodeObject &target)
{
    // Duplicates are kept, because SetNodeValue and SetAttributeValue append. Inside readItem, a
    // leaf child therefore lands both here and as a property. On writing, nodeValues finds the
    // element the property wrote and replaces its text, so the element is not written twice.
    for (const auto &attr : parser.GetAttributeList(element))
        target.SetAttributeValue(attr.first, attr.second);
    for (xmlNodePtr c = element->children; c; c = c->next)
        if (isLeaf(c))
            target.SetNodeValue(THalvexXMLParser::NodeName(c), THalvexXMLParser::NodeText(c));
}

// The head's text elements, in the order the writer writes them; the reader takes the ones it reads
// from the same table. Synchronize is written but not read back; lastGetTime only comes from servers.
enum class THeadWrite
{
    // Always writes the element even when its value is empty (as <replyCode/>). WhenSet writes it
    // only for a non-empty value. Never skips it on writing, though the reader may still fill it.
    Always,
    WhenSet,
    Never
};

template <class Node> struct THeadField
{
    const char *Element;
    THeadWrite Write;
    QString (*Get)(const Node &);
    void (*Set)(Node &, const QString &); // nullptr: not read
};

// Builds a field whose getter and setter both go straight to one QString member. Synchronize is a
// bool, so its entry is written out by hand and has no setter.
#define HALVEX_HEAD_TEXT(Node, element, write, member)                                                       \
    THeadField<Node>                                                                                         \
    {                                                                                                        \
        element, THeadWrite::write, [](const Node &n) { return n.member; },                                  \
            [](Node &n, const QString &v) { n.member = v; }                                                  \
    }

const THeadField<TService> kServiceHead[] = {
    HALVEX_HEAD_TEXT(TService, "handler", Always, Handler),
    HALVEX_HEAD_TEXT(TService, "handleTime", Always, HandleTime),
    HALVEX_HEAD_TEXT(TService, "action", Always, Action),
    HALVEX_HEAD_TEXT(TService, "replyCode", Always, ReplyCode),
    HALVEX_HEAD_TEXT(TService, "replyMsg", Always, ReplyMessage),
    {"synchronize", THeadWrite::Always,
     [](const TService &n) { return n.Synchronize ? QStringLiteral("true") : QStringLiteral("false"); },
     nullptr},
    HALVEX_HEAD_TEXT(TService, "sessionId", WhenSet, SessionId),
    HALVEX_HEAD_TEXT(TService, "lastGetTime", Never, LastServiceTime),
};

const THeadField<TUser> kUserHead[] = {
    HALVEX_HEAD_TEXT(TUser, "userId", WhenSet, UserId),
    HALVEX_HEAD_TEXT(TUser, "loginName", WhenSet, LoginName),
    HALVEX_HEAD_TEXT(TUser, "loginType", WhenSet, LoginType),
    HALVEX_HEAD_TEXT(TUser, "password", WhenSet, Password),
    HALVEX_HEAD_TEXT(TUser, "encryptedPassword", WhenSet, EncryptedPassword),
    HALVEX_HEAD_TEXT(TUser, "userType", WhenSet, UserType),
};
#undef HALVEX_HEAD_TEXT

template <class Node, size_t N>
void readHead(xmlNodePtr element, const THeadField<Node> (&fields)[N], Node &node)
{
    // Every field with a setter is assigned, including those whose element is absent. Reading a
    // head therefore overwrites any values the node held before.
    for (const THeadField<Node> &f : fields)
        if (f.Set)
            f.Set(node, childText(element, f.Element));
}

// The item rule: element E into item I.
void readItem(THalvexXMLParser &parser, xmlNodePtr e, TItem &item)
{
    // Sub-items are keyed by their "name" attribute when it has one, else by their element name.
    // For example, <row name="r1"> is keyed "r1" and a bare <row> is keyed "row". This recurses
    // once per nesting level.
    item.Name = THalvexXMLParser::NodeName(e);
    item.PopName = parser.GetAttribute(e, T("name"));
    readNodeValues(parser, e, item);
    for (xmlNodePtr c = e->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        bool hasElementChild = false;
        for (xmlNodePtr g = c->children; g && !hasElementChild; g = g->next)
            hasElementChild = !isTextLike(g);
        if (hasElementChild) {
            auto sub = std::make_unique<TItem>();
            readItem(parser, c, *sub);
            const QString key = sub->PopName.isEmpty() ? sub->Name : sub->PopName;
            item.AddSubItem(key, std::move(sub));
            continue;
        }
        const QString name = THalvexXMLParser::NodeName(c);
        const QString propName = parser.GetAttribute(c, T("name"));
        std::unique_ptr<TItemProperty> prop;
        // Example: <prop name="qty" value="3" dataType="int">5</prop> gives Name "qty", PropValue
        // "3", NodeValue "5" and Datatype "int", and GetValue returns "3". A prop without a name
        // attribute becomes a property named "prop".
        if (name == QLatin1String("prop") && !propName.isEmpty()) {
            prop = std::make_unique<TItemProperty>(propName, THalvexXMLParser::NodeText(c));
            prop->PropValue = parser.GetAttribute(c, T("value"));
            prop->Datatype = parser.GetAttribute(c, T("dataType"));
        } else {
            prop = std::make_unique<TItemProperty>(name, THalvexXMLParser::NodeText(c));
        }
        item.AppendProperty(std::move(prop));
    }
}

// Every child node but "items" as a (DOM name, text) pair, text nodes included.
void readSimplePairs(xmlNodePtr element, TRequest &target)
{
    // Every child node is taken, including text and comment nodes, under whatever name NodeName
    // gives them. Because the target is a map, a repeated name keeps only its last value.
    target.SimplePropertys.clear();
    for (xmlNodePtr c = element->children; c; c = c->next) {
        const QString name = THalvexXMLParser::NodeName(c);
        if (name != QLatin1String("items"))
            target.SimplePropertys[name] = THalvexXMLParser::NodeText(c);
    }
}

class Writer
{
public:
    explicit Writer(THalvexXMLParser &parser) : p(parser) {}

    xmlNodePtr createNode(xmlNodePtr parent, const QString &Name) { return newElement(parent, name(Name)); }

    void attribute(xmlNodePtr element, const QString &Name, const QString &Value)
    {
        // The name comes from the cache and the value from the shared text buffer. Both are used
        // inside this single call, before any other conversion can overwrite them.
        const QByteArray &utf8 = name(Name);
        XmlApi().xmlSetProp(element, reinterpret_cast<const xmlChar *>(utf8.constData()),
                            reinterpret_cast<const xmlChar *>(utf8Of(Value).constData()));
    }

    // A node value replaces the text of the first child element of its name (one the items wrote,
    // or an earlier value of that name) and else appends one. Few values look the children up one
    // by one; many use one table per element, since a search per value made a node of many values
    // cost its square.
    void nodeValues(xmlNodePtr element, const TCommonNodeObject &node)
    {
        for (const THalvexNameValue &a : node.AttributeProperties)
            attribute(element, a.Name, a.Value);
        if (node.NodeProperties.isEmpty())
            return;
        // The table keeps the first element for each name, because emplace never replaces, so it
        // matches what firstChildNamed would return. Example: two values both named "a" create one
        // <a>, and the second value replaces the text, so the last value wins.
        const bool useTable = node.NodeProperties.size() > kFewValues;
        std::unordered_map<std::string, xmlNodePtr> children;
        if (useTable)
            for (xmlNodePtr c = element->children; c; c = c->next)
                if (c->type == XML_ELEMENT_NODE && !c->ns)
                    children.emplace(reinterpret_cast<const char *>(c->name), c);
        for (const THalvexNameValue &v : node.NodeProperties) {
            const QByteArray &utf8 = name(v.Name);
            // A prefixed name names no child (no namespace is declared): always a new element.
            const bool prefixed = utf8.contains(':');
            xmlNodePtr child = nullptr;
            if (!prefixed) {
                if (useTable) {
                    const auto found = children.find(utf8.toStdString());
                    child = found != children.end() ? found->second : nullptr;
                } else {
                    child = firstChildNamed(element, utf8);
                }
            }
            if (!child) {
                child = newElement(element, utf8);
                if (useTable && !prefixed)
                    children.emplace(utf8.toStdString(), child);
            }
            // Clears whatever the element held, the text an items entry wrote included, before the
            // value's text is added. An empty value therefore leaves the element empty.
            XmlApi().xmlNodeSetContent(child, nullptr);
            setText(child, v.Value);
        }
    }

    void text(xmlNodePtr parent, const char *name, const QString &value)
    {
        setText(createNode(parent, T(name)), value);
    }

    template <class Node, size_t N>
    void head(xmlNodePtr parent, const THeadField<Node> (&fields)[N], const Node &node)
    {
        for (const THeadField<Node> &f : fields) {
            // Walks the table in order, so the XML keeps the field order the table lists, whether
            // the node is a service or a user.
            if (f.Write == THeadWrite::Never)
                continue;
            const QString value = f.Get(node);
            if (f.Write == THeadWrite::Always || !value.isEmpty())
                text(parent, f.Element, value);
        }
    }

    void items(xmlNodePtr parent, const TItem &item)
    {
        for (const TItemEntry &e : item.Items()) {
            if (TItem *sub = e.SubItem()) {
                // Entries are written before the item's own node values. This order lets
                // nodeValues find elements that properties already wrote and replace their text
                // rather than adding second copies.
                xmlNodePtr node = createNode(parent, sub->Name);
                if (!sub->PopName.isEmpty())
                    attribute(node, T("name"), sub->PopName);
                items(node, *sub);
                nodeValues(node, *sub);
            } else if (TItemProperty *prop = e.Property()) {
                // Names containing "#" are skipped, matching isLeaf on the reading side. Only
                // NodeValue is written, so a plain property's PropValue and Datatype do not reach
                // the XML.
                if (prop->Name.contains(QLatin1Char('#')))
                    continue;
                xmlNodePtr node = createNode(parent, prop->Name);
                setText(node, prop->NodeValue);
            } else if (TItemPropertyGroup *group = e.Group()) {
                // A group is written as <item name="key">, with one <prop> per property. The value
                // attribute appears only when PropValue is non-empty, and GetValue then returns
                // that PropValue.
                xmlNodePtr node = createNode(parent, T("item"));
                attribute(node, T("name"), e.Key);
                for (const auto &gp : group->Properties) {
                    xmlNodePtr propNode = createNode(node, T("prop"));
                    attribute(propNode, T("name"), gp->Name);
                    if (!gp->PropValue.isEmpty())
                        attribute(propNode, T("value"), gp->GetValue());
                    if (!gp->Datatype.isEmpty())
                        attribute(propNode, T("dataType"), gp->Datatype);
                    setText(propNode, gp->NodeValue);
                }
            }
        }
    }

    // The request or response part of body.
    void part(xmlNodePtr body, const TRequest &request, const char *name)
    {
        xmlNodePtr element = nullptr;
        // A raw fragment takes precedence over the items. It is wrapped as <request>…</request>,
        // parsed on its own, deep-copied into this document (the 1 requests a recursive copy) and
        // appended. If the fragment cannot be parsed, this throws an EHalvexError that quotes it.
        if (!request.BizXmlString.isEmpty()) {
            const QString open = QLatin1Char('<') + T(name) + QLatin1Char('>');
            const QString close = QStringLiteral("</") + T(name) + QLatin1Char('>');
            THalvexXMLParser fragment;
            if (!fragment.LoadXML(open + request.BizXmlString + close))
                throw EHalvexError(QStringLiteral("业务XML格式错误：") + request.BizXmlString);
            element = XmlApi().xmlDocCopyNode(fragment.RootNode(), p.XmlDoc(), 1);
            XmlApi().xmlAddChild(body, element);
        } else if (request.ItemCount() > 0) {
            element = createNode(body, T(name));
            items(createNode(element, T("items")), request);
        }
        // Simple pairs are appended after any fragment or items, in ascending key order. The part
        // element is created only when nothing before it was written, so a request with neither
        // items nor pairs writes no element at all.
        if (!request.SimplePropertys.empty()) {
            if (!element)
                element = createNode(body, T(name));
            for (const auto &[key, value] : request.SimplePropertys)
                setText(createNode(element, key), value);
        }
    }

    void setText(xmlNodePtr node, const QString &value)
    {
        // An empty value adds no text node. The explicit length passes the whole UTF-8 buffer as
        // it is.
        if (value.isEmpty())
            return;
        const QByteArray &utf8 = utf8Of(value);
        XmlApi().xmlAddChild(
            node, XmlApi().xmlNewDocTextLen(node->doc, reinterpret_cast<const xmlChar *>(utf8.constData()),
                                            static_cast<int>(utf8.size())));
    }

    // Above 8 node values, nodeValues switches from a search per value to a table. Above 64
    // distinct names, each further name is checked and converted again on every use.
    static constexpr qsizetype kFewValues = 8;
    static constexpr size_t kCachedNames = 64;

    // Names repeat row after row: each is converted and checked once per document.
    const QByteArray &name(const QString &Name)
    {
        // This is a linear search over at most 64 entries. CheckElementName runs only the first
        // time a name is seen.
        for (const auto &[text, utf8] : m_names)
            if (text == Name)
                return utf8;
        THalvexXMLParser::CheckElementName(Name);
        if (m_names.size() >= kCachedNames) {
            // The result lives in a single buffer that the next uncached name overwrites, so
            // callers must use it before converting another name.
            m_uncached = Name.toUtf8();
            return m_uncached;
        }
        m_names.emplace_back(Name, Name.toUtf8());
        return m_names.back().second;
    }

    xmlNodePtr newElement(xmlNodePtr parent, const QByteArray &utf8)
    {
        xmlNodePtr node = XmlApi().xmlNewDocNode(
            p.XmlDoc(), nullptr, reinterpret_cast<const xmlChar *>(utf8.constData()), nullptr);
        XmlApi().xmlAddChild(parent, node);
        return node;
    }

    static xmlNodePtr firstChildNamed(xmlNodePtr element, const QByteArray &utf8)
    {
        for (xmlNodePtr c = element->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE && !c->ns &&
                XmlApi().xmlStrEqual(c->name, reinterpret_cast<const xmlChar *>(utf8.constData())))
                return c;
        return nullptr;
    }

    // The UTF-8 form of a text, in one buffer used again for every text of the document: most texts
    // are ASCII and then cost no allocation.
    const QByteArray &utf8Of(const QString &value)
    {
        // Example: "abc" is copied byte for byte into the reused buffer, giving 3 bytes. At the
        // first code unit of 0x80 or above, as in "é", the whole string goes through toUtf8
        // instead. The reference stays valid only until the next call.
        const qsizetype size = value.size();
        m_text.resize(size);
        char *out = m_text.data();
        const QChar *in = value.constData();
        for (qsizetype i = 0; i < size; ++i) {
            if (in[i].unicode() >= 0x80) {
                m_text = value.toUtf8();
                return m_text;
            }
            out[i] = char(in[i].unicode());
        }
        return m_text;
    }

    // A deque keeps references to existing entries valid as names are added, which name() relies
    // on when it returns a reference into m_names.
    std::deque<std::pair<QString, QByteArray>> m_names;
    QByteArray m_uncached;
    QByteArray m_text;
    THalvexXMLParser &p;
};

} // namespace

QByteArray DoInvalidString(const QByteArray &Text)
{
    // A document rarely holds a control byte: then the text is shared, not copied byte by byte.
    const auto invalid = [](char c) {
        const auto b = static_cast<unsigned char>(c);
        // Removes bytes below 32 except tab, LF and CR. Example: "a\x01b" becomes "ab". No byte
        // below 32 occurs inside a multibyte UTF-8 or GBK character, so no character is split.
        return b < 32 && b != 9 && b != 10 && b != 13;
    };
    if (std::none_of(Text.begin(), Text.end(), invalid))
        return Text;
    QByteArray out;
    out.reserve(Text.size());
    for (char c : Text) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 32 || b == 9 || b == 10 || b == 13)
            out.append(c);
    }
    return out;
}

// The same rule applied to UTF-16 code units. This version always builds a copy.
QString DoInvalidString(const QString &Text)
{
    QString out;
    out.reserve(Text.size());
    for (QChar c : Text) {
        const char16_t u = c.unicode();
        if (u >= 32 || u == 9 || u == 10 || u == 13)
            out.append(c);
    }
    return out;
}

QByteArray THalvexXMLBeanParser::GenerateXML(const THalvexCommonXmlBean *Bean)
{
    // A null bean yields an empty array. Body, Request and Response are dereferenced without
    // checks, so a non-null bean must have all three.
    if (!Bean)
        return QByteArray();
    Writer w(*this);
    xmlNodePtr root = NewDocument(T("root"));
    w.attribute(root, T("identity"), QString());
    w.attribute(root, T("version"), T("1.0"));
    // Head and body are both created first, so head always comes before body and both appear even
    // when empty.
    xmlNodePtr head = w.createNode(root, T("head"));
    xmlNodePtr body = w.createNode(root, T("body"));

    if (const TService *s = Bean->Service()) {
        xmlNodePtr service = CreateNode(head, T("service"));
        w.head(service, kServiceHead, *s);
        // The security element is written only when both principal and credentials are non-empty.
        // The node values that follow may replace the text of head elements of the same name, such
        // as a node value named "action".
        if (!s->Principal.isEmpty() && !s->Credentials.isEmpty()) {
            xmlNodePtr security = CreateNode(service, T("security"));
            w.text(security, "principal", s->Principal);
            w.text(security, "credentials", s->Credentials);
        }
        w.nodeValues(service, *s);
    }
    if (const TUser *u = Bean->User()) {
        xmlNodePtr user = CreateNode(head, T("user"));
        w.head(user, kUserHead, *u);
        w.nodeValues(user, *u);
    }

    // Order inside body: the body's own items first, then the request part, then the response
    // part.
    w.items(body, *Bean->Body());
    w.part(body, *Bean->Request(), "request");
    w.part(body, *Bean->Response(), "response");

    std::string gbk;
    // The serialized text is UTF-8. It is converted to GBK, and control bytes are stripped from
    // the GBK result.
    WithXmlDefinitionUtf8([&](std::string_view utf8) { gbk = halvex::platform::utf8ToGbk(utf8); });
    return DoInvalidString(QByteArray(gbk.data(), qsizetype(gbk.size())));
}

std::unique_ptr<THalvexCommonXmlBean> THalvexXMLBeanParser::ParseXML(const QByteArray &Xml)
{
    // Bounds first: a text past them must cost no conversion, whichever encoding it has.
    m_lastError = CheckBounds(Xml);
    if (!m_lastError.isEmpty())
        return nullptr;
    if (!LoadXMLBytes(DoInvalidString(Xml)))
        return nullptr;
    return readDocument();
}

std::unique_ptr<THalvexCommonXmlBean> THalvexXMLBeanParser::ParseXML(const QString &Xml)
{
    // Control characters are dropped and surrounding whitespace is trimmed before the text is
    // loaded.
    if (!LoadXML(DoInvalidString(Xml).trimmed()))
        return nullptr;
    return readDocument();
}

std::unique_ptr<THalvexCommonXmlBean> THalvexXMLBeanParser::readDocument()
{
    // The bean is made with a head, so Service and User exist and can be dereferenced below. A
    // missing head element leaves them at their defaults.
    auto bean = std::make_unique<THalvexCommonXmlBean>(true);
    try {
        xmlNodePtr head = firstChildNamed(RootNode(), "head");
        xmlNodePtr body = firstChildNamed(RootNode(), "body");
        if (xmlNodePtr service = firstChildNamed(head, "service")) {
            TService &s = *bean->Service();
            readHead(service, kServiceHead, s);
            readNodeValues(*this, service, s);
        }
        if (xmlNodePtr user = firstChildNamed(head, "user")) {
            TUser &u = *bean->User();
            readHead(user, kUserHead, u);
            readNodeValues(*this, user, u);
        }
        // Example: " 1700 " becomes 1700 after trimming, while "12a" fails to parse and sets 0. An
        // absent or empty element leaves CreateTime at its default.
        const QString createTime = childText(head, "createTime");
        if (!createTime.isEmpty()) {
            bool ok = false;
            const qint64 millis = createTime.trimmed().toLongLong(&ok);
            bean->CreateTime = ok ? millis : 0;
        }

        // Items of request and response are read into one body node, which is a TResponse so
        // that Request and Response can designate it without reinterpreting a plain item.
        std::shared_ptr<TResponse> node;
        xmlNodePtr request = firstChildNamed(body, "request");
        xmlNodePtr response = firstChildNamed(body, "response");
        // When both parts have items, they go into the same node, response entries after request
        // entries. Two request entries and three response entries give one node of five. The
        // second readItem call sets Name and PopName again.
        if (request) {
            readSimplePairs(request, *bean->Request());
            if (xmlNodePtr items = firstChildNamed(request, "items")) {
                node = std::make_shared<TResponse>();
                readItem(*this, items, *node);
                bean->DesignateBody(node, true, false);
            }
        }
        if (response) {
            readSimplePairs(response, *bean->Response());
            if (xmlNodePtr items = firstChildNamed(response, "items")) {
                if (!node)
                    node = std::make_shared<TResponse>();
                readItem(*this, items, *node);
                bean->DesignateBody(node, false, true);
            }
        }
        // Only a body with neither part is read directly as an item tree into Body.
        if (!request && !response && body)
            readItem(*this, body, *bean->Body());
    } catch (const std::exception &e) {
        // A reply that breaks half way is returned as far as it was read.
        LogCaughtException(QStringLiteral("Reading an XML reply"), e);
    }
    // Also returned after a caught std::exception, holding whatever was filled before it was
    // thrown.
    return bean;
}

QByteArray THalvexXMLBeanParser::GenerateXMLFromBean(const THalvexCommonXmlBean *Bean)
{
    // A fresh parser is used for each call, so no document, name cache or error carries over
    // between calls.
    THalvexXMLBeanParser parser;
    return parser.GenerateXML(Bean);
}

std::unique_ptr<THalvexCommonXmlBean> THalvexXMLBeanParser::ParseXMLToBean(const QByteArray &Xml,
                                                                           QString *Error)
{
    THalvexXMLBeanParser parser;
    auto bean = parser.ParseXML(Xml);
    // Error is set from LastError on success as well as on failure.
    if (Error)
        *Error = parser.LastError();
    return bean;
}

std::unique_ptr<THalvexCommonXmlBean> THalvexXMLBeanParser::ParseXMLToBean(const QString &Xml, QString *Error)
{
    THalvexXMLBeanParser parser;
    auto bean = parser.ParseXML(Xml);
    if (Error)
        *Error = parser.LastError();
    return bean;
}
