/*
 * Sends one request bean to the platform, either as a SOAP CoreService call or as an HTTP post to
 * the XML controller, and leaves the outcome in FServiceStatus and a parsed reply bean.
 * InvokeService serializes the bean with the session id known for the current address list, then
 * runs the type's call path directly or on a THalvexCommonThreadExecutor worker. Unless
 * SYSTEM.TRESKENCRYPTXML is "1", the core path zips and DES-enciphers the request, tries the
 * list's addresses until one answers, and reverses that encoding on the reply. It then checks the
 * reply code and records the session and the answering address in HalvexGlobals. Callers read the
 * result afterwards through GetResponseXmlBean and GetServiceMessage, and every logged request or
 * reply passes MaskServiceSecrets first.
 */
#include "framework/core/service/unitHalvexXMLBeanServiceInvoker.h"

#include "framework/core/service/unitHalvexHTTPServiceInvoker.h"
#include "framework/core/service/unitHalvexService.h"
#include "framework/core/service/unitServiceLog.h"
#include "framework/core/service/unitSoapClient.h"
#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/config/unitDeployment.h"
#include "framework/core/unit/system/unitDes.h"
#include "framework/core/unit/system/unitGbk.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/core/xml/unitHalvexCommonXmlBeanParser.h"
#include "framework/core/xml/unitHalvexXmlLibrary.h"
#include "platform/qt/HalvexMessageNumbers.h"
#include "platform/qt/HalvexMessages.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

namespace {

const char *const kEventServiceNewSession = "ServiceNewSession";

QString globalValue(const THalvexConfigKeyName &key)
{
    // Config values read as empty while HalvexSystemConfig is absent, so callers treat a missing
    // config like an unset key.
    return HalvexSystemConfig ? HalvexSystemConfig->GetGlobalValue(key) : QString();
}

QString firstAddressOf(const QString &list)
{
    // Takes the first ';'-separated entry: "a;b;c" gives "a", a list without ';' comes back whole,
    // and an empty list stays empty.
    return list.section(QLatin1Char(';'), 0, 0);
}

// Error boxes are main-thread work; a worker hands them over and goes on.
void showErrorInMainThread(const QString &text)
{
    QCoreApplication *app = QCoreApplication::instance();
    // Without an application object, or when already on its thread, the box is shown right here.
    if (!app || QThread::currentThread() == app->thread()) {
        ShowError(text);
        return;
    }
    // Queued to the application's thread; the text is captured by value because the worker does
    // not wait for the box.
    QMetaObject::invokeMethod(
        app, [text] { ShowError(text); }, Qt::QueuedConnection);
}

// Names of secrets as they appear in element, attribute and "prop" names, matched without case
// anywhere in a name ("NewPassWord", "TaxpayerPwd", "ssoToken").
constexpr QLatin1StringView kSecretNames[] = {
    QLatin1StringView("password"), QLatin1StringView("passwd"),      QLatin1StringView("pwd"),
    QLatin1StringView("psw"),      QLatin1StringView("credentials"), QLatin1StringView("sessionid"),
    QLatin1StringView("token"),
};

bool isSecretName(QStringView name)
{
    // Substring match, so any name merely containing one of the words (such as "userTokens")
    // counts as secret too.
    for (QLatin1StringView word : kSecretNames)
        if (name.contains(word, Qt::CaseInsensitive))
            return true;
    return false;
}

bool secretNameIn(const QByteArray &bytes)
{
    // Raw bytes are read as Latin-1, so the ASCII secret words are still found inside GBK text
    // that did not parse.
    return isSecretName(QString::fromLatin1(bytes));
}

QString xmlText(const xmlChar *text)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(text));
}

// Empties secret elements and named "prop" entries (every child, attributes but the entry's
// name) and blanks attributes with secret names.
void maskSecrets(xmlNodePtr node)
{
    // Text, CDATA and comment nodes pass unchanged; their content is removed only through a secret
    // parent element below.
    if (node->type != XML_ELEMENT_NODE)
        return;
    bool secretProp = false;
    // A "prop" whose name attribute is secret, such as <prop name="ssoToken" value="x"/>, is
    // masked whole except for that name, so the log still shows which setting was there.
    if (XmlApi().xmlStrcmp(node->name, BAD_CAST "prop") == 0) {
        if (xmlChar *name = XmlApi().xmlGetProp(node, BAD_CAST "name")) {
            secretProp = isSecretName(xmlText(name));
            XmlApi().Free(name);
        }
    }
    const bool secret = secretProp || isSecretName(xmlText(node->name));
    for (xmlAttrPtr a = node->properties; a; a = a->next) {
        // Only the name attribute of a secret prop survives. Every other attribute of a secret
        // element, and any secret-named attribute elsewhere, is set to an empty value with its
        // namespace kept.
        const bool keep = secretProp && XmlApi().xmlStrcmp(a->name, BAD_CAST "name") == 0;
        if (!keep && (secret || isSecretName(xmlText(a->name))))
            XmlApi().xmlSetNsProp(node, a->ns, a->name, BAD_CAST "");
    }
    if (secret) {
        // Setting null content drops all children, so a secret element's subtree needs no further
        // walk.
        XmlApi().xmlNodeSetContent(node, nullptr);
        return;
    }
    for (xmlNodePtr child = node->children; child; child = child->next)
        maskSecrets(child);
}

// The notice a refused reply posts (WM_SERVICEDENIED's kind), 0 for an ordinary failure.
qintptr deniedKind(const QString &replyCode, const TService *reply, bool isLogin)
{
    // SS-0001 gives kind 1 and SS-0002 gives kind 2 for any request. A disabled-taxpayer message
    // gives kind 4, but only outside login. Any other reply yields 0, so no notice is posted.
    if (replyCode == QLatin1String("SS-0001"))
        return 1;
    if (replyCode == QLatin1String("SS-0002"))
        return 2;
    if (!isLogin && reply && reply->ReplyMessage.contains(QStringLiteral("该纳税人已被停用")))
        return 4;
    return 0;
}

// The tax service's answering address is kept as the setting the tax module reads.
void rememberTaxValidateUrl(const QString &list)
{
    // Only the tax service's list is tracked; a missing globals or config object, or any other
    // list, leaves the setting alone.
    if (!HalvexGlobals || !HalvexSystemConfig ||
        list != globalValue(ConfigKeyName("SYSTEM.HALVEXSERVICEURLTAX")))
        return;
    const QString kept = HalvexGlobals->GetValidateUrl(list);
    // Written only on change, so repeated calls do not rewrite the setting.
    if (globalValue(ConfigKeyName("SYSTEM.TRESKAVALIDATEURL")) != kept)
        HalvexSystemConfig->SetGlobalValue(ConfigKeyName("SYSTEM.TRESKAVALIDATEURL"), kept);
}

// The controller's service id: the request's handler, with ":action" when it names one.
QString controllerSid(THalvexCommonXmlBean *request)
{
    // No request or no service header gives an empty sid. Handler "user" with Action "query" gives
    // "user:query", and with no action just "user".
    TService *service = request ? request->Service() : nullptr;
    if (!service)
        return QString();
    return service->Action.isEmpty() ? service->Handler
                                     : service->Handler + QLatin1Char(':') + service->Action;
}

// The controller takes the request's body alone, under a UTF-8 declaration.
QByteArray controllerBody(QByteArray request)
{
    // Only a full request document ending in </root> is cut; any other text is posted as it is.
    if (!request.trimmed().endsWith("</root>"))
        return request;
    const int start = request.indexOf("<body>");
    const int end = request.indexOf("</body>");
    // For "...<body><a/></body></root>" the inner text is "<a/>" (6 is the length of "<body>").
    // Without both markers in order, the body is empty and only the declaration is posted.
    const QByteArray inner =
        start >= 0 && end > start ? request.mid(start + 6, end - start - 6) : QByteArray();
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + inner;
}

// The controller's reply code and message stand in its items' "service" entry or in an "error" element.
void takeControllerReplyCode(THalvexCommonXmlBean &bean)
{
    TService *service = bean.Service();
    TItem *body = bean.Body();
    TItem *items = body ? body->GetSubItem(QStringLiteral("items")) : nullptr;
    TItem *serviceItem = items ? items->GetSubItem(QStringLiteral("service")) : nullptr;
    TItem *error = body ? body->GetSubItem(QStringLiteral("error")) : nullptr;
    // The items' service entry wins over an error element, and it is then removed from the items
    // so only data rows remain. With neither present, the reply code parsed from the document
    // stays.
    if (service && serviceItem) {
        service->ReplyCode = serviceItem->GetProperty(QStringLiteral("replyCode"));
        service->ReplyMessage = serviceItem->GetProperty(QStringLiteral("replyMsg"));
        items->DeleteSubItem(serviceItem, true);
    } else if (service && error) {
        service->ReplyCode = error->GetProperty(QStringLiteral("errorCode"));
        service->ReplyMessage = error->GetProperty(QStringLiteral("errorMessage"));
    }
}

} // namespace

// Returns the suffix appended to a base address for each type; stHTTP has none, so its address is
// the base alone.
QString ServiceTypeSuffix(TServiceType ServiceType)
{
    switch (ServiceType) {
    case stCoreWebService:
        return QStringLiteral("/services/CoreService");
    case stXMLController:
        return QStringLiteral("/xmlController.do");
    case stHTTP:
        break;
    }
    return QString();
}

QByteArray MaskServiceSecrets(const QByteArray &Xml)
{
    // Masking works on the parsed document, so no spelling of the markup (self-closing elements,
    // CDATA, comments, quotes of either kind) can carry a secret past it. A fragment (the body of
    // a request) is read inside a wrapper element.
    static const QByteArray wrapper = "halvex-log-fragment";
    const QString text = GbkDecode(Xml);
    THalvexXMLParser doc;
    bool fragment = false;
    // A whole document is tried first; a body fragment or several top-level elements fail here.
    if (!doc.LoadXML(text)) {
        QString inner = text.trimmed();
        // A leading declaration would be invalid inside the wrapper, so it is cut off up to and
        // including its "?>".
        if (inner.startsWith(QLatin1String("<?xml")))
            inner = inner.mid(inner.indexOf(QLatin1String("?>")) + 2);
        fragment = true;
        if (!doc.LoadXML(u'<' + QString::fromLatin1(wrapper) + u'>' + inner + QStringLiteral("</") +
                         QString::fromLatin1(wrapper) + u'>')) {
            // Not XML: it can hold no secret element, unless one is named in it.
            return secretNameIn(Xml) ? QByteArray("(") + QByteArray::number(Xml.size()) + " bytes not logged)"
                                     : Xml;
        }
    }
    // For a fragment the root is the wrapper, whose name holds no secret word, so only its
    // children can be masked.
    maskSecrets(doc.RootNode());
    QString masked = doc.GetXMLDefinition();
    if (fragment) {
        const QString open = u'<' + QString::fromLatin1(wrapper) + u'>';
        const qsizetype from = masked.indexOf(open);
        const qsizetype to = masked.lastIndexOf(QStringLiteral("</") + QString::fromLatin1(wrapper) + u'>');
        // The text between the wrapper tags is kept under a plain declaration. If the open tag is
        // not found, as when an empty wrapper serializes self-closed, only the declaration
        // remains.
        masked =
            QStringLiteral("<?xml version=\"1.0\"?>") +
            (from >= 0 && to > from ? masked.mid(from + open.size(), to - from - open.size()) : QString());
    }
    return GbkEncode(masked);
}

THalvexXMLBeanServiceInvoker::THalvexXMLBeanServiceInvoker(TServiceType ServiceType)
    : FServiceType(ServiceType)
{
    // Any value but "1", an empty one included, turns on ZIP compression and DES. "1" leaves both
    // names empty, so the request goes plain through the two-argument proxy call.
    if (globalValue(ConfigKeyName("SYSTEM.TRESKENCRYPTXML")) != QLatin1String("1")) {
        CompressType = QStringLiteral("ZIP");
        EncryptType = QStringLiteral("DES");
    }
    // The security service's address list is the default; SetWebServicesURL can be called again
    // for another list.
    SetWebServicesURL(HalvexSystemConfig ? HalvexSystemConfig->HalvexServiceURLSecurity() : QString());
    // This is the DES key used for requests, replies and log forms; it is empty while no
    // deployment is loaded.
    EncryptPsw = HalvexDeploymentLoaded() ? HalvexDeployment().ServiceKey : QString();
}

THalvexXMLBeanServiceInvoker::~THalvexXMLBeanServiceInvoker()
{
    if (!FExecutor)
        return;
    // A running worker still uses this invoker: wait for it. A finished one may be in its completion
    // handler right now (which may be what frees the invoker), so it goes later.
    if (FExecutor->Running())
        FExecutor.reset();
    else
        FExecutor.release()->deleteLater();
}

QString THalvexXMLBeanServiceInvoker::SetCurWebServiceURl(const QString &URLList)
{
    QString validated = globalValue(ConfigKeyName("SYSTEM.TRESKAVALIDATEURL"));
    QString taxList = globalValue(ConfigKeyName("SYSTEM.HALVEXSERVICEURLTAX"));
    QString base;
    // Without globals there is no remembered address: the first entry is used and nothing is
    // recorded.
    if (!HalvexGlobals)
        return firstAddressOf(URLList);
    // The tax list takes the validated address when it is one of the list's entries and not "nil".
    // Wrapping both in ';' keeps "a" from matching inside "ab": for list "a;b" and validated "b",
    // ";a;b;" contains ";b;", so b becomes the base and is recorded.
    if (URLList == taxList && !validated.isEmpty() && validated != QLatin1String("nil") &&
        (QLatin1Char(';') + URLList + QLatin1Char(';'))
            .contains(QLatin1Char(';') + validated + QLatin1Char(';'))) {
        HalvexGlobals->SetValidataUrl(URLList, validated);
        base = validated;
    } else {
        // Otherwise the base is the address that last answered for this list. On first use it is
        // the list's first entry, which is then recorded as the answering one.
        base = HalvexGlobals->GetValidateUrl(URLList);
        if (base.isEmpty()) {
            base = firstAddressOf(URLList);
            HalvexGlobals->SetValidataUrl(URLList, base);
        }
    }
    // The list becomes the current one. InvokeService and the core path read it later for session
    // ids and address fallback, so this must run before sending.
    HalvexGlobals->SetPreWebServiceURL(URLList);
    return base;
}

void THalvexXMLBeanServiceInvoker::SetWebServicesURL(const QString &URLList)
{
    // For base "X" and stCoreWebService the endpoint is "X/services/CoreService".
    WebServiceURL = SetCurWebServiceURl(URLList) + ServiceTypeSuffix(FServiceType);
}

bool THalvexXMLBeanServiceInvoker::InvokeService(std::unique_ptr<THalvexCommonXmlBean> Bean, bool InThread)
{
    // The invoker owns the request from here; the controller path reads it later for its sid.
    FRequestXmlBean = std::move(Bean);
    QByteArray xml;
    try {
        if (FRequestXmlBean && FRequestXmlBean->Service() && HalvexGlobals) {
            // A session id known for the current list replaces the one the bean carries; an
            // unknown list leaves the bean's own id.
            QString session = HalvexGlobals->GetSessionID(HalvexGlobals->PreWebServiceURL());
            if (!session.isEmpty())
                FRequestXmlBean->Service()->SessionId = session;
        }
        // A serialization failure ends the call as PREPARE before anything is sent.
        xml = THalvexXMLBeanParser::GenerateXMLFromBean(FRequestXmlBean.get());
    } catch (const std::exception &e) {
        ServiceExceptionLog(QString::fromUtf8(e.what()));
        FServiceStatus = SERVICE_STATUS_PREPARE;
        return false;
    }
    return InvokeService(xml, InThread);
}

bool THalvexXMLBeanServiceInvoker::InvokeService(const QByteArray &Xml, bool InThread)
{
    // FRequestXML is the plain request here; DoBeforeRequest later replaces it with the wire form.
    FIsUseThread = InThread;
    FRequestXML = Xml;
    if (InThread)
        InvokeInThread();
    else
        InvokeService(static_cast<QObject *>(nullptr));
    // Success is judged by FServiceStatus alone, as each call path leaves it.
    return FServiceStatus == SERVICE_STATUS_SUCCESS;
}

void THalvexXMLBeanServiceInvoker::InvokeService(QObject *)
{
    switch (FServiceType) {
    case stCoreWebService:
        InvokeCoreService();
        return;
    case stXMLController:
        InvokeXMLControllerService();
        return;
    case stHTTP:
        break;
    }
    // Reached for stHTTP. On a worker the exception becomes status UNKNOWN; on the direct path it
    // goes to the caller of InvokeService.
    throw EHalvexError(QStringLiteral("Not implemented service type stNone."));
}

void THalvexXMLBeanServiceInvoker::InvokeInThread()
{
    // Each threaded call builds a new executor, destroying the previous one. ShowProgress and
    // OnCompleted are copied now, so later changes do not reach this call.
    FExecutor = std::make_unique<THalvexCommonThreadExecutor>();
    FExecutor->ShowProgress = IsShowResult;
    FExecutor->OnCompleted = OnCompleted;
    // The worker calls back into this invoker, which is why the destructor must deal with a
    // running executor.
    FExecutor->OnExecute = [this](QObject *Sender) {
        try {
            InvokeService(Sender);
        } catch (const EAbort &) {
            // A denied call aborts after posting its notice; to the caller it is an unknown status.
            FServiceStatus = SERVICE_STATUS_UNKNOWN;
        } catch (const std::exception &e) {
            FServiceStatus = SERVICE_STATUS_UNKNOWN;
            ServiceExceptionLog(QString::fromUtf8(e.what()));
        }
    };
    try {
        // A worker that cannot start leaves the call as UNKNOWN.
        FExecutor->Execute();
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("Starting the service call's worker"), e);
        FServiceStatus = SERVICE_STATUS_UNKNOWN;
    }
}

std::unique_ptr<THalvexCommonXmlBean> THalvexXMLBeanServiceInvoker::GetResponseXmlBean()
{
    // The reply message is cached before the bean leaves, so GetServiceMessage still answers
    // afterwards.
    if (FResponseXmlBean && FResponseXmlBean->Service())
        FReplyMessage = FResponseXmlBean->Service()->ReplyMessage;
    // Afterwards the invoker holds no reply, and a second call returns null.
    return std::move(FResponseXmlBean);
}

void THalvexXMLBeanServiceInvoker::SetResponseXmlBean(std::unique_ptr<THalvexCommonXmlBean> Bean)
{
    FResponseXmlBean = std::move(Bean);
    // Any cached message belongs to an earlier reply, so it goes with the bean.
    FReplyMessage.clear();
}

QString THalvexXMLBeanServiceInvoker::GetServiceMessage() const
{
    // Uses the reply's own message first, then the one cached by GetResponseXmlBean, then the
    // status text.
    QString message = FResponseXmlBean && FResponseXmlBean->Service()
                          ? FResponseXmlBean->Service()->ReplyMessage
                          : FReplyMessage;
    if (!message.trimmed().isEmpty())
        return message;
    // Statuses 1 to 6 index SERVICE_STATUS_DESCRIPTION, so status 3 with no message returns the
    // network text. Status 0 with no message gives an empty text.
    int status = FServiceStatus;
    if (status >= 1 && status <= 6)
        return QString::fromUtf8(SERVICE_STATUS_DESCRIPTION[status]);
    return QString();
}

bool THalvexXMLBeanServiceInvoker::DoBeforeRequest()
{
    // Clears every result of a previous call, so nothing stale survives a failure of this one.
    SetResponseXmlBean(nullptr);
    FResponseXML.clear();
    FRawResponseXML.clear();
    FReplyRefusal.clear();
    FTransportFailure.clear();
    // The plain request is kept for logging because FRequestXML is overwritten with the wire form
    // below, which makes this a once-per-InvokeService step.
    FPlainRequestXML = FRequestXML;
    QByteArray text = FRequestXML;
    // Zips first, then enciphers; DoAfterResponse undoes them in reverse order.
    if (CompressType == QLatin1String("ZIP"))
        text = Zip(text, true, true);
    if (EncryptType == QLatin1String("DES"))
        text = OSDesEncode(GbkEncode(EncryptPsw), text);
    FRequestXML = text;
    // An empty wire form is a preparation failure.
    return !text.isEmpty();
}

bool THalvexXMLBeanServiceInvoker::DoAfterResponse()
{
    // The wire form is kept so logging still has the reply when decoding fails.
    FRawResponseXML = FResponseXML;
    // A reply that does not decode leaves no text: the wire form is no reply document.
    FResponseXML.clear();
    QByteArray text = FRawResponseXML;
    // Deciphers, then unzips, the reverse of DoBeforeRequest; the unzip stops at the smaller of
    // ReplyExpandLimit and ZipExpandLimit().
    if (EncryptType == QLatin1String("DES"))
        text = DecryptStrBase64(text, GbkEncode(EncryptPsw));
    if (CompressType == QLatin1String("ZIP"))
        text = UnzipWithinLimit(text, true, std::min(ReplyExpandLimit, ZipExpandLimit()));
    FResponseXML = text;
    // Parser refusals land in FReplyRefusal. An empty decoded text leaves no bean, so the reply
    // counts as unreadable.
    if (!text.isEmpty())
        SetResponseXmlBean(THalvexXMLBeanParser::ParseXMLToBean(text, &FReplyRefusal));
    if (!FResponseXmlBean)
        return false;
    if (HalvexGlobals) {
        TService *service = FResponseXmlBean->Service();
        // Session id and server time are recorded only for a parsed reply, with the session keyed
        // by the current list.
        if (service && !service->SessionId.isEmpty())
            HalvexGlobals->SetSessionID(HalvexGlobals->PreWebServiceURL(), service->SessionId);
        if (FResponseXmlBean->CreateTime > 0)
            HalvexGlobals->LastServiceTimeMillis = FResponseXmlBean->CreateTime;
    }
    return true;
}

QByteArray THalvexXMLBeanServiceInvoker::SendToCoreService(const QString &Endpoint)
{
    THalvexServiceProxy proxy;
    // With either name set, the four-argument form sends both names as the
    // "ENCRYPT:...;COMPRESS:..." parameter.
    if (!EncryptType.isEmpty() || !CompressType.isEmpty())
        return proxy.InvokeCoreService(FRequestXML, EncryptType.toLatin1(), CompressType.toLatin1(),
                                       Endpoint);
    return proxy.InvokeCoreService(FRequestXML, Endpoint);
}

void THalvexXMLBeanServiceInvoker::keepTransportFailure(const ESoapHttpError &E)
{
    // The message and cause are kept for the caller to report.
    FTransportFailure = E.Message();
    FTransportCause = E.Cause();
}

QByteArray THalvexXMLBeanServiceInvoker::SendOnce(const QString &Endpoint)
{
    // An empty return means no answer, and the status then tells why. A successful send leaves the
    // status for the caller to set.
    try {
        QByteArray reply = SendToCoreService(Endpoint);
        FTransportFailure.clear(); // an address answered: an earlier one's failure is no cause
        return reply;
    } catch (const ESoapReplyTooLarge &e) {
        // The server answered; its reply was refused at a size cap, which the caller names to the user.
        FReplyRefusal = e.Message();
        ServiceExceptionLog(FReplyRefusal);
        FServiceStatus = SERVICE_STATUS_REPLY_HANDLING;
    } catch (const ESoapHttpError &e) {
        LogCaughtException(QStringLiteral("Sending to the core service"), e);
        keepTransportFailure(e);
        FServiceStatus = SERVICE_STATUS_NETWORK;
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("Sending to the core service"), e);
        FServiceStatus = SERVICE_STATUS_UNKNOWN;
    }
    return QByteArray();
}

QByteArray THalvexXMLBeanServiceInvoker::LogForm(const QByteArray &PlainXml) const
{
    // Masks first, then zips and enciphers with the service key whatever CompressType and
    // EncryptType say, so the log line carries only the masked text in enciphered form.
    QByteArray masked = MaskServiceSecrets(PlainXml);
    if (masked.isEmpty())
        return masked;
    try {
        return OSDesEncode(GbkEncode(EncryptPsw), Zip(masked, true, true));
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("Enciphering the log form of a request"), e);
        // A log form that cannot be built is logged as empty rather than as plain text.
        return QByteArray();
    }
}

void THalvexXMLBeanServiceInvoker::LogRequestAndReply(bool WithReply)
{
    ServiceExceptionLog(
        QStringLiteral("Request : XML=%1").arg(QString::fromLatin1(LogForm(FPlainRequestXML))));
    if (!WithReply) {
        ServiceExceptionLog(QStringLiteral("Response: 无"));
        return;
    }
    QByteArray plainReply = FResponseXML;
    // Uses the decoded reply when there is one, else the wire form as received.
    if (plainReply.isEmpty())
        plainReply = FRawResponseXML;
    ServiceExceptionLog(QStringLiteral("Response: XML=%1").arg(QString::fromLatin1(LogForm(plainReply))));
}

// The current address first; when it gives no answer, the other addresses of the list but the one that
// answered last. The address that answers becomes the list's answering one.
bool THalvexXMLBeanServiceInvoker::SendToFirstAnsweringAddress(const QString &list)
{
    // Tries the current endpoint first; an answer there ends the search.
    FResponseXML = SendOnce(WebServiceURL);
    if (!FResponseXML.isEmpty())
        return true;
    // Logged once, after the first failed attempt, with no reply.
    LogRequestAndReply(false);
    if (!FReplyRefusal.isEmpty())
        return false; // an address that answered too much: another one would send the same
    // The address that answered last is skipped, since the current endpoint was normally built
    // from it. For list "a;b;c" with a answering last, a is tried first, then b and c.
    const QString answered = HalvexGlobals ? HalvexGlobals->GetValidateUrl(list) : QString();
    for (const QString &address : list.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (address == answered)
            continue;
        const QString endpoint = address + ServiceTypeSuffix(FServiceType);
        FResponseXML = SendOnce(endpoint);
        // A size refusal stops the search too.
        if (!FReplyRefusal.isEmpty())
            return false;
        if (!FResponseXML.isEmpty()) {
            // The answering address is recorded for the list and becomes this invoker's endpoint.
            HalvexGlobals->SetValidataUrl(list, address);
            WebServiceURL = endpoint;
            return true;
        }
    }
    // No address answered; the status is the one the last SendOnce set.
    return false;
}

void THalvexXMLBeanServiceInvoker::InvokeCoreService()
{
    // This is the default for every early return that sets nothing else.
    FServiceStatus = SERVICE_STATUS_UNKNOWN;
    try {
        if (!DoBeforeRequest()) {
            FServiceStatus = SERVICE_STATUS_PREPARE;
            return;
        }
    } catch (const std::exception &e) {
        ServiceExceptionLog(QString::fromUtf8(e.what()));
        FServiceStatus = SERVICE_STATUS_PREPARE;
        return;
    }
    try {
        // "login" is matched without case; the flag decides denied notices and logging on success.
        const bool isLogin = FRequestXmlBean && FRequestXmlBean->Service() &&
                             FRequestXmlBean->Service()->Action.toLower() == QLatin1String("login");
        const QString list = HalvexGlobals ? HalvexGlobals->PreWebServiceURL() : QString();

        if (!SendToFirstAnsweringAddress(list))
            return;
        // Runs only after an answer, so the kept tax address follows the one that answered.
        rememberTaxValidateUrl(list);

        bool readable = false;
        try {
            readable = DoAfterResponse();
        } catch (const std::exception &e) {
            const auto *halvex = dynamic_cast<const EHalvexError *>(&e);
            // The EHalvexError message, or else the exception text, becomes the refusal reported
            // to the user.
            FReplyRefusal = halvex ? halvex->Message() : QString::fromUtf8(e.what());
            ServiceExceptionLog(FReplyRefusal);
        }
        if (!readable) {
            FServiceStatus = SERVICE_STATUS_REPLY_HANDLING;
            LogRequestAndReply(true);
            return;
        }

        TService *reply = FResponseXmlBean->Service();
        const QString replyCode = reply ? reply->ReplyCode : QString();
        // Any code but "0" is an error, including the empty code of a reply without a service
        // header.
        if (replyCode != QLatin1String("0")) {
            FServiceStatus = SERVICE_STATUS_REPLY_ERROR;
            LogRequestAndReply(true);
            // A refusal posts its WM_SERVICEDENIED kind to the thread and aborts; an ordinary
            // error just returns with REPLY_ERROR.
            if (const qintptr denied = deniedKind(replyCode, reply, isLogin)) {
                halvex::msg::PostThreadMessage(halvex::msg::WM_SERVICEDENIED, denied, 0);
                Abort();
            }
            return;
        }

        FServiceStatus = SERVICE_STATUS_SUCCESS;
        // The reply's session id is stored again under the list, as DoAfterResponse does.
        if (HalvexGlobals && !reply->SessionId.isEmpty())
            HalvexGlobals->SetSessionID(list, reply->SessionId);
        // Of successful calls, only logins are logged.
        if (isLogin)
            LogRequestAndReply(true);
    } catch (const ESoapHttpError &e) {
        LogCaughtException(QStringLiteral("Calling the XML controller service"), e);
        keepTransportFailure(e);
        FServiceStatus = SERVICE_STATUS_NETWORK;
    } catch (const EAbort &) {
        // A denied call aborts after posting its notice; to the caller it is an unknown status.
        FServiceStatus = SERVICE_STATUS_UNKNOWN;
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("Calling the XML controller service"), e);
        FServiceStatus = SERVICE_STATUS_UNKNOWN;
    }
}

void THalvexXMLBeanServiceInvoker::PostServiceNewSession()
{
    halvex::msg::THalvexMessage message;
    message.Msg = halvex::msg::WM_HALVEXCOMMON;
    message.Text = QString::fromLatin1(kEventServiceNewSession);
    halvex::msg::PostMessage(message);
}

void THalvexXMLBeanServiceInvoker::InvokeXMLControllerService()
{
    const QString module = QStringLiteral("XMLControllerService");
    const QString method = QStringLiteral("InvokeXMLControllerService");
    auto log = [&](const QString &text) { ServiceLogRecord(module, method, text); };
    auto logged = [](const QByteArray &gbk) { return GbkDecode(MaskServiceSecrets(gbk)); };

    // A call made with raw XML has no bean, so the sid is read from the parsed text.
    if (!FRequestXmlBean)
        FRequestXmlBean = THalvexXMLBeanParser::ParseXMLToBean(FRequestXML);
    // For endpoint "X/xmlController.do" and sid "user:query" the address is
    // "X/xmlController.do?sid=user:query".
    const QString address = WebServiceURL + QStringLiteral("?sid=") + controllerSid(FRequestXmlBean.get());

    const QByteArray posted = controllerBody(FRequestXML);

    std::unique_ptr<THalvexHTTPServiceInvoker> http = THalvexHTTPServiceInvoker::GetInstance(false);
    QElapsedTimer elapsed;
    elapsed.start();
    auto stream = std::make_unique<QBuffer>();
    stream->setData(posted);
    stream->open(QIODevice::ReadOnly);
    // An HTTP failure counts as REPLY_ERROR here, not NETWORK, and leaves no reply.
    if (!http->Invoke(address, std::move(stream))) {
        log(QStringLiteral("返回："));
        log(QStringLiteral("处理失败，处理时长：%1").arg(elapsed.elapsed()));
        FServiceStatus = SERVICE_STATUS_REPLY_ERROR;
        return;
    }
    log(QStringLiteral("=======有返回信息"));
    log(QStringLiteral("处理完成，处理时长：%1").arg(elapsed.elapsed()));
    // Set before the reply is read; the HTML and parse-failure branches below set REPLY_ERROR.
    FServiceStatus = SERVICE_STATUS_SUCCESS;
    QByteArray reply = http->GetResponseText();
    FIsNewServiceSession = http->IsNewServiceSession();
    // A new server session is posted as a ServiceNewSession event, and the call aborts.
    if (FIsNewServiceSession) {
        log(QStringLiteral("返回：") + logged(reply));
        log(QStringLiteral("退出原因： FIsNewServiceSession=True"));
        PostServiceNewSession();
        Abort();
    }

    int declarationEnd = reply.indexOf("?>");
    // A declaration ending within the first 49 bytes is cut off before rewrapping. Without one, an
    // HTML page is an error, and one containing "超时" is also treated as a new session. Any other
    // text passes as it is.
    if (declarationEnd >= 0 && declarationEnd < 49) {
        reply.remove(0, declarationEnd + 2);
    } else if (reply.toUpper().contains("<HTML>")) {
        log(QStringLiteral("返回：") + logged(reply));
        log(QStringLiteral("退出原因：<HTML>"));
        FServiceStatus = SERVICE_STATUS_REPLY_ERROR;
        if (reply.contains(GbkEncode(QStringLiteral("超时")))) {
            FIsNewServiceSession = true;
            PostServiceNewSession();
            Abort();
        }
        return;
    }

    // Wrapped as root/body so the parser reads the bare reply like a full document.
    reply = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><body>" + reply + "</body></root>";
    FResponseXML = reply;
    SetResponseXmlBean(THalvexXMLBeanParser::ParseXMLToBean(reply));
    if (!FResponseXmlBean) {
        log(QStringLiteral("返回：") + logged(reply));
        log(QStringLiteral("退出原因：FResponseXmlBean为nil"));
        // The error box goes to the main thread when this runs on a worker.
        showErrorInMainThread(QStringLiteral("XML转换BEAN对象时失败！"));
        FServiceStatus = SERVICE_STATUS_REPLY_ERROR;
        return;
    }

    // Copies the controller's reply code and message into the service header, which the check
    // below reads.
    takeControllerReplyCode(*FResponseXmlBean);
    TService *service = FResponseXmlBean->Service();

    // Only a failure that carries a message is logged and shown. A message containing "登录超时" also
    // counts as a new session and aborts.
    if (service && service->ReplyCode != QLatin1String("0") && !service->ReplyMessage.trimmed().isEmpty()) {
        log(QStringLiteral("提交：") + logged(posted));
        log(QStringLiteral("返回：") + logged(reply));
        log(QStringLiteral("退出原因：服务器返回失败： ") + service->ReplyMessage);
        if (service->ReplyMessage.contains(QStringLiteral("登录超时"))) {
            FIsNewServiceSession = true;
            PostServiceNewSession();
            Abort();
        }
        showErrorInMainThread(QStringLiteral("调用服务器返回失败： ") + service->ReplyMessage);
    }
    // Finally the flag is re-read from the HTTP invoker.
    FIsNewServiceSession = http->IsNewServiceSession();
}
