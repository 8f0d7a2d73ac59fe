/*
 * Builds the service exception's messages, each with a fixed prefix, and the proxy base class,
 * whose connection state is refreshed by Ping on every read while auto-testing is on.
 */
#include "framework/core/service/unitHalvexBaseService.h"

TPvException::TPvException()
    : EHalvexError(QStringLiteral("[服务错误]") +
                   QStringLiteral("发生未知错误，确认网络连接是否正常，请稍后再试；"))
{
}

TPvException::TPvException(const QString &Msg) : EHalvexError(QStringLiteral("[服务错误]") + Msg) {}

THalvexBaseServiceProxy::THalvexBaseServiceProxy() = default;

THalvexBaseServiceProxy::~THalvexBaseServiceProxy() = default;

bool THalvexBaseServiceProxy::Connected()
{
    if (FAutoTestConnected)
        FConnected = Ping();
    return FConnected;
}

bool THalvexBaseServiceProxy::Ping()
{
    return false;
}
