#pragma once

// The proxy through which the request pipeline calls the SOAP port "CoreService".

#include "HalvexCoreExport.h"
#include "framework/core/service/unitHalvexBaseService.h"
#include "framework/core/unit/data/unitHalvexServiceType.h"

#include <QByteArray>
#include <QString>

class HALVEX_CORE_EXPORT THalvexServiceProxy : public THalvexBaseServiceProxy
{
public:
    // Each sends invoke (xml, param) to URL; texts are GBK bytes, converted for the wire and back.
    // Errors of the SOAP client (ESoapHttpError, ESoapFault, ESoapError) pass to the caller.
    QByteArray InvokeCoreService(const QByteArray &Xml, const QString &URL);
    QByteArray InvokeCoreService(const QByteArray &Xml, const QByteArray &Param, const QString &URL);
    QByteArray InvokeCoreService(const QByteArray &Xml, const QByteArray &EncryptType,
                                 const QByteArray &CompressType, const QString &URL);

    // "结果代码：%s；结果信息：%s。" of a service entity's error code and message.
    static QString FormatErrorMessage(const SimpleServiceEntity &Entity);
    static QString FormatErrorMessage(const QString &ErrCode, const QString &ErrMsg);
};

extern HALVEX_CORE_EXPORT THalvexServiceProxy *HalvexServiceProxy;
