#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvex::platform {

// An INI file held in memory. Reading and writing keep the file's order, comments, blank lines
// and unknown lines as they were; only the lines written change. Section and key names compare
// without regard to ASCII case; the first of two equal sections or keys is the one read and
// written. Values are trimmed UTF-8 text in memory and are stored without escaping or quotes
// (a line break inside a written value becomes a blank, since it would end the line).
//
// Encoding: a file starting with the UTF-8 byte-order mark is UTF-8 and saved with the mark;
// one without the mark is UTF-8 when it is valid UTF-8 holding non-ASCII bytes, else GBK (the
// legacy form). Saving writes the encoding and line ending (CR LF or LF) the file was read with;
// a new file is GBK with CR LF unless setEncoding/setLineBreak say otherwise.
class IniFile
{
public:
    enum class Encoding
    {
        Gbk,
        Utf8,
        Utf8Bom
    };

    IniFile() = default;

    // Files larger than this are refused: no INI file of the system comes near it, and a file
    // of hundreds of megabytes would cost several times its size in memory.
    static constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;

    // Reads the file and remembers its path for save(). False (with an empty content and the
    // path still remembered) when the file is missing or unreadable, or larger than
    // kMaxFileBytes (tooLarge(), logged with the file and the limit).
    bool load(const std::string &path);
    bool tooLarge() const { return m_tooLarge; }
    // Parses bytes as if read from a file (the path stays as it was).
    void loadFromBytes(std::string_view bytes);
    // Writes the content to the remembered path: a temporary file in the same folder that
    // replaces the old one by rename, keeping the old file's permission bits. False on failure.
    bool save();
    // Like save(), to another path, which becomes the remembered one on success.
    bool saveAs(const std::string &path);
    // The file's bytes as save() would write them.
    std::string toBytes() const;

    std::string readString(std::string_view section, std::string_view key,
                           std::string_view defaultValue = {}) const;
    // Decimal or 0x-hexadecimal; defaultValue when missing or not a whole number.
    int64_t readInteger(std::string_view section, std::string_view key, int64_t defaultValue) const;
    void writeString(std::string_view section, std::string_view key, std::string_view value);
    void writeInteger(std::string_view section, std::string_view key, int64_t value);
    // Adds an empty section at the end unless one of that name exists.
    void addSection(std::string_view section);

    bool sectionExists(std::string_view section) const;
    bool valueExists(std::string_view section, std::string_view key) const;
    std::vector<std::string> sections() const;
    std::vector<std::string> keys(std::string_view section) const;
    // Removes the section with its keys and the lines under it (all sections of that name).
    void eraseSection(std::string_view section);
    void deleteKey(std::string_view section, std::string_view key);
    void clear();

    const std::string &path() const { return m_path; }
    void setPath(const std::string &path) { m_path = path; }
    Encoding encoding() const { return m_encoding; }
    void setEncoding(Encoding encoding) { m_encoding = encoding; }
    const std::string &lineBreak() const { return m_lineBreak; }
    void setLineBreak(std::string lineBreak) { m_lineBreak = std::move(lineBreak); }
    // True once anything was written or erased since the last load or save.
    bool modified() const { return m_modified; }

    // ASCII case-insensitive equality, as names compare here.
    static bool sameName(std::string_view a, std::string_view b);
    // The ASCII lower-case form of a name: two names are the same when their folded forms are.
    static std::string foldName(std::string_view name);

private:
    struct Line
    {
        std::string text; // the line as read (without its line break)
        bool entry = false;
        std::string key;                  // for entries: the trimmed name
        std::string value;                // for entries: the trimmed value
        std::optional<std::string> bytes; // a GBK line's bytes as read, while it is unchanged
    };
    struct Section
    {
        std::string name; // empty for the lines before the first section header
        bool header = false;
        std::vector<Line> lines;
    };

    Section *findSection(std::string_view name);
    const Section *findSection(std::string_view name) const;
    static Line *findEntry(Section &section, std::string_view key);
    static const Line *findEntry(const Section &section, std::string_view key);

    std::vector<Section> m_sections;
    std::string m_path;
    Encoding m_encoding = Encoding::Gbk;
    std::string m_lineBreak = "\r\n";
    bool m_modified = false;
    bool m_tooLarge = false;
};

// Loads the file at path afresh, runs change on it and saves it when change returns true, all
// under an exclusive flock of "<path>.lock", so writers in several processes lose nothing. A
// missing file starts empty with existed false (change may set its encoding). Temporary files
// "<name>.XXXXXX" that a save killed half way left behind are removed under the same lock (a save
// holds a lock of its temporary file while it runs). False when the lock cannot be had, the file
// is too large, change declines, or the save fails.
bool updateIniFile(const std::string &path, const std::function<bool(IniFile &ini, bool existed)> &change);

} // namespace halvex::platform
