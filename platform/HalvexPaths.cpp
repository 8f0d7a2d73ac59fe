/*
 * Path helpers that work on text and a few POSIX calls: case-blind ASCII comparison, splitting a
 * path into its non-empty parts, native program names, and lexical normalisation.
 * normaliseForeignPath chains the others: it turns backslashes into slashes, refuses drive and UNC
 * forms, normalises base and the joined path with lexicallyNormal, and accepts the result only
 * when isInside confirms it lies under base. findPathIgnoringCase walks the file system one part
 * at a time with lstat and readdir. userConfigDir and tempDir read the environment and fall back
 * to fixed folders when a value is missing or relative.
 */
#include "platform/HalvexPaths.h"

#include <cstdlib>
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace halvex::platform::paths {

namespace {

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    return true;
}

bool endsWithIgnoringCase(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && equalsIgnoringCase(s.substr(s.size() - suffix.size()), suffix);
}

// lstat does not follow a link, so a dangling symbolic link still counts as existing.
bool exists(const std::string &path)
{
    struct stat st
    {
    };
    return ::lstat(path.c_str(), &st) == 0;
}

// Empty parts are dropped: "/a//b/" gives {"a", "b"}. The loop runs while pos <= size so that the
// text after the last slash is taken, and pos = size + 1 ends it.
std::vector<std::string_view> splitParts(std::string_view path)
{
    std::vector<std::string_view> parts;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > pos)
            parts.push_back(path.substr(pos, end - pos));
        pos = end + 1;
    }
    return parts;
}

} // namespace

std::string nativeProgramName(std::string_view windowsName)
{
    // Case-blind, so "Halvex.EXE" becomes "Halvex".
    if (endsWithIgnoringCase(windowsName, ".exe"))
        return std::string(windowsName.substr(0, windowsName.size() - 4));
    // Both extensions are four characters long, which is why size - 4 strips either one.
    for (std::string_view ext : {std::string_view(".bpl"), std::string_view(".dll")}) {
        if (endsWithIgnoringCase(windowsName, ext)) {
            const std::string_view stem = windowsName.substr(0, windowsName.size() - 4);
            const size_t slash = stem.rfind('/');
            const std::string_view folder = slash == std::string_view::npos ? "" : stem.substr(0, slash + 1);
            const std::string_view name = slash == std::string_view::npos ? stem : stem.substr(slash + 1);
            // Only the file name gets the "lib" prefix, so "plugins/X.DLL" becomes
            // "plugins/libX.so".
            return std::string(folder) + "lib" + std::string(name) + ".so";
        }
    }
    return std::string(windowsName);
}

std::string lexicallyNormal(std::string_view absolutePath)
{
    std::vector<std::string_view> out;
    for (std::string_view part : splitParts(absolutePath)) {
        if (part == ".")
            continue;
        if (part == "..") {
            // ".." with nothing left to drop would climb above "/": the empty result is the
            // refusal that normaliseForeignPath checks for.
            if (out.empty())
                return {};
            out.pop_back();
            continue;
        }
        out.push_back(part);
    }
    // The result is always absolute, even when the input had no leading slash.
    std::string result = "/";
    for (size_t i = 0; i < out.size(); ++i) {
        if (i > 0)
            result += '/';
        result += out[i];
    }
    const bool trailing = !absolutePath.empty() && absolutePath.back() == '/';
    // A path ending in "." or ".." names a folder, so "/a/b/.." becomes "/a/" and not "/a". The
    // result != "/" check keeps "/" from turning into "//".
    const bool endsInDots = absolutePath.ends_with("/.") || absolutePath.ends_with("/..") ||
                            absolutePath == "." || absolutePath == "..";
    if ((trailing || endsInDots) && result != "/")
        result += '/';
    return result;
}

bool isInside(std::string_view path, std::string_view base)
{
    // A lone "/" is kept, and a base such as "/srv/data/" compares as "/srv/data".
    while (base.size() > 1 && base.back() == '/')
        base.remove_suffix(1);
    if (base == "/")
        return !path.empty() && path.front() == '/';
    if (!path.starts_with(base))
        return false;
    // The next character must be a separator, so "/srv/database" is not inside "/srv/data".
    return path.size() == base.size() || path[base.size()] == '/';
}

std::optional<std::string> normaliseForeignPath(std::string_view path, std::string_view base)
{
    if (path.empty() || path.find('\0') != std::string_view::npos)
        return std::nullopt;
    if (base.empty() || base.front() != '/' || base.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::string text(path);
    for (char &c : text) {
        if (c == '\\')
            c = '/';
    }
    // Checked after the backslash rewrite, so "C:\x" and "c:x" are both refused.
    const bool driveLetter = text.size() >= 2 && text[1] == ':' &&
                             ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
    // After the rewrite, a UNC path "\\server\share" begins with "//".
    if (driveLetter || text.starts_with("//"))
        return std::nullopt;

    const std::string normalBase = lexicallyNormal(base);
    if (normalBase.empty())
        return std::nullopt;
    // For example, base "/srv/data" with "sub\f.ini" gives "/srv/data/sub/f.ini", while "..\x"
    // gives "/srv/x", which isInside refuses.
    std::string joined = text.front() == '/' ? text : withTrailingSlash(normalBase) + text;
    std::string result = lexicallyNormal(joined);
    if (result.empty() || !isInside(result, normalBase))
        return std::nullopt;
    return result;
}

std::string findPathIgnoringCase(const std::string &path)
{
    if (path.empty())
        return {};
    if (exists(path))
        return path;
    const bool absolute = path.front() == '/';
    const bool trailing = path.back() == '/';
    std::string current = absolute ? "/" : "";
    for (std::string_view part : splitParts(path)) {
        std::string candidate = current + std::string(part);
        // Parts that already exist as written are kept; the folder is searched only for a part
        // that does not.
        if (!exists(candidate)) {
            // For a relative path, the first part is searched in the working folder.
            DIR *dir = ::opendir(current.empty() ? "." : current.c_str());
            if (!dir)
                return {};
            std::string found;
            // readdir gives entries in no defined order, so when two names differ only in case,
            // which one matches is not fixed.
            while (dirent *e = ::readdir(dir)) {
                if (equalsIgnoringCase(e->d_name, part)) {
                    found = e->d_name;
                    break;
                }
            }
            ::closedir(dir);
            if (found.empty())
                return {};
            candidate = current + found;
        }
        current = candidate + "/";
    }
    // Every step appends "/". It is dropped at the end unless the input ended in one, and size > 1
    // keeps a bare "/".
    if (!trailing && current.size() > 1)
        current.pop_back();
    return current;
}

std::string userConfigDir()
{
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, and so is a relative HOME below.
    if (xdg && xdg[0] == '/')
        return withTrailingSlash(xdg) + "halvex/";
    const char *home = std::getenv("HOME");
    std::string homeDir = (home && home[0] == '/') ? home : "";
    if (homeDir.empty()) {
        if (const passwd *pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
            homeDir = pw->pw_dir;
    }
    if (homeDir.empty())
        homeDir = "/tmp";
    return withTrailingSlash(homeDir) + ".config/halvex/";
}

std::string tempDir()
{
    const char *tmp = std::getenv("TMPDIR");
    return withTrailingSlash((tmp && tmp[0] == '/') ? tmp : "/tmp");
}

std::string withTrailingSlash(std::string text)
{
    // An empty text stays empty rather than becoming "/".
    if (!text.empty() && text.back() != '/')
        text += '/';
    return text;
}

} // namespace halvex::platform::paths
