/*
 * Implements the SOAP client: it builds rpc/encoded request envelopes, sends them over HTTP
 * clients pooled per base address and CA file, and parses replies with libxml2. The reply check
 * refuses oversize text, DOCTYPEs, a missing envelope or body, and deep nesting, and turns a Fault
 * into ESoapFault. Invoke maps HTTP-level failures onto ESoapHttpError and ESoapReplyTooLarge.
 * Records are written and read through their class tables, following href links to multiRef
 * elements. One atomic read time-out is shared by every call and is read when a client's options
 * are made.
 */
#include "framework/core/service/unitSoapClient.h"

#include "framework/core/unit/data/unitHalvexServiceType.h"
#include "framework/core/xml/unitHalvexXmlLibrary.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

const char *const kEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
const char *const kEncodingNs = "http://schemas.xmlsoap.org/soap/encoding/";
const char *const kInstanceNs = "http://www.w3.org/2001/XMLSchema-instance";
// A reply envelope nests a few levels; anything deeper is refused.
const int kMaxDepth = 64;
// NONET stops the parser from fetching anything over the network, NOCDATA merges CDATA into plain
// text so contentOf reads it, and HUGE lifts libxml2's own size limits, leaving MaxEnvelopeBytes
// as the bound.
constexpr int kReplyParseOptions =
    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA | XML_PARSE_HUGE;

// Escapes the UTF-8 bytes of text for element content or a double-quoted attribute. Multi-byte
// characters pass unchanged because each of their bytes is 0x80 or above. For example, "a<b\r"
// becomes "a&lt;b&#13;", and a 0x01 byte is dropped.
QByteArray escapeText(const QString &text)
{
    QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 16);
    for (char c : utf8) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\r':
            out += "&#13;";
            break; // a parser would fold a bare CR into LF
        default:
            // XML 1.0 cannot carry other control bytes at all.
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n')
                out += c;
        }
    }
    return out;
}

// HTTP clients kept between calls, per base address, so that a call reuses the connection (and the TLS
// session) an earlier call to that server left open instead of a new handshake each time. A client
// serves one call at a time: a call takes an idle client of its address or makes one, and gives it back
// afterwards. Options and proxy are set on every call and libcurl reuses a connection only for the same
// proxy; the trusted CA file is part of the key, so a connection verified under one trust setting never
// serves another. Cookies live in the jar of the base address either way.
class TKeptSoapClient
{
public:
    // The key is the lowercased base address, a newline, then the CA file (the default one when
    // the options name none). The last idle client under that key is taken; otherwise a new one is
    // made.
    TKeptSoapClient(const QString &url, const HttpOptions &options)
        : m_key(HttpBaseAddress(url).toLower() + QLatin1Char('\n') +
                (options.TrustedCaFile.isEmpty() ? HttpDefaultTrustedCaFile() : options.TrustedCaFile))
    {
        std::scoped_lock lock(pool().Lock);
        std::vector<std::unique_ptr<HttpClient>> &idle = pool().Idle[m_key];
        if (!idle.empty()) {
            m_client = std::move(idle.back());
            idle.pop_back();
        }
        if (!m_client)
            m_client = std::make_unique<HttpClient>();
    }
    // Gives the client back to its key's idle list. When four are already idle, this client is
    // destroyed instead.
    ~TKeptSoapClient()
    {
        std::scoped_lock lock(pool().Lock);
        std::vector<std::unique_ptr<HttpClient>> &idle = pool().Idle[m_key];
        if (idle.size() < kMaxIdlePerAddress)
            idle.push_back(std::move(m_client));
    }
    TKeptSoapClient(const TKeptSoapClient &) = delete;
    TKeptSoapClient &operator=(const TKeptSoapClient &) = delete;

    HttpClient &client() { return *m_client; }

private:
    static constexpr size_t kMaxIdlePerAddress = 4;
    struct Pool
    {
        std::mutex Lock;
        std::map<QString, std::vector<std::unique_ptr<HttpClient>>> Idle; // key: base address and CA file
    };
    static Pool &pool()
    {
        static Pool *kept = new Pool(); // left to the exit: clients must not outlive the curl library
        return *kept;
    }

    QString m_key;
    std::unique_ptr<HttpClient> m_client;
};

struct XmlDocDeleter
{
    void operator()(xmlDoc *doc) const { XmlApi().xmlFreeDoc(doc); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocDeleter>;

// Copies all text below the node, then frees libxml2's buffer.
QString contentOf(xmlNode *node)
{
    xmlChar *text = XmlApi().xmlNodeGetContent(node);
    QString result = text ? QString::fromUtf8(reinterpret_cast<const char *>(text)) : QString();
    XmlApi().Free(text);
    return result;
}

// With ns, only an attribute in that namespace URI matches. A missing attribute gives an empty
// QByteArray, which never equals a non-empty id.
QByteArray attributeOf(xmlNode *node, const char *name, const char *ns = nullptr)
{
    xmlChar *value = ns ? XmlApi().xmlGetNsProp(node, BAD_CAST name, BAD_CAST ns)
                        : XmlApi().xmlGetProp(node, BAD_CAST name);
    QByteArray result = value ? QByteArray(reinterpret_cast<const char *>(value)) : QByteArray();
    XmlApi().Free(value);
    return result;
}

// Matches on local name and namespace URI, not on prefix, so "soap:Envelope" and
// "SOAP-ENV:Envelope" are both accepted.
bool isElement(xmlNode *node, const char *localName, const char *ns)
{
    return node && node->type == XML_ELEMENT_NODE && XmlApi().xmlStrEqual(node->name, BAD_CAST localName) &&
           node->ns && XmlApi().xmlStrEqual(node->ns->href, BAD_CAST ns);
}

xmlNode *firstElementChild(xmlNode *node)
{
    for (xmlNode *c = node ? node->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE)
            return c;
    return nullptr;
}

// Ignores namespaces because faultcode and faultstring are unqualified children of Fault.
xmlNode *childByLocalName(xmlNode *node, const char *name)
{
    for (xmlNode *c = node ? node->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && XmlApi().xmlStrEqual(c->name, BAD_CAST name))
            return c;
    return nullptr;
}

// Returns the deepest element level below node, counting node as depth. Sibling scanning stops
// once the cap is passed, and a node at depth 65 scans no children, so the recursion ends there.
// Example: Envelope(0)/Body(1)/response(2)/return(3) gives 3.
int depthOf(xmlNode *node, int depth)
{
    int deepest = depth;
    for (xmlNode *c = node->children; c && deepest <= kMaxDepth; c = c->next)
        if (c->type == XML_ELEMENT_NODE)
            deepest = std::max(deepest, depthOf(c, depth + 1));
    return deepest;
}

// The element carrying id among the Body's children (multiRef elements sit beside the response).
xmlNode *findById(xmlNode *body, const QByteArray &id)
{
    for (xmlNode *c = body->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && attributeOf(c, "id") == id)
            return c;
    return nullptr;
}

// Reads xsi:nil in the instance namespace; only "true" or "1" (after trimming) count as nil.
bool isNil(xmlNode *node)
{
    QByteArray nil = attributeOf(node, "nil", kInstanceNs).trimmed();
    return nil == "true" || nil == "1";
}

} // namespace

// The operation element takes prefix NS1, bound to call.Namespace, and each parameter is an
// unqualified child. For example, AddString("xml", "a&b") writes <xml
// xsi:type="xsd:string">a&amp;b</xml>, and a nil parameter writes <xml xsi:nil="true"/>. XsiType
// and RawXml go in unescaped.
QByteArray BuildSoapEnvelope(const TSoapCall &call)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                     "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                     "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                     "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                     "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">"
                     "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">";
    QByteArray op = escapeText(call.Operation);
    xml += "<NS1:" + op + " xmlns:NS1=\"" + escapeText(call.Namespace) + "\">";
    for (const TSoapParameter &p : call.Parameters) {
        QByteArray name = escapeText(p.Name);
        if (p.IsNil) {
            xml += "<" + name + " xsi:nil=\"true\"/>";
            continue;
        }
        xml += "<" + name + " xsi:type=\"" + p.XsiType + "\">";
        // A non-empty RawXml takes precedence; otherwise the escaped Value is written, so an empty
        // RawXml and an empty Value give an empty element.
        xml += p.RawXml.isEmpty() ? escapeText(p.Value) : p.RawXml;
        xml += "</" + name + ">";
    }
    xml += "</NS1:" + op + "></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    return xml;
}

TSoapResult ParseSoapReply(const QByteArray &envelope)
{
    // The cap is checked before parsing, so oversize text never reaches libxml2.
    if (envelope.size() > TSoapClient::MaxEnvelopeBytes)
        throw ESoapReplyTooLarge(
            QStringLiteral("SOAP应答超过大小上限（%1字节）").arg(TSoapClient::MaxEnvelopeBytes));
    XmlDocPtr doc(XmlApi().xmlReadMemory(envelope.constData(), static_cast<int>(envelope.size()), nullptr,
                                         nullptr, kReplyParseOptions));
    if (!doc)
        throw ESoapError(QStringLiteral("SOAP reply is not XML"));
    // An internal subset could declare entities, so any DOCTYPE is refused outright.
    if (doc->intSubset)
        throw ESoapError(QStringLiteral("SOAP reply carries a DOCTYPE"));
    xmlNode *root = XmlApi().xmlDocGetRootElement(doc.get());
    if (!isElement(root, "Envelope", kEnvelopeNs))
        throw ESoapError(QStringLiteral("SOAP reply has no envelope"));
    if (depthOf(root, 0) > kMaxDepth)
        throw ESoapError(QStringLiteral("SOAP reply nests too deep"));
    xmlNode *body = nullptr;
    // When several Body elements exist, the loop keeps the last one.
    for (xmlNode *c = root->children; c; c = c->next)
        if (isElement(c, "Body", kEnvelopeNs))
            body = c;
    if (!body)
        throw ESoapError(QStringLiteral("SOAP reply has no body"));

    xmlNode *response = firstElementChild(body);
    if (!response)
        throw ESoapError(QStringLiteral("SOAP reply has an empty body"));
    // The Fault's trimmed faultcode and its faultstring become the error's code and message.
    if (isElement(response, "Fault", kEnvelopeNs))
        throw ESoapFault(contentOf(childByLocalName(response, "faultcode")).trimmed(),
                         contentOf(childByLocalName(response, "faultstring")));

    TSoapResult result;
    result.Envelope = envelope;
    // rpc style: the response element (any name) holds the return value (any name) first.
    xmlNode *value = firstElementChild(response);
    // A response element without any child element, such as a void operation's, counts as a nil
    // return.
    if (!value) {
        result.IsNil = true;
        return result;
    }
    QByteArray href = attributeOf(value, "href");
    // href="#id2" is replaced by the Body child with id="id2". An href not starting with '#' is
    // ignored, and the element itself is read.
    if (href.startsWith('#')) {
        value = findById(body, href.mid(1));
        if (!value)
            throw ESoapError(QStringLiteral("SOAP reply refers to a missing multiRef"));
    }
    if (isNil(value)) {
        result.IsNil = true;
        return result;
    }
    // Text joins all text inside the value element.
    result.Text = contentOf(value);
    return result;
}

namespace {

constexpr int kServiceReadTimeoutMs = 120000;

// The test suite shortens the limit of the programs it starts (a stalled line is then seconds long);
// nothing else can set it, and it can only be shorter than the services' own.
int initialServiceReadTimeoutMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("HALVEX_TEST_READ_TIMEOUT_MS", &ok);
    // Example: "5000" gives 5000, while "0", "-1", "200000" or a non-number give the default
    // 120000.
    return ok && ms > 0 && ms < kServiceReadTimeoutMs ? ms : kServiceReadTimeoutMs;
}

// Set once at static initialisation. Being atomic, it can be changed by one thread while others
// read it.
std::atomic<int> g_serviceReadTimeoutMs{initialServiceReadTimeoutMs()};

} // namespace

int ServiceReadTimeoutMs()
{
    return g_serviceReadTimeoutMs.load();
}

int SetServiceReadTimeoutMs(int Ms)
{
    // Returns the previous value so a caller can restore it.
    return g_serviceReadTimeoutMs.exchange(Ms);
}

HttpOptions ServiceCallOptions()
{
    HttpOptions options;
    // 0 leaves the whole call unbounded; only silence longer than the read limit ends it.
    options.TimeoutMs = 0;
    options.IdleTimeoutMs = ServiceReadTimeoutMs();
    return options;
}

// Borrows a pooled client for this call, sends the envelope as a UTF-8 POST with a quoted
// SOAPAction header, and turns the outcome into a result or one of the ESoap* errors. The client
// goes back to the pool when kept leaves scope, including when an error is thrown.
TSoapResult TSoapClient::Invoke(const TSoapCall &call)
{
    TKeptSoapClient kept(URL, Options);
    HttpClient &http = kept.client();
    // A pooled client may still hold an earlier call's options, so they are overwritten every
    // time.
    http.Options() = Options;
    // The envelope's cap is where reading stops, not a check after the whole reply is in memory.
    http.Options().MaxResponseBytes = std::min(Options.MaxResponseBytes, TSoapClient::MaxEnvelopeBytes);
    http.SetProxy(Proxy);
    HttpRequest request = HttpRequest::Post(URL, BuildSoapEnvelope(call), "text/xml; charset=UTF-8");
    request.SetHeader("SOAPAction", "\"" + call.SoapAction.toUtf8() + "\"");

    HttpResponse response;
    try {
        response = http.Perform(request);
    } catch (const EHttpError &e) {
        // A size cut becomes ESoapReplyTooLarge so callers skip fail-over. Any other transport
        // failure becomes ESoapHttpError with status 0 and the HTTP client's cause.
        if (e.Kind() == THttpErrorKind::TooLarge)
            throw ESoapReplyTooLarge(e.Message());
        throw ESoapHttpError(e.Message(), 0, e.Cause());
    }
    // A fault comes with status 500; any other status without a readable fault is the transport's.
    if (response.StatusCode == 200 || response.StatusCode == 500) {
        try {
            return ParseSoapReply(response.Body);
        } catch (const ESoapFault &) {
            throw;
        } catch (const ESoapReplyTooLarge &) {
            throw;
        } catch (const ESoapError &) {
            // An unreadable body with status 200 stays an ESoapError. With status 500 it falls
            // through to ESoapHttpError 500, as does any other status such as 404.
            if (response.StatusCode == 200)
                throw;
        }
    }
    throw ESoapHttpError(QStringLiteral("服务器返回错误状态：HTTP %1").arg(response.StatusCode),
                         response.StatusCode);
}

namespace {

// The Body of a reply envelope and its return value element (after its href); null value when nil.
struct TReturnValue
{
    XmlDocPtr Doc;
    xmlNode *Body = nullptr;
    xmlNode *Value = nullptr;
};

// Returns node itself unless it carries a "#" href, in which case the referenced multiRef sibling
// is returned.
xmlNode *resolveHref(xmlNode *body, xmlNode *node)
{
    const QByteArray href = attributeOf(node, "href");
    if (!href.startsWith('#'))
        return node;
    xmlNode *target = findById(body, href.mid(1));
    if (!target)
        throw ESoapError(QStringLiteral("SOAP reply refers to a missing multiRef"));
    return target;
}

// Parses twice: ParseSoapReply first raises every reply error, then a second parse is kept in the
// result so the Body and Value pointers stay valid as long as Doc lives.
TReturnValue returnValueOf(const TSoapResult &result)
{
    ParseSoapReply(result.Envelope); // the checks of a reply (faults, DOCTYPE, depth) raise here
    TReturnValue r;
    r.Doc.reset(XmlApi().xmlReadMemory(result.Envelope.constData(), static_cast<int>(result.Envelope.size()),
                                       nullptr, nullptr, kReplyParseOptions));
    xmlNode *root = XmlApi().xmlDocGetRootElement(r.Doc.get());
    for (xmlNode *c = root ? root->children : nullptr; c; c = c->next)
        if (isElement(c, "Body", kEnvelopeNs))
            r.Body = c;
    // The inner call yields the response element and the outer one its first child, the return
    // value; the result is null when the response has no child.
    xmlNode *value = firstElementChild(firstElementChild(r.Body));
    if (value) {
        value = resolveHref(r.Body, value);
        if (isNil(value))
            value = nullptr;
    }
    r.Value = value;
    return r;
}

const TRemotableProperty *propertyByExternalName(const TRemotableClassInfo &cls, const QString &name)
{
    for (const TRemotableProperty *p : cls.Properties())
        if (p->ExternalName == name)
            return p;
    return nullptr;
}

std::unique_ptr<TRemotable> readRecord(xmlNode *body, xmlNode *node, const TRemotableClassInfo &cls);

// Stores one element into record according to the property's kind. A property lacking the setter
// its kind needs is left unchanged.
void readProperty(xmlNode *body, xmlNode *element, const TRemotableProperty &p, TRemotable &record)
{
    switch (p.Kind) {
    case TRemotablePropKind::Object:
        // Both the setter and the item class are required; otherwise the element is skipped.
        if (p.SetObject && p.ItemClass)
            p.SetObject(record, readRecord(body, element, *p.ItemClass));
        return;
    case TRemotablePropKind::ObjectArray:
        for (xmlNode *c = element->children; c; c = c->next) {
            if (c->type != XML_ELEMENT_NODE || !p.Append || !p.ItemClass)
                continue;
            xmlNode *item = resolveHref(body, c);
            // Nil items are appended as null so item positions match the reply.
            p.Append(record, isNil(item) ? nullptr : readRecord(body, item, *p.ItemClass));
        }
        return;
    case TRemotablePropKind::TextArray: {
        QStringList texts;
        for (xmlNode *c = element->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE)
                texts << contentOf(resolveHref(body, c));
        if (p.SetTexts)
            p.SetTexts(record, texts);
        return;
    }
    // AnyObject properties are never read from a reply.
    case TRemotablePropKind::AnyObject:
        return;
    default:
        // Scalars get the element's text; converting it is left to the setter.
        if (p.SetText)
            p.SetText(record, contentOf(element));
    }
}

// Creates the record, then matches each element child to a property of the created record's class
// table by external name. Unknown names are skipped, and nil elements leave their property as
// created. A class without a Create function, or one returning null, raises ESoapError.
std::unique_ptr<TRemotable> readRecord(xmlNode *body, xmlNode *node, const TRemotableClassInfo &cls)
{
    std::unique_ptr<TRemotable> record = cls.Create ? cls.Create() : nullptr;
    if (!record)
        throw ESoapError(QStringLiteral("SOAP reply names a type that cannot be made: ") + cls.ClassName);
    for (xmlNode *c = node->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        const TRemotableProperty *p = propertyByExternalName(
            record->ClassInfo(), QString::fromUtf8(reinterpret_cast<const char *>(c->name)));
        if (!p)
            continue;
        xmlNode *element = resolveHref(body, c);
        if (!isNil(element))
            readProperty(body, element, *p, *record);
    }
    return record;
}

// An empty type writes no xsi:type attribute. Content goes in as it is, so callers pass escaped
// text or finished XML.
QByteArray elementXml(const QString &name, const QByteArray &type, const QByteArray &content)
{
    const QByteArray n = escapeText(name);
    return "<" + n + (type.isEmpty() ? QByteArray() : " xsi:type=\"" + type + "\"") + ">" + content + "</" +
           n + ">";
}

QByteArray nilXml(const QString &name)
{
    return "<" + escapeText(name) + " xsi:nil=\"true\"/>";
}

} // namespace

// Writes the properties in class-table order: a null object as nil, arrays as "item" children,
// text arrays typed xsd:string, scalars with their WireType unless IsNil reports nil. AnyObject
// properties are left out.
QByteArray SoapRecordXml(const TRemotable &Record)
{
    QByteArray xml;
    for (const TRemotableProperty *p : Record.ClassInfo().Properties()) {
        const bool nil = p->IsNil && p->IsNil(Record);
        switch (p->Kind) {
        case TRemotablePropKind::Object: {
            const TRemotable *value = p->GetObject ? p->GetObject(Record) : nullptr;
            xml += value ? elementXml(p->ExternalName, QByteArray(), SoapRecordXml(*value))
                         : nilXml(p->ExternalName);
            break;
        }
        case TRemotablePropKind::ObjectArray: {
            QByteArray items;
            // Without a Count function, an empty array element is written rather than a nil one.
            const int count = p->Count ? p->Count(Record) : 0;
            for (int i = 0; i < count; ++i) {
                const TRemotable *item = p->Item(Record, i);
                items += item ? elementXml(QStringLiteral("item"), QByteArray(), SoapRecordXml(*item))
                              : nilXml(QStringLiteral("item"));
            }
            xml += elementXml(p->ExternalName, QByteArray(), items);
            break;
        }
        case TRemotablePropKind::TextArray: {
            QByteArray items;
            for (const QString &text : p->GetTexts ? p->GetTexts(Record) : QStringList())
                items += elementXml(QStringLiteral("item"), "xsd:string", escapeText(text));
            xml += elementXml(p->ExternalName, QByteArray(), items);
            break;
        }
        case TRemotablePropKind::AnyObject:
            break;
        default:
            xml += nil ? nilXml(p->ExternalName)
                       : elementXml(p->ExternalName, p->WireType.toUtf8(),
                                    escapeText(p->GetText ? p->GetText(Record) : QString()));
        }
    }
    return xml;
}

// A null Record gives a nil parameter. A record whose XML comes out empty writes an empty element,
// because BuildSoapEnvelope then falls back to the empty Value.
TSoapParameter SoapRecordParameter(const QString &Name, const TRemotable *Record, const QByteArray &XsiType)
{
    TSoapParameter p;
    p.Name = Name;
    p.XsiType = XsiType;
    p.IsNil = Record == nullptr;
    if (Record)
        p.RawXml = SoapRecordXml(*Record);
    return p;
}

// Gives nullptr when the return value is nil or the response has no child.
std::unique_ptr<TRemotable> ReadSoapRecord(const TSoapResult &Result, const TRemotableClassInfo &Class)
{
    TReturnValue r = returnValueOf(Result);
    return r.Value ? readRecord(r.Body, r.Value, Class) : nullptr;
}

// Each element child of the return value becomes one entry, with nullptr for nil items. A nil
// return gives an empty vector.
std::vector<std::unique_ptr<TRemotable>> ReadSoapRecords(const TSoapResult &Result,
                                                         const TRemotableClassInfo &Class)
{
    TReturnValue r = returnValueOf(Result);
    std::vector<std::unique_ptr<TRemotable>> records;
    for (xmlNode *c = r.Value ? r.Value->children : nullptr; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        xmlNode *item = resolveHref(r.Body, c);
        records.push_back(isNil(item) ? nullptr : readRecord(r.Body, item, Class));
    }
    return records;
}
