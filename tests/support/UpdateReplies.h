#pragma once

// Answers of the update service "halvex.updateService" for the fake platform server: an update that
// announces one package version, and the content of a package sent through the service.

#include "support/FakePlatformServer.h"

#include <QByteArray>

#include <string>
#include <utility>
#include <vector>

namespace halvex::test {

// getRecentUpdate: update version CurrentVersion with the given package versions, each of the
// given properties (name and text, written as they are).
inline FakeReply
packagesAnnouncement(const std::string &currentVersion,
                     const std::vector<std::vector<std::pair<std::string, std::string>>> &packages)
{
    const auto prop = [](const std::string &name, const std::string &value) {
        return "<prop name=\"" + name + "\">" + value + "</prop>";
    };
    FakeReply r;
    r.bodyXml =
        "<response><items><item name=\"UpdateEntity\">" + prop("currentVersion", currentVersion) + "</item>";
    for (size_t i = 0; i < packages.size(); ++i) {
        r.bodyXml += "<item name=\"PackageVersion_" + std::to_string(i) + "\">";
        for (const auto &[name, value] : packages[i])
            r.bodyXml += prop(name, value);
        r.bodyXml += "</item>";
    }
    r.bodyXml += "</items></response>";
    return r;
}

// The same with one package version.
inline FakeReply packageAnnouncement(const std::string &currentVersion,
                                     const std::vector<std::pair<std::string, std::string>> &package)
{
    return packagesAnnouncement(currentVersion, {package});
}

// getPackageContent: the bytes as Base64 with the digest the reply names.
inline FakeReply packageContentReply(const std::string &md5, const std::string &bytes)
{
    FakeReply r;
    r.bodyXml = "<response><items><packageMD5>" + md5 + "</packageMD5><packageContent>" +
                QByteArray::fromStdString(bytes).toBase64().toStdString() +
                "</packageContent></items></response>";
    return r;
}

} // namespace halvex::test
