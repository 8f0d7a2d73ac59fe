/*
 * Client calls to the update service in two forms. The document client builds a request bean with
 * handler "halvex.updateService" and an action. invoke sends it to an address list and keeps only
 * a reply with code "0", noting in TCallFailure why any other call gave none. getPackageContent
 * turns those failures into exceptions, and recentUpdate turns them into nullptr. The SOAP side
 * wraps a TSoapClient in TSupportServiceClient, whose methods each build a call, add a principal
 * record and typed values, and read one record or an array. THalvexUpdateServiceProxy builds a
 * fresh client for every request.
 */
#include "update/unitHalvexUpdateService.h"

#include "framework/core/service/unitHalvexXMLBeanServiceInvoker.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/config/unitDeployment.h"
#include "framework/core/unit/net/unitHalvexProxy.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/core/xml/unitHalvexCommonXmlBean.h"
#include "framework/core/xml/unitHalvexCommonXmlParser.h"

// Both start null; the report check dereferences the core proxy without a test, so it must be set
// before any update call.
THalvexUpdateCoreServiceProxy *HalvexUpdateCoreServiceProxy = nullptr;
THalvexUpdateServiceProxy *HalvexUpdateServiceProxy = nullptr;

namespace {

const char *const kUpdateService = "halvex.updateService";

// Empty when there is no system configuration: getPackageContent then stops before calling, and
// getRecentUpdateReport tries its fallback.
QString supportAddresses()
{
    return HalvexSystemConfig ? HalvexSystemConfig->HalvexServiceURLSupport() : QString();
}

// The value of a property of the reply's items ("" when missing).
QString replyValue(const TItem &items, const QString &name)
{
    return items.GetProperty(name, true);
}

// A field of the content reply, which servers send in three forms: a property of the response, a
// simple element of the response, or a property of its one item.
QString contentValue(const TResponse &response, const QString &name)
{
    // Tried in order: the response's own property, then its simple element, and only then its
    // sub-item.
    QString value = replyValue(response, name);
    if (value.isEmpty())
        value = response.GetSimpleProperty(name);
    // Only a response with exactly one sub-item is searched; with two or more the value stays
    // empty.
    if (value.isEmpty() && response.SubItemCount() == 1)
        if (const TItem *item = response.GetSubItem(0))
            value = item->GetProperty(name, true);
    return value;
}

QString itemValue(const THalvexCommonXmlBean &reply, const char *item, const char *name)
{
    // A missing item or property gives an empty string, which recentUpdate treats as an absent
    // value.
    const TItemProperty *p =
        reply.GetPropFromResponeItems(QString::fromLatin1(item), QString::fromLatin1(name));
    return p ? p->GetValue() : QString();
}

// The records of the items Prefix + "0", "1", ... up to the first missing number.
template <class T>
void readNumberedItems(const TItem &items, const char *prefix, std::vector<std::unique_ptr<T>> &out)
{
    // Stops at the first missing index: with PackageVersion_0, _1 and _3 present, only _0 and _1
    // are read.
    for (int i = 0;; ++i) {
        std::unique_ptr<TRemotable> record(items.GetItemNodeAsObject(
            QString::fromLatin1(prefix) + QString::number(i), T::StaticClassInfo()));
        if (!record)
            return;
        // The record was read with T's class info, which is what the downcast after release relies
        // on.
        out.emplace_back(static_cast<T *>(record.release()));
    }
}

} // namespace

std::unique_ptr<THalvexCommonXmlBean>
THalvexUpdateCoreServiceProxy::CreateXMLBean(const QString &Handler, const QString &Action) const
{
    auto bean = std::make_unique<THalvexCommonXmlBean>(true);
    bean->Service()->Handler = Handler;
    bean->Service()->Action = Action;
    bean->Service()->Synchronize = true;
    return bean;
}

std::unique_ptr<THalvexCommonXmlBean>
THalvexUpdateCoreServiceProxy::invoke(std::unique_ptr<THalvexCommonXmlBean> Request, const QString &Addresses,
                                      qint64 ExpandLimit, TCallFailure *Failure)
{
    // A new invoker for each call, so no state carries from one call to the next.
    THalvexXMLBeanServiceInvoker invoker(stCoreWebService);
    invoker.SetWebServicesURL(Addresses);
    invoker.IsShowResult = false;
    // Zero or negative keeps the invoker's own default cap.
    if (ExpandLimit > 0)
        invoker.ReplyExpandLimit = ExpandLimit;
    const bool answered = invoker.InvokeService(std::move(Request), false);
    // The failure fields are copied from the invoker even when the call succeeds; callers look at
    // them only when there is no reply.
    if (Failure) {
        Failure->Refusal = invoker.ReplyRefusal();
        Failure->Transport = invoker.TransportFailure();
        Failure->Cause = invoker.TransportCause();
    }
    std::unique_ptr<THalvexCommonXmlBean> reply = answered ? invoker.GetResponseXmlBean() : nullptr;
    // Only reply code "0" counts as success; a reply with any other code is dropped here.
    if (reply && reply->Service() && reply->Service()->ReplyCode == QLatin1String("0"))
        return reply;
    // Service is filled only when neither a refusal nor a transport failure was seen. It takes the
    // reply's message when a service part exists, else the invoker's message.
    if (Failure && Failure->Refusal.isEmpty() && Failure->Transport.isEmpty())
        Failure->Service =
            reply && reply->Service() ? reply->Service()->ReplyMessage : invoker.ServiceMessage();
    return nullptr;
}

std::unique_ptr<PackageContentEntity> THalvexUpdateCoreServiceProxy::getPackageContent(qint64 VersionId,
                                                                                       QString *NoContent)
{
    const QString addresses = supportAddresses();
    // An address list of blanks counts as empty here, so no request is sent.
    if (addresses.trimmed().isEmpty()) {
        if (NoContent)
            *NoContent = QStringLiteral("没有设置更新服务的地址");
        return nullptr;
    }
    auto request = CreateXMLBean(QString::fromLatin1(kUpdateService), QStringLiteral("getPackageContent"));
    request->Request()->AddSimpleProperty(QStringLiteral("versionId"), QString::number(VersionId));
    // A package's Base64 text makes the reply larger than any other: its document's own bound is
    // the cap, not the general one for replies.
    TCallFailure failure;
    std::unique_ptr<THalvexCommonXmlBean> reply =
        invoke(std::move(request), addresses, THalvexXMLParser::MaxDocumentBytes, &failure);
    // Refusal is checked before transport, so a refused reply raises EHalvexError even if a
    // transport failure was also noted.
    if (!reply && !failure.Refusal.isEmpty())
        throw EHalvexError(QStringLiteral("升级包内容的应答无法读取：") + failure.Refusal);
    // No reply came: the transport's cause, not the service, is what the log names.
    if (!reply && !failure.Transport.isEmpty())
        throw EHttpError(failure.Cause, QStringLiteral("从更新服务取升级包内容失败：") + failure.Transport);
    // Only the service's own error is left at this point; its message goes to NoContent.
    if (!reply) {
        if (NoContent)
            *NoContent = failure.Service;
        return nullptr;
    }
    auto content = std::make_unique<PackageContentEntity>();
    // The digest and the content are both read with the three-form lookup of contentValue.
    content->packageMD5 = contentValue(*reply->Response(), QStringLiteral("packageMD5"));
    // Line breaks or blanks inside the Base64 text would end the decoding early.
    const QByteArray base64 = contentValue(*reply->Response(), QStringLiteral("packageContent"))
                                  .toLatin1()
                                  .simplified()
                                  .replace(' ', "");
    content->packageContent = OSBase64Decode(base64);
    return content;
}

std::unique_ptr<UpdateEntity> THalvexUpdateCoreServiceProxy::getRecentUpdate(const Principal *Principal,
                                                                             const QString &MainVersionName,
                                                                             qint64 CurrentVersion)
{
    // No fallback address here: an empty list goes to invoke as it is.
    return recentUpdate(Principal, MainVersionName, CurrentVersion, supportAddresses());
}

std::unique_ptr<UpdateEntity>
THalvexUpdateCoreServiceProxy::getRecentUpdateReport(const Principal *Principal,
                                                     const QString &MainVersionName, qint64 CurrentVersion)
{
    QString addresses = supportAddresses();
    // The fallback is used only when the support list is wholly empty; unlike getPackageContent, a
    // list of blanks is kept.
    if (addresses.isEmpty() && HalvexSystemConfig)
        addresses = HalvexSystemConfig->GetGlobalValue(ConfigKeyName("SYSTEM.HALVEXSERVICEURLREPORTUPDATE"));
    return recentUpdate(Principal, MainVersionName, CurrentVersion, addresses);
}

std::unique_ptr<UpdateEntity> THalvexUpdateCoreServiceProxy::recentUpdate(const Principal *Principal,
                                                                          const QString &MainVersionName,
                                                                          qint64 CurrentVersion,
                                                                          const QString &Addresses)
{
    auto request = CreateXMLBean(QString::fromLatin1(kUpdateService), QStringLiteral("getRecentUpdate"));
    TRequest *items = request->Request();
    if (Principal) {
        const QString principalItem = QStringLiteral("Principal");
        // All five values go under the one "Principal" item; loginParam repeats loginName.
        items->AddProperty(principalItem, QStringLiteral("pID"), Principal->PID);
        items->AddProperty(principalItem, QStringLiteral("loginName"), Principal->loginName);
        items->AddProperty(principalItem, QStringLiteral("password"), Principal->password);
        items->AddProperty(principalItem, QStringLiteral("loginParam"), Principal->loginName);
        items->AddProperty(principalItem, QStringLiteral("email"), Principal->email);
    }
    items->AddProperty(QStringLiteral("params"), QStringLiteral("mainVersionName"), MainVersionName);
    items->AddProperty(QStringLiteral("params"), QStringLiteral("currentVersion"),
                       QString::number(CurrentVersion));

    TCallFailure failure;
    // Zero keeps the invoker's default cap on the reply size.
    std::unique_ptr<THalvexCommonXmlBean> reply = invoke(std::move(request), Addresses, 0, &failure);
    if (!reply && !failure.Refusal.isEmpty())
        LogError(QStringLiteral("更新服务的应答无法读取：") + failure.Refusal);
    // Only a refused reply is logged here; a service or transport failure returns nullptr quietly.
    if (!reply)
        return nullptr;
    try {
        auto entity = std::make_unique<UpdateEntity>();
        // invoke returns only replies with code "0", so every entity built here passes the report
        // code's errCode test.
        entity->errCode = reply->Service()->ReplyCode;
        entity->errMsg = reply->Service()->ReplyMessage;
        entity->mainVersionName = itemValue(*reply, "UpdateEntity", "mainVersionName");
        entity->description = itemValue(*reply, "UpdateEntity", "description");
        const TRemotableClassInfo &cls = UpdateEntity::StaticClassInfo();
        // A date that does not parse leaves the value absent; a version without a value stays 0.
        cls.FindProperty(QStringLiteral("lastUpdateDate"))
            ->SetText(*entity, itemValue(*reply, "UpdateEntity", "lastUpdateDate"));
        const QString current = itemValue(*reply, "UpdateEntity", "currentVersion");
        // A value of blanks only counts as missing as well.
        if (!current.trimmed().isEmpty())
            TItem::SetHalvexPropValue(entity.get(), QStringLiteral("currentVersion"), current);
        const TItem &replyItems = *reply->Response();
        // The three lists are read independently, each up to its own first gap.
        readNumberedItems(replyItems, "PackageVersion_", entity->packageVersions);
        readNumberedItems(replyItems, "HalvexModule_", entity->moduleVersions);
        readNumberedItems(replyItems, "HalvexCategory_", entity->categoryVersions);
        return entity;
    } catch (const std::exception &e) {
        LogError(QStringLiteral("更新服务的应答无法读取：") + QString::fromUtf8(e.what()));
        return nullptr;
    }
}

namespace {

const char *const kSupportPort = "/services/HalvexSupportServiceEntry";

class TSupportServiceClient : public HalvexSupportServiceEntry
{
public:
    explicit TSupportServiceClient(std::shared_ptr<TSoapClient> client) : m_client(std::move(client)) {}

    QString ping(const QString &str) override
    {
        TSoapCall call = newCall("ping");
        call.AddString(QStringLiteral("str"), str);
        // The response's text is returned as is; Ping compares it with what was sent.
        return m_client->Invoke(call).Text;
    }
    ArrayOfVersion checkAllUpdate(const Principal *principal) override
    {
        TSoapCall call = newCall("checkAllUpdate");
        addPrincipal(call, principal);
        return records<Version>(call);
    }
    ArrayOfVersion checkRecentUpdate(const Principal *principal, const QDateTime &lastUptDate) override
    {
        TSoapCall call = newCall("checkRecentUpdate");
        addPrincipal(call, principal);
        // Sent as text with milliseconds and typed xsd:dateTime.
        addTyped(call, "lastUptDate", lastUptDate.toString(Qt::ISODateWithMs), "xsd:dateTime");
        return records<Version>(call);
    }
    std::unique_ptr<Version> checkUpdate(const Principal *principal, const QString &moduleName) override
    {
        TSoapCall call = newCall("checkUpdate");
        addPrincipal(call, principal);
        call.AddString(QStringLiteral("moduleName"), moduleName);
        return record<Version>(call);
    }
    std::unique_ptr<UpdatePackage> getUpdate(const Principal *principal, const QString &moduleName) override
    {
        TSoapCall call = newCall("getUpdate");
        addPrincipal(call, principal);
        call.AddString(QStringLiteral("moduleName"), moduleName);
        return record<UpdatePackage>(call);
    }
    std::unique_ptr<UpdatePackage> getUpdate(const Principal *principal, int moduleID) override
    {
        TSoapCall call = newCall("getUpdate");
        addPrincipal(call, principal);
        addTyped(call, "moduleID", QString::number(moduleID), "xsd:int");
        return record<UpdatePackage>(call);
    }
    std::unique_ptr<EventLog> submitEventLog(const Principal *principal, const EventLog *event) override
    {
        TSoapCall call = newCall("submitEventLog");
        addPrincipal(call, principal);
        // The event goes as a whole record, like the principal.
        call.Parameters.append(SoapRecordParameter(QStringLiteral("event"), event, "ns1:EventLog"));
        return record<EventLog>(call);
    }
    std::unique_ptr<UpdateEntity> getRecentUpdate(const Principal *principal, const QString &mainVersionName,
                                                  qint64 currentVersion) override
    {
        TSoapCall call = newCall("getRecentUpdate");
        addPrincipal(call, principal);
        call.AddString(QStringLiteral("mainVersionName"), mainVersionName);
        // Typed xsd:long so that the full 64-bit value is declared.
        addTyped(call, "currentVersion", QString::number(currentVersion), "xsd:long");
        return record<UpdateEntity>(call);
    }
    std::unique_ptr<PackageContentEntity> getPackageContent(qint64 versionId) override
    {
        TSoapCall call = newCall("getPackageContent");
        addTyped(call, "versionId", QString::number(versionId), "xsd:long");
        return record<PackageContentEntity>(call);
    }

private:
    static TSoapCall newCall(const char *operation)
    {
        // The namespace is read from the deployment on every call.
        return TSoapCall(QString::fromLatin1(operation), SupportServiceNamespace());
    }
    static void addPrincipal(TSoapCall &call, const Principal *principal)
    {
        call.Parameters.append(SoapRecordParameter(QStringLiteral("principal"), principal, "ns1:Principal"));
    }
    // AddString appends the value, so last() is that new parameter and only it gets the type.
    static void addTyped(TSoapCall &call, const char *name, const QString &value, const QByteArray &type)
    {
        call.AddString(QString::fromLatin1(name), value);
        call.Parameters.last().XsiType = type;
    }
    template <class T> std::unique_ptr<T> record(const TSoapCall &call)
    {
        // The cast relies on the record having been read with T's class info.
        std::unique_ptr<TRemotable> r = ReadSoapRecord(m_client->Invoke(call), T::StaticClassInfo());
        return std::unique_ptr<T>(static_cast<T *>(r.release()));
    }
    template <class T> std::vector<std::unique_ptr<T>> records(const TSoapCall &call)
    {
        std::vector<std::unique_ptr<T>> out;
        // Each record is moved into the result in the order the response gives.
        for (auto &r : ReadSoapRecords(m_client->Invoke(call), T::StaticClassInfo()))
            out.emplace_back(static_cast<T *>(r.release()));
        return out;
    }

    std::shared_ptr<TSoapClient> m_client;
};

} // namespace

HalvexSupportServiceEntry::~HalvexSupportServiceEntry() = default;

QString SupportServiceNamespace()
{
    return HalvexDeployment().SupportServiceNamespace;
}

std::shared_ptr<HalvexSupportServiceEntry> GetHalvexSupportServiceEntry(bool UseWSDL, const QString &Addr,
                                                                        std::shared_ptr<TSoapClient> HTTPRIO)
{
    QString url = Addr;
    // With UseWSDL this gives "<support>/services/HalvexSupportServiceEntry?wsdl", and the check
    // below then removes "?wsdl" again.
    if (url.isEmpty())
        url = supportAddresses() + QString::fromLatin1(kSupportPort) +
              (UseWSDL ? QStringLiteral("?wsdl") : QString());
    if (UseWSDL) {
        // No service description is fetched: the port is the address without its query.
        const int query = int(url.indexOf(QLatin1Char('?')));
        // Only a query that is exactly "wsdl", in any case, is dropped; "?wsdl&x" is kept.
        if (query >= 0 && url.mid(query + 1).compare(QLatin1String("wsdl"), Qt::CaseInsensitive) == 0)
            url.truncate(query);
    }
    // A given HTTPRIO is reused, but its URL is overwritten.
    std::shared_ptr<TSoapClient> client = HTTPRIO ? std::move(HTTPRIO) : std::make_shared<TSoapClient>();
    client->URL = url;
    // The proxy is applied only when one exists and says the internet is reached through it.
    if (HalvexProxy && HalvexProxy->AccessInternetByProxy())
        HalvexProxy->SetWebServiceProxy(client->Proxy);
    return std::make_shared<TSupportServiceClient>(std::move(client));
}

std::shared_ptr<HalvexSupportServiceEntry> THalvexUpdateServiceProxy::GetSupportService()
{
    if (HalvexSystemConfig)
        HalvexSystemConfig->TestAndExcludeChangedSC(scPvURLSupport);
    // Each call replaces the kept interface; callers still holding an earlier pointer keep that
    // one alive.
    FSupportService = GetHalvexSupportServiceEntry(false, QString(), nullptr);
    return FSupportService;
}

ArrayOfVersion THalvexUpdateServiceProxy::CheckAllUpate(const Principal *Principal)
{
    // Unlike Ping, these methods let the port's exceptions reach the caller.
    return GetSupportService()->checkAllUpdate(Principal);
}

std::unique_ptr<PackageContentEntity> THalvexUpdateServiceProxy::getPackageContent(qint64 VersionId)
{
    return GetSupportService()->getPackageContent(VersionId);
}

std::unique_ptr<UpdateEntity> THalvexUpdateServiceProxy::getRecentUpdate(const Principal *Principal,
                                                                         const QString &MainVersionName,
                                                                         qint64 CurrentVersion)
{
    return GetSupportService()->getRecentUpdate(Principal, MainVersionName, CurrentVersion);
}

std::unique_ptr<UpdatePackage> THalvexUpdateServiceProxy::GetUpdate(const Principal *Principal,
                                                                    const QString &ModuleName)
{
    return GetSupportService()->getUpdate(Principal, ModuleName);
}

std::unique_ptr<UpdatePackage> THalvexUpdateServiceProxy::GetUpdate(const Principal *Principal, int ModuleID)
{
    return GetSupportService()->getUpdate(Principal, ModuleID);
}

bool THalvexUpdateServiceProxy::Ping()
{
    try {
        // The current time with milliseconds serves as the echo token, so only an exact echo
        // counts.
        const QString sent = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
        return GetSupportService()->ping(sent) == sent;
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("update service ping"), e);
        return false;
    }
}
