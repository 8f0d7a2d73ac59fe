/*
 * Reads, edits and writes INI files while keeping each line's text, so lines no edit touched are
 * saved back as they were read. load reads the file under a size limit. loadFromBytes picks the
 * encoding and splits the lines into sections; the first section has no header and holds the lines
 * before the first header. Edits rewrite only the lines they touch. toBytes re-encodes the lines,
 * and save writes them to a temporary sibling file that is renamed over the target. updateIniFile
 * runs load, change and save while holding a sibling ".lock" file, after it sweeps away the
 * temporary files of killed saves.
 */
#include "platform/IniFile.h"

#include "platform/GbkCodec.h"
#include "platform/PlatformLog.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace halvex::platform {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Blanks are spaces and tabs, and carriage returns: a stray one at a line's end in a file of LF
// lines would otherwise stick to the value (and vanish once the line is written with LF).
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trim(std::string_view s)
{
    size_t b = 0;
    size_t e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// Strict UTF-8 check; also tells whether any byte was outside ASCII.
bool isUtf8(std::string_view s, bool *hasNonAscii)
{
    *hasNonAscii = false;
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        *hasNonAscii = true;
        size_t n;
        if (c >= 0xC2 && c <= 0xDF)
            n = 1;
        else if (c >= 0xE0 && c <= 0xEF)
            n = 2;
        else if (c >= 0xF0 && c <= 0xF4)
            n = 3;
        else
            return false;
        for (size_t k = 1; k <= n; ++k) {
            // A sequence cut short by the end of the text fails too.
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += n + 1;
    }
    return true;
}

// A CR or LF kept in a value would split it into new lines on save. Each one becomes one space, so
// "a\r\nb" becomes "a  b".
std::string flattenLineBreaks(std::string_view value)
{
    std::string out(value);
    for (char &c : out) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return out;
}

enum class ReadResult
{
    Read,
    Missing,
    TooLarge
};

// Reads at most limit bytes; a file with more (also one that grows while it is read, or no
// regular file at all) is refused before its content costs memory.
ReadResult readWholeFile(const std::string &path, std::string *bytes, size_t limit)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return ReadResult::Missing;
    struct stat st
    {
    };
    // Only a regular file is refused up front by its size. A pipe or a growing file is caught by
    // the check inside the loop.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > limit) {
        ::close(fd);
        return ReadResult::TooLarge;
    }
    bytes->clear();
    char buf[65536];
    ReadResult result = ReadResult::Read;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // A read error is reported like a missing file.
            result = ReadResult::Missing;
            break;
        }
        if (n == 0)
            break;
        if (bytes->size() + static_cast<size_t>(n) > limit) {
            result = ReadResult::TooLarge;
            break;
        }
        bytes->append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    if (result != ReadResult::Read)
        bytes->clear();
    return result;
}

// Writes a sibling temporary file and renames it over path, so a reader never sees half a file.
bool replaceFile(const std::string &path, const std::string &bytes)
{
    mode_t mode = 0666;
    bool keepMode = false;
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) == 0) {
        // An existing file's permission bits carry over to the file that replaces it.
        mode = st.st_mode & 07777;
        keepMode = true;
    }
    std::string tmp = path + ".XXXXXX";
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // Locked until the save ends, so the sweep of a later save tells a save under way from the
    // leftover of a killed one (whose lock went with its process).
    ::flock(fd, LOCK_EX);
    if (keepMode) {
        ::fchmod(fd, mode);
    } else {
        // umask can only be read by setting it, so it is restored at once. A new file gets 0666
        // minus the mask, as open with that mode would.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, mode & ~mask);
    }
    size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        done += static_cast<size_t>(w);
    }
    // fsync comes before rename, so the name never points at a file whose bytes are not yet on
    // disk.
    if (ok && ::fsync(fd) != 0)
        ok = false;
    if (::close(fd) != 0)
        ok = false;
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0)
        ok = false;
    // Until the rename, the target is untouched; on any failure only the temporary file is
    // removed.
    if (!ok)
        ::unlink(tmp.c_str());
    return ok;
}

// Holds "<path>.lock" exclusively for one load-change-save step; closing releases it.
class FileLock
{
public:
    explicit FileLock(const std::string &path)
    {
        // The lock sits on a separate file because replaceFile renames a new file over path, and a
        // lock held on the old file would not cover the new one. The lock file is never removed.
        m_fd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            return;
        // A lock attempt broken by a signal is retried. Any other error leaves held() false.
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(m_fd);
                m_fd = -1;
                return;
            }
        }
    }
    ~FileLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

bool isTempSuffix(std::string_view suffix)
{
    if (suffix.size() != 6)
        return false;
    for (char c : suffix) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum)
            return false;
    }
    return true;
}

// True when no process holds the temporary file's lock: the save that made it no longer runs.
bool isOrphanedTempFile(int dirFd, const char *name)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO, and O_NOFOLLOW makes it fail on a link.
    // Other failures keep the file.
    const int fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return errno == ELOOP; // a link under a temporary name is no save of ours either
    // The non-blocking lock succeeds only when no other descriptor holds it, and close releases it
    // again.
    const bool orphaned = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return orphaned;
}

// Removes the "<name>.XXXXXX" files of saves that never reached their rename, but not those of a
// save still running (a plain save() takes no lock of the file).
void sweepOrphanedTempFiles(const std::string &path)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    // For "dir/app.ini" the sweep looks in "dir/" for names such as "app.ini.a1B2c3": the prefix
    // plus six letters or digits, as mkostemp fills them in.
    const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".";
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent *e = ::readdir(dir)) {
        const std::string_view name(e->d_name);
        if (name.size() == prefix.size() + 6 && name.substr(0, prefix.size()) == prefix &&
            isTempSuffix(name.substr(prefix.size())) && isOrphanedTempFile(::dirfd(dir), e->d_name))
            ::unlinkat(::dirfd(dir), e->d_name, 0);
    }
    ::closedir(dir);
}

} // namespace

bool updateIniFile(const std::string &path, const std::function<bool(IniFile &ini, bool existed)> &change)
{
    FileLock lock(path);
    if (!lock.held()) {
        logMessage(LogLevel::Warning, "INI file cannot be locked: " + path);
        return false;
    }
    // The sweep runs under the lock, so a save made through updateIniFile cannot be mid-way here.
    sweepOrphanedTempFiles(path);
    IniFile ini;
    // existed is false for a missing or unreadable file. change may then fill in a fresh file,
    // which save() writes to the path that load recorded.
    const bool existed = ini.load(path);
    // A refused file is no missing one: writing a fresh file over it would lose its content.
    if (ini.tooLarge())
        return false;
    // When change returns false, nothing is written.
    if (!change(ini, existed))
        return false;
    if (!ini.save()) {
        logMessage(LogLevel::Warning, "INI file cannot be written: " + path);
        return false;
    }
    return true;
}

// ASCII-only folding: bytes above 0x7F stay as they are. Used as the set key that removes
// duplicates in sections() and keys().
std::string IniFile::foldName(std::string_view name)
{
    std::string out(name);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool IniFile::sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

void IniFile::clear()
{
    m_sections.clear();
    // No sections are left, not even the headerless first one; addSection puts it back.
    m_modified = true;
}

bool IniFile::load(const std::string &path)
{
    // The path is kept even when loading fails, so a later save() creates the file there.
    m_path = path;
    std::string bytes;
    const ReadResult read = readWholeFile(path, &bytes, kMaxFileBytes);
    m_tooLarge = read == ReadResult::TooLarge;
    if (read != ReadResult::Read) {
        if (m_tooLarge)
            logMessage(LogLevel::Warning, "INI file " + path + " is larger than the limit of " +
                                              std::to_string(kMaxFileBytes) + " bytes and is not read");
        m_sections.clear();
        m_modified = false;
        return false;
    }
    loadFromBytes(bytes);
    return true;
}

void IniFile::loadFromBytes(std::string_view bytes)
{
    m_sections.clear();
    m_modified = false;
    std::string_view source = bytes;
    bool nonAscii = false;
    // The BOM is stripped here and written back by toBytes.
    if (bytes.substr(0, kBom.size()) == kBom) {
        m_encoding = Encoding::Utf8Bom;
        source.remove_prefix(kBom.size());
    } else if (isUtf8(bytes, &nonAscii) && nonAscii) {
        m_encoding = Encoding::Utf8;
    } else {
        m_encoding = Encoding::Gbk;
    }
    // GBK never uses CR or LF inside a character, so lines are split on the bytes; a GBK line keeps
    // its bytes, so that one the decoder could not read (a broken byte) is written back unchanged.
    const bool gbk = m_encoding == Encoding::Gbk;

    // The first LF decides the break for every line that is written. "a=1\r\nb=2\n" saves all
    // lines with "\r\n". A file with no LF keeps the earlier m_lineBreak.
    const size_t firstLf = source.find('\n');
    if (firstLf != std::string_view::npos)
        m_lineBreak = (firstLf > 0 && source[firstLf - 1] == '\r') ? "\r\n" : "\n";

    // Lines before the first header go in this section. Its header is false, so findSection never
    // returns it.
    m_sections.push_back(Section{});
    size_t pos = 0;
    while (pos < source.size()) {
        size_t end = source.find('\n', pos);
        if (end == std::string_view::npos)
            end = source.size();
        std::string_view rawBytes = source.substr(pos, end - pos);
        // A final LF adds no empty last line. toBytes ends every line with a break, so a file
        // without a final break gains one on save.
        pos = end + 1;
        if (!rawBytes.empty() && rawBytes.back() == '\r')
            rawBytes.remove_suffix(1);
        const std::string decoded = gbk ? gbkToUtf8(rawBytes) : std::string(rawBytes);
        const std::string_view raw = decoded;

        Line line{decoded, false, {}, {}, {}};
        if (gbk)
            line.bytes = std::string(rawBytes);
        const std::string_view t = trim(raw);
        if (!t.empty() && t.front() == '[') {
            const size_t close = t.find(']');
            if (close != std::string_view::npos) {
                Section s;
                // The name is the trimmed text between '[' and the first ']'; "[ Main ] ;x" gives
                // "Main". The rest of the line stays in the line's text.
                s.name = std::string(trim(t.substr(1, close - 1)));
                s.header = true;
                s.lines.push_back(std::move(line));
                m_sections.push_back(std::move(s));
                continue;
            }
        }
        const size_t eq = t.find('=');
        // Key and value split at the first '=', so "a=b=c" gives key "a" and value "b=c". Lines
        // starting with ';' or '#', and lines without '=', are kept only as text.
        if (!t.empty() && t.front() != ';' && t.front() != '#' && eq != std::string_view::npos) {
            line.entry = true;
            line.key = std::string(trim(t.substr(0, eq)));
            line.value = std::string(trim(t.substr(eq + 1)));
        }
        m_sections.back().lines.push_back(std::move(line));
    }
}

std::string IniFile::toBytes() const
{
    const bool gbk = m_encoding == Encoding::Gbk;
    std::string out = m_encoding == Encoding::Utf8Bom ? std::string(kBom) : std::string();
    for (const Section &s : m_sections) {
        for (const Line &l : s.lines) {
            // A GBK line that no edit touched is written from its saved bytes. An edited one is
            // re-encoded, with "?" for each character GBK cannot hold.
            if (!gbk)
                out += l.text;
            else if (l.bytes)
                out += *l.bytes;
            else
                out += utf8ToGbk(l.text);
            out += m_lineBreak;
        }
    }
    return out;
}

bool IniFile::save()
{
    if (m_path.empty())
        return false;
    // On failure m_modified stays as it was, and so does the file on disk.
    if (!replaceFile(m_path, toBytes()))
        return false;
    m_modified = false;
    return true;
}

bool IniFile::saveAs(const std::string &path)
{
    if (path.empty() || !replaceFile(path, toBytes()))
        return false;
    // The object moves to the new path only once the write there has worked.
    m_path = path;
    m_modified = false;
    return true;
}

IniFile::Section *IniFile::findSection(std::string_view name)
{
    for (Section &s : m_sections) {
        // Only the first match is used. Later sections with the same name are still saved, but
        // reads and writes never reach them.
        if (s.header && sameName(s.name, name))
            return &s;
    }
    return nullptr;
}

const IniFile::Section *IniFile::findSection(std::string_view name) const
{
    return const_cast<IniFile *>(this)->findSection(name);
}

IniFile::Line *IniFile::findEntry(Section &section, std::string_view key)
{
    for (Line &l : section.lines) {
        if (l.entry && sameName(l.key, key))
            return &l;
    }
    return nullptr;
}

const IniFile::Line *IniFile::findEntry(const Section &section, std::string_view key)
{
    return findEntry(const_cast<Section &>(section), key);
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const
{
    if (const Section *s = findSection(section)) {
        if (const Line *l = findEntry(*s, key))
            return l->value;
    }
    return std::string(defaultValue);
}

int64_t IniFile::readInteger(std::string_view section, std::string_view key, int64_t defaultValue) const
{
    const std::string text = readString(section, key);
    std::string_view v = text;
    bool negative = false;
    if (!v.empty() && (v.front() == '-' || v.front() == '+')) {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    int base = 10;
    // The sign comes before the prefix, so "-0x1F" reads as -31. "0x" alone is too short to count
    // as a prefix: "0" parses and the leftover "x" gives the default.
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        base = 16;
        v.remove_prefix(2);
    }
    int64_t result = 0;
    auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), result, base);
    // Empty text, stray characters or a value out of int64's range all give defaultValue.
    if (v.empty() || ec != std::errc() || ptr != v.data() + v.size())
        return defaultValue;
    return negative ? -result : result;
}

void IniFile::addSection(std::string_view section)
{
    if (findSection(section))
        return;
    m_modified = true;
    // After clear(), this restores the headerless first section, so the new header is not the
    // first section.
    if (m_sections.empty())
        m_sections.push_back(Section{});
    Section added;
    added.name = std::string(trim(section));
    added.header = true;
    // The new section and its header line go at the end of the file.
    added.lines.push_back(Line{"[" + added.name + "]", false, {}, {}, {}});
    m_sections.push_back(std::move(added));
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value)
{
    m_modified = true;
    // The value is trimmed and its line breaks flattened, so the saved line reads back as the same
    // value.
    const std::string v = flattenLineBreaks(trim(value));
    addSection(section);
    Section *s = findSection(section);
    if (Line *l = findEntry(*s, key)) {
        // The line is rebuilt as "key=value" from its stored key, so the spacing and any text
        // after the value are lost. Dropping the GBK bytes makes toBytes re-encode the new text.
        l->value = v;
        l->text = l->key + "=" + v;
        l->bytes.reset();
        return;
    }
    // A new key goes after the section's last non-blank line, so that a blank line that
    // separates it from the next section stays where it was.
    size_t at = s->lines.size();
    // at > 1 keeps the header line at index 0 in front. For "[A]", "x=1", "", "" the new key goes
    // at index 2, right after "x=1".
    while (at > 1 && trim(s->lines[at - 1].text).empty())
        --at;
    Line line{std::string(trim(key)) + "=" + v, true, std::string(trim(key)), v, {}};
    s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

void IniFile::writeInteger(std::string_view section, std::string_view key, int64_t value)
{
    writeString(section, key, std::to_string(value));
}

bool IniFile::sectionExists(std::string_view section) const
{
    return findSection(section) != nullptr;
}

bool IniFile::valueExists(std::string_view section, std::string_view key) const
{
    const Section *s = findSection(section);
    return s && findEntry(*s, key);
}

std::vector<std::string> IniFile::sections() const
{
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    for (const Section &s : m_sections) {
        // Names appear in file order, each once, spelled as in their first section.
        if (s.header && seen.insert(foldName(s.name)).second)
            names.push_back(s.name);
    }
    return names;
}

std::vector<std::string> IniFile::keys(std::string_view section) const
{
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    if (const Section *s = findSection(section)) {
        for (const Line &l : s->lines) {
            if (l.entry && seen.insert(foldName(l.key)).second)
                names.push_back(l.key);
        }
    }
    return names;
}

void IniFile::eraseSection(std::string_view section)
{
    // Every section with a matching name goes, with all its lines and comments. The object is
    // marked modified even when none matched.
    std::erase_if(m_sections, [&](const Section &s) { return s.header && sameName(s.name, section); });
    m_modified = true;
}

void IniFile::deleteKey(std::string_view section, std::string_view key)
{
    if (Section *s = findSection(section)) {
        // Only the first matching section is searched, and every matching key in it is removed.
        std::erase_if(s->lines, [&](const Line &l) { return l.entry && sameName(l.key, key); });
        m_modified = true;
    }
}

} // namespace halvex::platform
