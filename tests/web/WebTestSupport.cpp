/*
 * Helpers for the web-view tests. WebPages runs a loopback HTTP server that serves HTML registered
 * by path and records each request: method, Host, path, Content-Type, body and Cookie. It can also
 * hold a path's requests until release. The wait helpers pump the Qt event loop through
 * processUntil for up to 30 s, because loads and runJavaScript results arrive asynchronously. Data
 * shared between the server's threads and the test thread is guarded by m_mutex, and m_released
 * wakes held handlers.
 */
#include "WebTestSupport.h"

#include "support/WidgetTestSupport.h"

#include <QSignalSpy>
#include <QWebEnginePage>
#include <memory>

namespace halvex::test {

WebPages::WebPages()
{
    // A request is recorded before it waits, so a held request already shows up in count and
    // waitForRequest. An unknown path is recorded too and answered with 404.
    auto handler = [this](const httplib::Request &req, httplib::Response &res) {
        std::string html;
        {
            std::unique_lock lock(m_mutex);
            m_requests.push_back({req.method, req.get_header_value("Host"), req.path,
                                  req.get_header_value("Content-Type"), req.body,
                                  req.get_header_value("Cookie")});
            // The handler stays blocked while its path is in m_held; release() empties the set and
            // wakes every waiter.
            m_released.wait(lock, [&] { return m_held.count(req.path) == 0; });
            auto it = m_pages.find(req.path);
            if (it == m_pages.end()) {
                res.status = 404;
                return;
            }
            html = it->second;
        }
        res.set_content(html, "text/html; charset=utf-8");
    };
    // The engine keeps connections open and opens spare ones; without these the server's stop would
    // wait out each idle connection.
    m_server.server().set_keep_alive_max_count(1);
    m_server.server().set_read_timeout(1, 0);
    m_server.server().Get(".*", handler);
    m_server.server().Post(".*", handler);
    m_server.start();
}

WebPages::~WebPages()
{
    release(); // before the server stops, which waits for its held requests
}

void WebPages::hold(const std::string &path)
{
    std::scoped_lock lock(m_mutex);
    m_held.insert(path);
}

// The set is cleared under the lock, and the notify comes after the lock is released, so a woken
// handler can take the lock at once.
void WebPages::release()
{
    {
        std::scoped_lock lock(m_mutex);
        m_held.clear();
    }
    m_released.notify_all();
}

void WebPages::page(const std::string &path, const std::string &html)
{
    std::scoped_lock lock(m_mutex);
    m_pages[path] = html;
}

QString WebPages::url(const std::string &path, const std::string &host) const
{
    return QStringLiteral("http://%1:%2%3")
        .arg(QString::fromStdString(host))
        .arg(m_server.port())
        .arg(QString::fromStdString(path));
}

QString WebPages::origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.port());
}

std::vector<WebPages::Request> WebPages::requests() const
{
    std::scoped_lock lock(m_mutex);
    return m_requests;
}

int WebPages::count(const std::string &path) const
{
    std::scoped_lock lock(m_mutex);
    int n = 0;
    for (const Request &r : m_requests)
        n += r.path == path;
    return n;
}

std::optional<WebPages::Request> WebPages::waitForRequest(const std::string &path,
                                                          const std::string &host) const
{
    // The Host header carries the port, so the match is made against host plus port, e.g.
    // "localhost:8080". The first matching request is returned, or an empty optional after 30 s.
    const std::string hostHeader = host + ":" + std::to_string(m_server.port());
    std::optional<Request> found;
    processUntil(
        [&] {
            std::scoped_lock lock(m_mutex);
            for (const Request &r : m_requests) {
                if (r.path == path && r.host == hostHeader) {
                    found = r;
                    return true;
                }
            }
            return false;
        },
        30000);
    return found;
}

// No load is started here: the result is taken from the first loadFinished after the spy exists.
// It is false on a timeout or a failed load.
bool waitLoaded(QWebEnginePage *page)
{
    QSignalSpy spy(page, &QWebEnginePage::loadFinished);
    if (!processUntil([&] { return spy.count() > 0; }, 30000))
        return false;
    return spy.at(0).at(0).toBool();
}

bool loadAndWait(QWebEnginePage *page, const QUrl &url)
{
    // The spy is set up before load(), so a finish signalled during the load call is still
    // counted.
    QSignalSpy spy(page, &QWebEnginePage::loadFinished);
    page->load(url);
    if (!processUntil([&] { return spy.count() > 0; }, 30000))
        return false;
    return spy.at(0).at(0).toBool();
}

QVariant evalJs(QWebEnginePage *page, const QString &script)
{
    auto result = std::make_shared<std::optional<QVariant>>();
    // The callback captures its own copy of the shared_ptr, so a result that arrives after the 30
    // s wait still writes to live storage. On a timeout, an invalid QVariant is returned.
    page->runJavaScript(script, [result](const QVariant &v) { *result = v; });
    processUntil([&] { return result->has_value(); }, 30000);
    return result->value_or(QVariant());
}

} // namespace halvex::test
