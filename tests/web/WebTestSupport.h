#pragma once

#include "support/LoopbackServers.h"

#include <QString>
#include <QUrl>
#include <QVariant>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QWebEnginePage;

namespace halvex::test {

// Pages served on loopback: each path answers its HTML (GET or POST), every request is recorded.
class WebPages
{
public:
    struct Request
    {
        std::string method;
        std::string host; // the Host header: "127.0.0.1:<port>" or "localhost:<port>"
        std::string path;
        std::string contentType;
        std::string body;
        std::string cookie;
    };

    WebPages();
    ~WebPages();
    void page(const std::string &path, const std::string &html);
    // Requests of path are recorded and then wait for release() before they are answered (the
    // destructor releases them too).
    void hold(const std::string &path);
    void release();
    // "http://127.0.0.1:<port><path>"; host "localhost" gives the same page from another origin.
    QString url(const std::string &path, const std::string &host = "127.0.0.1") const;
    QString origin() const;
    std::vector<Request> requests() const;
    // Requests of that path so far.
    int count(const std::string &path) const;
    // The first request of that path to that host (as url() names it), waited for; none when
    // none came. The engine's late requests of an earlier page (its icon) are told apart.
    std::optional<Request> waitForRequest(const std::string &path,
                                          const std::string &host = "127.0.0.1") const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_pages;
    std::vector<Request> m_requests;
    std::set<std::string> m_held;
    std::condition_variable m_released;
    // Last, so that it goes first: its worker threads answer the engine's late requests (an
    // icon, a spare connection) with the members above until it stops.
    LoopbackHttpServer m_server;
};

// Loads url into page and waits for the load to finish; the load's success.
bool loadAndWait(QWebEnginePage *page, const QUrl &url);
// Waits for the page's next load to finish; false when none did.
bool waitLoaded(QWebEnginePage *page);
// The script's result in the page's main world.
QVariant evalJs(QWebEnginePage *page, const QString &script);

} // namespace halvex::test
