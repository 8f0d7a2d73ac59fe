/*
 * Forwards GBK-encoded request XML to the SOAP CoreService port at a given URL, and turns a
 * service error code and message into one user-facing text. The three InvokeCoreService overloads
 * all reach the two-text form. That form converts the request and its parameter from GBK for the
 * call, and converts the reply back to GBK.
 */
#include "framework/core/service/unitHalvexService.h"

#include "framework/core/service/unitHalvexCoreService.h"
#include "framework/core/unit/system/unitGbk.h"

THalvexServiceProxy *HalvexServiceProxy = nullptr;

QByteArray THalvexServiceProxy::InvokeCoreService(const QByteArray &Xml, const QString &URL)
{
    return InvokeCoreService(Xml, QByteArray(), URL);
}

QByteArray THalvexServiceProxy::InvokeCoreService(const QByteArray &Xml, const QByteArray &Param,
                                                  const QString &URL)
{
    std::shared_ptr<CoreService> service = GetCoreService(false, URL);
    return GbkEncode(service->invoke(GbkDecode(Xml), GbkDecode(Param)));
}

QByteArray THalvexServiceProxy::InvokeCoreService(const QByteArray &Xml, const QByteArray &EncryptType,
                                                  const QByteArray &CompressType, const QString &URL)
{
    // For EncryptType DES and CompressType ZIP the parameter is "ENCRYPT:DES;COMPRESS:ZIP".
    return InvokeCoreService(Xml, "ENCRYPT:" + EncryptType + ";COMPRESS:" + CompressType, URL);
}

QString THalvexServiceProxy::FormatErrorMessage(const SimpleServiceEntity &Entity)
{
    return FormatErrorMessage(Entity.errCode, Entity.errMsg);
}

QString THalvexServiceProxy::FormatErrorMessage(const QString &ErrCode, const QString &ErrMsg)
{
    return QStringLiteral("结果代码：%1；结果信息：%2。").arg(ErrCode, ErrMsg);
}
