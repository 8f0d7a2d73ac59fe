#pragma once

// A small SOAP 1.1 client (rpc/encoded, the style the platform's ports speak) over the system's HTTP
// client: one call sends an operation with its parameters and reads the return value back, following
// an href to a multiRef element and honouring xsi:nil. Failures come in three kinds the request
// pipeline tells apart: ESoapHttpError (no HTTP answer, or an HTTP status without a SOAP fault),
// ESoapFault (the server's fault) and ESoapError (a reply that is no SOAP envelope, or, as
// ESoapReplyTooLarge, one over the envelope's size cap).
//
//     TSoapClient client;
//     client.URL = base + "/services/CoreService";
//     TSoapCall call("invoke", ns);
//     call.AddString("xml", text);
//     call.AddString("param", "ENCRYPT:DES;COMPRESS:ZIP");
//     QString reply = client.Invoke(call).Text;

#include "HalvexCoreExport.h"
#include "framework/core/unit/net/unitHttpClient.h"
#include "framework/core/unit/system/unitHalvexException.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TRemotable;
struct TRemotableClassInfo;

class HALVEX_CORE_EXPORT ESoapError : public EHalvexError
{
public:
    using EHalvexError::EHalvexError;
    const char *ClassName() const override { return "ESoapError"; }
};

// The transport's HTTP exception: the server was not reached, or answered with an HTTP status and no
// SOAP fault.
class HALVEX_CORE_EXPORT ESoapHttpError : public ESoapError
{
public:
    ESoapHttpError(const QString &message, int statusCode, THttpCause cause = THttpCause::Other)
        : ESoapError(message), m_statusCode(statusCode), m_cause(statusCode ? THttpCause::Status : cause)
    {
    }
    const char *ClassName() const override { return "ESoapHttpError"; }
    int StatusCode() const { return m_statusCode; } // 0 when no HTTP answer came
    // What ended the exchange (the HTTP client's cause; Status for an answer with a status).
    THttpCause Cause() const { return m_cause; }

private:
    int m_statusCode;
    THttpCause m_cause;
};

// A reply refused for its size: the server answered, but the client stopped reading at a cap, which
// the message names. No other address is asked: it would send the same reply.
class HALVEX_CORE_EXPORT ESoapReplyTooLarge : public ESoapError
{
public:
    using ESoapError::ESoapError;
    const char *ClassName() const override { return "ESoapReplyTooLarge"; }
};

class HALVEX_CORE_EXPORT ESoapFault : public ESoapError
{
public:
    ESoapFault(const QString &faultCode, const QString &faultString)
        : ESoapError(faultString), m_faultCode(faultCode)
    {
    }
    const char *ClassName() const override { return "ESoapFault"; }
    const QString &FaultCode() const { return m_faultCode; }

private:
    QString m_faultCode;
};

// One parameter: a string (xsi:type xsd:string) or a value already written as XML (complex types).
struct HALVEX_CORE_EXPORT TSoapParameter
{
    QString Name;
    QString Value;
    bool IsNil = false;
    QByteArray XsiType = "xsd:string";
    QByteArray RawXml; // when set, placed inside the parameter element as it is
};

struct HALVEX_CORE_EXPORT TSoapCall
{
    TSoapCall(const QString &operation, const QString &nameSpace) : Operation(operation), Namespace(nameSpace)
    {
    }
    void AddString(const QString &name, const QString &value)
    {
        TSoapParameter p;
        p.Name = name;
        p.Value = value;
        Parameters.append(p);
    }

    QString Operation;
    QString Namespace;
    QString SoapAction; // sent as the SOAPAction header, quoted; empty by default
    QList<TSoapParameter> Parameters;
};

struct HALVEX_CORE_EXPORT TSoapResult
{
    QString Text;        // text of the return value (after following its href)
    bool IsNil = false;  // the return value was xsi:nil (Text is then empty)
    QByteArray Envelope; // the reply as received, for callers that read complex types
};

// The request text of a call (exposed for tests and logging).
HALVEX_CORE_EXPORT QByteArray BuildSoapEnvelope(const TSoapCall &call);
// Reads a reply envelope; raises ESoapFault for a fault and ESoapError for anything unreadable.
HALVEX_CORE_EXPORT TSoapResult ParseSoapReply(const QByteArray &envelope);

// Records (the service entity types) as SOAP-encoded values, by their class tables: a record's
// properties are child elements named by their external names (absent date-times and objects as
// xsi:nil, arrays as "item" children). Reading follows href references to multiRef elements and
// skips elements no property names; a value that does not convert leaves its property unchanged.
HALVEX_CORE_EXPORT QByteArray SoapRecordXml(const TRemotable &Record);
// A parameter holding Record (nil when null) of the given xsi:type.
HALVEX_CORE_EXPORT TSoapParameter SoapRecordParameter(const QString &Name, const TRemotable *Record,
                                                      const QByteArray &XsiType);
// The return value of a reply as a record of Class (nullptr when nil) or as an array of them.
HALVEX_CORE_EXPORT std::unique_ptr<TRemotable> ReadSoapRecord(const TSoapResult &Result,
                                                              const TRemotableClassInfo &Class);
HALVEX_CORE_EXPORT std::vector<std::unique_ptr<TRemotable>> ReadSoapRecords(const TSoapResult &Result,
                                                                            const TRemotableClassInfo &Class);

// The services' limit on time without data (120 s by default): the longest silence of a call once its
// request is on its way. SOAP calls and the XML controller's posts both take it, and neither has a limit
// on the whole call, so a large reply that keeps coming is never cut. Set-and-return-previous (tests
// shorten it); a client takes the value when it is made. A program's first value may come from the
// environment's HALVEX_TEST_READ_TIMEOUT_MS, which can only shorten it (the test suite's programs).
HALVEX_CORE_EXPORT int ServiceReadTimeoutMs();
HALVEX_CORE_EXPORT int SetServiceReadTimeoutMs(int Ms);

// The HTTP options of a service call: the read time-out above, no limit on the whole call.
HALVEX_CORE_EXPORT HttpOptions ServiceCallOptions();

class HALVEX_CORE_EXPORT TSoapClient
{
public:
    // Replies carry package contents (Base64) far above libxml2's own 10 MB text limit, so that limit
    // is lifted and this one bounds the envelope instead; reading stops there.
    static constexpr qint64 MaxEnvelopeBytes = 64LL * 1024 * 1024;

    QString URL;
    HttpProxySettings Proxy;
    HttpOptions Options = ServiceCallOptions();

    // Sends the call and reads its return value. Raises the ESoap* errors above.
    TSoapResult Invoke(const TSoapCall &call);
};
