#pragma once

// The plain HTTP layer of the service client: posts form fields or a text to an address, or gets an
// address, and hands back the HTTP status, the reply body and whether the server opened a new session.
// One HTTP client is kept per server (base address) for the life of the process, so its cookies, and
// with them the server session, persist from call to call; a kept client serves one call at a time.

#include "HalvexCoreExport.h"
#include "framework/core/service/unitSoapClient.h"

#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class HttpClient;

class HALVEX_CORE_EXPORT THalvexHTTPServiceInvoker : public QObject
{
    Q_OBJECT
public:
    explicit THalvexHTTPServiceInvoker(QObject *parent = nullptr);
    ~THalvexHTTPServiceInvoker() override;

    // The class registered as "THalvexHTTPServiceInvoker" (this one unless a package overrides it).
    static std::unique_ptr<THalvexHTTPServiceInvoker> GetInstance(bool AllowNewSession);

    // Form post of "name=value" lines (values percent-encoded, see EncodeRequestParams).
    virtual bool Invoke(const QString &URL, QStringList Params);
    // Form post of one line: Text (GBK) converted to UTF-8.
    virtual bool Invoke(const QString &URL, const QByteArray &Text);
    // XML post: the stream's text (GBK) is sent as UTF-8. The invoker takes and frees the stream.
    virtual bool Invoke(const QString &URL, std::unique_ptr<QIODevice> Stream);
    virtual bool Get(const QString &URL);

    // The reply body trimmed and converted from UTF-8 to GBK; the trimmed raw body when it is not UTF-8.
    virtual QByteArray GetResponseText() const;
    virtual const QByteArray &GetResponseStream() const { return FResponseStream; }

    bool IsNewServiceSession() const { return FIsNewServiceSession; }
    int ResponseCode() const { return FResponseCode; }
    bool AllowNewSession() const { return FAllowNewSession; }
    void SetAllowNewSession(bool Value) { FAllowNewSession = Value; }
    const QString &ServiceURL() const { return FServiceURL; }
    // Read time-out of posts and gets in milliseconds (the original's 120 s): the longest time without
    // data, not a limit on the whole transfer; the services' one, as SOAP calls have.
    int ReadTimeout = ServiceReadTimeoutMs();

    static void EncodeRequestParams(QStringList &Strings);
    static QByteArray ParamsEncode(const QByteArray &Text);

protected:
    // Looks for the server's session cookie in the raw reply headers.
    virtual void DoAfterResponse(const QList<QByteArray> &RawHeaderLines);

private:
    enum class TRequestKind
    {
        Form,
        Xml,
        Get
    };
    bool Perform(const QString &URL, TRequestKind Kind, const QByteArray &Body);

    QString FServiceURL;
    QByteArray FResponseStream;
    bool FIsNewServiceSession = false;
    int FResponseCode = 0;
    bool FAllowNewSession = false;
};

// Cookies kept for a server, by base address ("https://host:8443").
// The texts of the kept cookies ("name=value") joined with ";"; empty when no client talked to it.
HALVEX_CORE_EXPORT QString GetCookie(const QString &BaseURL);
// Forgets the server's client and cookies: the next request starts afresh.
HALVEX_CORE_EXPORT void DelCookie(const QString &BaseURL);
// Hands every kept cookie of the server to the cookie sink (the embedded browser's store); True when
// a client for that server exists.
HALVEX_CORE_EXPORT bool SetInternetCookie(const QString &BaseURL);
// The browser library installs the sink: (base address, "name=value").
using TInternetCookieSink = std::function<void(const QString &BaseURL, const QByteArray &Cookie)>;
HALVEX_CORE_EXPORT void SetInternetCookieSink(TInternetCookieSink Sink);
