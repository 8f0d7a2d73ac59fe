#pragma once

// One call of the client to a platform service. The caller builds a request document, hands it to a
// new invoker and gets back a Boolean, a status with a message, and the reply document:
//
//     THalvexXMLBeanServiceInvoker invoker(stCoreWebService);
//     invoker.InvokeService(std::move(request), false);
//     std::unique_ptr<THalvexCommonXmlBean> reply = invoker.GetResponseXmlBean();
//
// The invoker adds the session id kept for the address list, writes the document (GBK), compresses
// and encrypts it, sends it over the SOAP port "CoreService" (or posts it to the XML controller),
// fails over across the ";"-separated address list, remembers the address that answered, decodes and
// reads the reply and keeps the server's session id and time in HalvexGlobals.

#include "HalvexCoreExport.h"
#include "framework/core/service/unitHalvexXMLBeanServiceConsts.h"
#include "framework/core/unit/app/unitHalvexThreadExecutor.h"
#include "framework/core/unit/net/unitHttpClient.h"
#include "framework/core/xml/unitHalvexCommonXmlBean.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>

// The default cap on the expanded size of one service reply.
inline constexpr qint64 kServiceReplyExpandLimit = 16LL * 1024 * 1024;

enum TServiceType
{
    stCoreWebService, // SOAP, address suffix "/services/CoreService"
    stXMLController,  // HTTP POST, suffix "/xmlController.do"
    stHTTP            // no suffix; sending is not implemented
};

// The address suffix of a service type.
HALVEX_CORE_EXPORT QString ServiceTypeSuffix(TServiceType ServiceType);

// The plain XML with the values of secret elements blanked (passwords and their digests, credentials,
// session ids; as elements or as named "prop" entries), so that no log form holds them.
HALVEX_CORE_EXPORT QByteArray MaskServiceSecrets(const QByteArray &Xml);

class ESoapHttpError;

class HALVEX_CORE_EXPORT THalvexXMLBeanServiceInvoker
{
public:
    explicit THalvexXMLBeanServiceInvoker(TServiceType ServiceType = stCoreWebService);
    virtual ~THalvexXMLBeanServiceInvoker();
    THalvexXMLBeanServiceInvoker(const THalvexXMLBeanServiceInvoker &) = delete;
    THalvexXMLBeanServiceInvoker &operator=(const THalvexXMLBeanServiceInvoker &) = delete;

    // Chooses the base address for URLList and sets WebServiceURL to it plus the type's suffix.
    void SetWebServicesURL(const QString &URLList);

    // The invoker owns Bean from here on. Returns ServiceStatus == 0 (for a threaded call without the
    // progress window the call is still running then).
    bool InvokeService(std::unique_ptr<THalvexCommonXmlBean> Bean, bool InThread = false);
    // Xml: the request text (GBK).
    bool InvokeService(const QByteArray &Xml, bool InThread = false);
    // Runs the call of the service type in the calling thread.
    virtual void InvokeService(QObject *Sender);

    // The reply document, from now on owned by the caller (null when none, or already taken).
    std::unique_ptr<THalvexCommonXmlBean> GetResponseXmlBean();
    THalvexCommonXmlBean *ResponseXmlBean() const { return FResponseXmlBean.get(); }
    void SetResponseXmlBean(std::unique_ptr<THalvexCommonXmlBean> Bean);

    // The reply's message when it has one, else the text of a failing status, else empty.
    QString ServiceMessage() const { return GetServiceMessage(); }
    QString GetServiceMessage() const;
    // The decoded reply text (GBK); empty when the reply could not be decoded.
    QByteArray GetResponseXml() const { return FResponseXML; }
    const QByteArray &RequestXML() const { return FRequestXML; }

    int ServiceStatus() const { return FServiceStatus.load(); }
    // Why a reply that arrived was not read (the text names the bound it passed, such as the
    // expansion cap or the document's size); empty when none was refused.
    QString ReplyRefusal() const { return FReplyRefusal; }
    // Why the last address tried gave no answer (time without data, a refused connection, an HTTP
    // status, a connection the server closed), and that cause; empty when no address failed so.
    QString TransportFailure() const { return FTransportFailure; }
    THttpCause TransportCause() const { return FTransportCause; }
    bool IsShowResult = false;
    QString CompressType;
    QString EncryptType;
    QString EncryptPsw;
    QString WebServiceURL;
    // The most bytes a reply may expand to (ZipExpandLimit() still applies when smaller). A reply
    // document is kilobytes; updates and archives go through other paths with the large cap.
    qint64 ReplyExpandLimit = kServiceReplyExpandLimit;
    TServiceType ServiceType() const { return FServiceType; }
    bool IsNewServiceSession() const { return FIsNewServiceSession; }
    bool IsUseThread() const { return FIsUseThread; }
    // Handed to the worker-thread executor: runs in the main thread after a threaded call.
    TNotifyEvent OnCompleted;

protected:
    virtual bool DoBeforeRequest();
    virtual bool DoAfterResponse();
    // One SOAP exchange with an endpoint; raises the SOAP client's errors.
    virtual QByteArray SendToCoreService(const QString &Endpoint);

private:
    QString SetCurWebServiceURl(const QString &URLList);
    void InvokeCoreService();
    void InvokeXMLControllerService();
    void InvokeInThread();
    QByteArray SendOnce(const QString &Endpoint);
    void keepTransportFailure(const ESoapHttpError &E);
    bool SendToFirstAnsweringAddress(const QString &URLList);
    QByteArray LogForm(const QByteArray &PlainXml) const;
    void LogRequestAndReply(bool WithReply);
    void PostServiceNewSession();

    QByteArray FRequestXML;
    QByteArray FPlainRequestXML; // the request before encoding, for its log form
    QByteArray FResponseXML;
    QByteArray FRawResponseXML; // the reply as it came, for its log form
    bool FIsUseThread = false;
    std::atomic<int> FServiceStatus{0};
    std::unique_ptr<THalvexCommonXmlBean> FRequestXmlBean;
    std::unique_ptr<THalvexCommonXmlBean> FResponseXmlBean;
    QString FReplyMessage; // kept when the reply document is taken
    QString FReplyRefusal;
    QString FTransportFailure;
    THttpCause FTransportCause = THttpCause::Other;
    TServiceType FServiceType;
    bool FIsNewServiceSession = false;
    std::unique_ptr<THalvexCommonThreadExecutor> FExecutor;
};
