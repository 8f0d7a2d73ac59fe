/*
 * Implements the CoreService interface over a SOAP client. Each of the four operations puts its
 * arguments into one call as named string parameters, in the deployment's namespace, and returns
 * the reply text. GetCoreService sets the client's address and proxy before it wraps the client.
 */
#include "framework/core/service/unitHalvexCoreService.h"

#include "framework/core/unit/config/unitDeployment.h"
#include "framework/core/unit/net/unitHalvexProxy.h"

namespace {

class TCoreServiceClient : public CoreService
{
public:
    explicit TCoreServiceClient(std::shared_ptr<TSoapClient> client) : m_client(std::move(client)) {}

    QString invoke(const QString &xml, const QString &encryptType, const QString &compressType) override
    {
        return call({{"xml", xml}, {"encryptType", encryptType}, {"compressType", compressType}});
    }
    QString invoke(const QString &xml) override { return call({{"xml", xml}}); }
    QString invoke(const QString &xml, const QString &param) override
    {
        return call({{"xml", xml}, {"param", param}});
    }
    void service(const QString &requestCommunityMessage, QString &responseCommunityMessage) override
    {
        // The reply overwrites the caller's string. The string's old value is also sent, under the
        // operation "service" instead of "invoke".
        responseCommunityMessage = call({{"requestCommunityMessage", requestCommunityMessage},
                                         {"responseCommunityMessage", responseCommunityMessage}},
                                        QStringLiteral("service"));
    }

private:
    QString call(const QList<QPair<QString, QString>> &args,
                 const QString &operation = QStringLiteral("invoke"))
    {
        TSoapCall soap(operation, CoreServiceNamespace());
        for (const auto &[name, value] : args)
            soap.AddString(name, value);
        return m_client->Invoke(soap).Text;
    }

    std::shared_ptr<TSoapClient> m_client;
};

} // namespace

CoreService::~CoreService() = default;

QString CoreServiceNamespace()
{
    return HalvexDeployment().CoreServiceNamespace;
}

std::shared_ptr<CoreService> GetCoreService(bool UseWSDL, const QString &Addr,
                                            std::shared_ptr<TSoapClient> HTTPRIO)
{
    std::shared_ptr<TSoapClient> client = HTTPRIO ? std::move(HTTPRIO) : std::make_shared<TSoapClient>();
    QString url = Addr;
    if (UseWSDL) {
        // Only a query of exactly "wsdl", in any letter case, is cut off. For example,
        // "host/svc?WSDL" becomes "host/svc", while "host/svc?wsdl=1" is kept unchanged.
        int query = url.indexOf(QLatin1Char('?'));
        if (query >= 0 && url.mid(query + 1).compare(QLatin1String("wsdl"), Qt::CaseInsensitive) == 0)
            url.truncate(query);
    }
    client->URL = url;
    // When HalvexProxy is absent or the internet is not reached through a proxy, no proxy is
    // applied to the client.
    if (HalvexProxy && HalvexProxy->AccessInternetByProxy())
        HalvexProxy->SetWebServiceProxy(client->Proxy);
    return std::make_shared<TCoreServiceClient>(std::move(client));
}
