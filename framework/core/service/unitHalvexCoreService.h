#pragma once

// The client side of the platform's SOAP port "CoreService" (service "CoreServiceService"): every
// operation takes and returns the encoded request/reply document as text.

#include "HalvexCoreExport.h"
#include "framework/core/service/unitSoapClient.h"

#include <QString>

#include <memory>

class HALVEX_CORE_EXPORT CoreService
{
public:
    virtual ~CoreService();
    virtual QString invoke(const QString &xml, const QString &encryptType, const QString &compressType) = 0;
    virtual QString invoke(const QString &xml) = 0;
    virtual QString invoke(const QString &xml, const QString &param) = 0;
    virtual void service(const QString &requestCommunityMessage, QString &responseCommunityMessage) = 0;
};

// The port's namespace (a deployment setting).
HALVEX_CORE_EXPORT QString CoreServiceNamespace();

// The interface over HTTPRIO, or over a new SOAP client when none is given. UseWSDL takes Addr as the
// address of the service description ("...?wsdl"); the port is then the same address without the
// query, since no description is fetched. The configured proxy is applied when the internet is reached
// through one. Errors of the calls raise the ESoap* exceptions.
HALVEX_CORE_EXPORT std::shared_ptr<CoreService>
GetCoreService(bool UseWSDL = false, const QString &Addr = QString(),
               std::shared_ptr<TSoapClient> HTTPRIO = nullptr);
