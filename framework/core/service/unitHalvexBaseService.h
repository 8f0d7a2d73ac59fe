#pragma once

// The base of the service proxies, the service exception and the states of a service exchange that
// the online-service console shows.

#include "HalvexCoreExport.h"
#include "framework/core/unit/system/unitHalvexException.h"

enum THalvexServiceStatus
{
    osInit,
    osSending,
    osReceiving,
    osSuccess,
    osFailure,
    osPrechecking,
    osCheckFailure,
    osCheckSubmitRting,
    osCheckSubmitFailure,
    osSubmitSuccess,
    osSubmitFailure
};

class HALVEX_CORE_EXPORT TPvException : public EHalvexError
{
public:
    TPvException();
    explicit TPvException(const QString &Msg);
    const char *ClassName() const override { return "TPvException"; }
};

class HALVEX_CORE_EXPORT THalvexBaseServiceProxy
{
public:
    THalvexBaseServiceProxy();
    virtual ~THalvexBaseServiceProxy();

    // With AutoTestConnected, reading asks Ping first and keeps its answer.
    bool Connected();
    void SetConnected(bool Value) { FConnected = Value; }
    bool AutoTestConnected() const { return FAutoTestConnected; }
    void SetAutoTestConnected(bool Value) { FAutoTestConnected = Value; }

    // Whether the proxy's service answers; the base class never does.
    virtual bool Ping();

private:
    bool FConnected = false;
    bool FAutoTestConnected = true;
};
