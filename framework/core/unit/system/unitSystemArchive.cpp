/*
 * Compresses, expands and Base64-codes byte strings, extracts zip, cab and rar archives, and
 * writes zip archives for the unit system. Deflate and inflate run on per-thread zlib states that
 * are reused between calls, in either zlib-wrapped or raw form. Inflation stops at a byte cap, and
 * extraction goes to the platform archive layer under a second cap; both caps are process-wide
 * atomics. Zip writing rebuilds the whole archive through QSaveFile, copying entries it keeps and
 * appending the new files. zlib and archive failures surface as EZDecompressionError or
 * EHalvexError, except in the AddTo functions, which log the failure and return false.
 */
#include "framework/core/unit/system/unitSystem.h"

#include "framework/core/unit/system/unitBytes.h"
#include "platform/ArchiveExtract.h"
#include "platform/ArchiveLibrary.h"
#include "platform/Base64.h"
#include "platform/PlatformLog.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <atomic>
#include <limits>
#include <set>
#include <zlib.h>

namespace {

using halvex::bytes::view;

// Default cap on inflated output, read anew by each inflate call that takes no explicit limit; it
// is atomic so SetZipExpandLimit may run on any thread.
std::atomic<qint64> g_zipExpandLimit{256LL * 1024 * 1024};
// The system's own packages (updates, modules, plugins) stay well below this; a caller that
// expects more passes its own limit.
std::atomic<qint64> g_archiveExtractLimit{256LL * 1024 * 1024};

constexpr int kZlibBlock = 16384;

[[noreturn]] void zlibFailed(int code)
{
    // zError turns the zlib status code into its library message, which becomes the exception
    // text.
    throw EZDecompressionError(QString::fromLatin1(zError(code)));
}

// One deflate state per thread and form, reset between calls: setting one up costs a quarter
// of a megabyte of fresh memory, which dominated small requests.
class Deflater
{
public:
    // Window bits pick the form and memLevel 8 is zlib's usual value; an init failure only clears
    // m_ready, so the error appears on the first run instead of at construction.
    explicit Deflater(int windowBits)
    {
        m_ready =
            deflateInit2(&m_z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Deflater()
    {
        if (m_ready)
            deflateEnd(&m_z);
    }
    Deflater(const Deflater &) = delete;
    Deflater &operator=(const Deflater &) = delete;

    // Compresses the whole input in one deflate call, so the output buffer must already hold the
    // worst case.
    QByteArray run(const QByteArray &in)
    {
        if (!m_ready || deflateReset(&m_z) != Z_OK)
            throw EHalvexError(QStringLiteral("stream error"));
        // deflateBound gives the largest possible output for this input size, which is why a
        // single Z_FINISH call must end with Z_STREAM_END; any other code is treated as failure.
        QByteArray out(qsizetype(deflateBound(&m_z, uLong(in.size()))), Qt::Uninitialized);
        m_z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
        m_z.avail_in = uInt(in.size());
        m_z.next_out = reinterpret_cast<Bytef *>(out.data());
        m_z.avail_out = uInt(out.size());
        const int rc = deflate(&m_z, Z_FINISH);
        if (rc != Z_STREAM_END)
            throw EHalvexError(QString::fromLatin1(zError(rc)));
        // deflateReset cleared total_out, so it now counts only this call's output.
        out.truncate(qsizetype(m_z.total_out));
        return out;
    }

private:
    z_stream m_z{};
    bool m_ready = false;
};

// windowBits 15: zlib stream; -15: raw deflate.
QByteArray deflateBytes(const QByteArray &in, int windowBits)
{
    // Each thread builds its own two states on first use, so calls on different threads never
    // share a z_stream and need no locking.
    thread_local Deflater zlibForm(MAX_WBITS);
    thread_local Deflater rawForm(-MAX_WBITS);
    return (windowBits < 0 ? rawForm : zlibForm).run(in);
}

// One inflate state per thread and form, reset between calls, like the deflate states. The output
// is written straight into the result, which grows geometrically but never past the cap plus one
// byte, so a stream that expands without end costs at most the cap in memory before it fails.
class Inflater
{
public:
    explicit Inflater(int windowBits) { m_ready = inflateInit2(&m_z, windowBits) == Z_OK; }
    ~Inflater()
    {
        if (m_ready)
            inflateEnd(&m_z);
    }
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;

    // Inflates the whole input, growing the result as needed; it raises EZDecompressionError on
    // damaged, truncated or over-cap data and returns exactly the written bytes otherwise.
    QByteArray run(const QByteArray &in, qint64 limit)
    {
        if (!m_ready || inflateReset(&m_z) != Z_OK)
            zlibFailed(Z_STREAM_ERROR);
        m_z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
        m_z.avail_in = uInt(in.size());
        // One byte over the cap tells an over-long stream from one that ends exactly at it.
        const qint64 ceiling = limit < std::numeric_limits<qint64>::max() ? limit + 1 : limit;
        QByteArray out;
        qint64 written = 0;
        int rc = Z_OK;
        while (rc != Z_STREAM_END) {
            // The buffer grows only once it is full; a full buffer already at the ceiling ends the
            // loop, and the check below then reports the overrun.
            if (written == out.size()) {
                if (written >= ceiling)
                    break;
                // The first step is four times the input plus 64, after which the size doubles.
                // With 100 input bytes and a limit of 1000, the sizes are 464, 928, then 1001 (the
                // ceiling).
                const qint64 grown = std::min(ceiling, std::max<qint64>(4 * in.size() + 64, 2 * written));
                out.reserve(qsizetype(grown));
                out.resize(qsizetype(grown));
            }
            // avail_out is a uInt, so a single pass offers at most that many bytes even when the
            // buffer is larger.
            const qint64 room = std::min<qint64>(out.size() - written, std::numeric_limits<uInt>::max());
            m_z.next_out = reinterpret_cast<Bytef *>(out.data() + written);
            m_z.avail_out = uInt(room);
            rc = inflate(&m_z, Z_NO_FLUSH);
            const qint64 produced = room - m_z.avail_out;
            written += produced;
            // Z_BUF_ERROR is accepted only when output was produced; Z_NEED_DICT is reported as a
            // data error because no dictionary is ever supplied.
            if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && produced > 0))
                zlibFailed(rc == Z_NEED_DICT ? Z_DATA_ERROR : rc);
            // No progress with the input used up and no stream end means the data stops early.
            if (rc == Z_OK && produced == 0 && m_z.avail_in == 0)
                zlibFailed(Z_BUF_ERROR); // stream ends early
        }
        // Only a stream that wrote past the limit fails here, so a stream ending exactly at the
        // limit passes.
        if (written > limit)
            throw EZDecompressionError(QStringLiteral("解压后的数据超过大小上限（%1字节）").arg(limit));
        out.truncate(qsizetype(written));
        return out;
    }

private:
    z_stream m_z{};
    bool m_ready = false;
};

// Expands a whole stream (windowBits as deflateBytes); a truncated, damaged or over-long stream raises.
QByteArray inflateBytes(const QByteArray &in, int windowBits, qint64 limit)
{
    thread_local Inflater zlibForm(MAX_WBITS);
    thread_local Inflater rawForm(-MAX_WBITS);
    return (windowBits < 0 ? rawForm : zlibForm).run(in, limit);
}

// Uses the process-wide ZipExpandLimit as read at the time of the call.
QByteArray inflateBytes(const QByteArray &in, int windowBits)
{
    return inflateBytes(in, windowBits, ZipExpandLimit());
}

// With fromStart false the read begins at the device's current position.
QByteArray readFrom(QIODevice &device, bool fromStart)
{
    if (fromStart)
        device.seek(0);
    return device.readAll();
}

namespace archives = halvex::platform::archives;

// The library's entry points; a library that does not open is the system's exception.
const archives::ArchiveApi &lib()
{
    try {
        return archives::archiveApi();
    } catch (const archives::ArchiveError &e) {
        throw EHalvexError(QString::fromUtf8(e.what()));
    }
}

// The deleters reach the library through lib(), so freeing also depends on the library being
// loadable.
struct WriteArchiveFree
{
    void operator()(archive *a) const { lib().archive_write_free(a); }
};
struct EntryFree
{
    void operator()(archive_entry *e) const { lib().archive_entry_free(e); }
};
using WriteArchive = std::unique_ptr<archive, WriteArchiveFree>;

// QFile::encodeName yields the local 8-bit file name that the platform layer takes.
std::string nativeName(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

// The ArchiveError raised by the platform layer is rethrown as EHalvexError with the same message.
[[noreturn]] void archiveFailed(archive *a, const QString &file)
{
    try {
        archives::archiveFailed(a, nativeName(file));
    } catch (const archives::ArchiveError &e) {
        throw EHalvexError(QString::fromUtf8(e.what()));
    }
}

archives::ReadArchive openForReading(const QString &file, archives::Format format, const QByteArray &password)
{
    try {
        return archives::openArchiveForReading(nativeName(file), format, password.toStdString());
    } catch (const archives::ArchiveError &e) {
        throw EHalvexError(QString::fromUtf8(e.what()));
    }
}

QString entryName(archive_entry *e)
{
    return QString::fromStdString(archives::archiveEntryName(e));
}

// The confined extraction of the platform layer, its refusals as the system's exception.
void extractAll(const QString &archiveFile, const QString &destDir, archives::Format format,
                const QByteArray &password, bool keepFolders, qint64 limit)
{
    try {
        // A limit of zero or below falls back to the process-wide ArchiveExtractLimit.
        archives::extractArchive(nativeName(archiveFile), nativeName(destDir), format, password.toStdString(),
                                 keepFolders, limit > 0 ? limit : ArchiveExtractLimit());
    } catch (const archives::ArchiveError &e) {
        throw EHalvexError(QString::fromUtf8(e.what()));
    }
}

struct PendingFile
{
    QString path; // on disk
    QString name; // stored name
};

// The files a mask names: a file, a folder (all files below it) or "folder/pattern".
QList<PendingFile> filesOfMask(const QString &mask)
{
    QList<PendingFile> found;
    const QFileInfo info(mask);
    QString folder;
    QString pattern = QStringLiteral("*");
    // An existing file yields itself under its bare file name.
    if (info.isFile()) {
        found.append({info.absoluteFilePath(), info.fileName()});
        return found;
    }
    if (info.isDir()) {
        folder = info.absoluteFilePath();
    } else {
        folder = info.absolutePath();
        pattern = info.fileName();
    }
    // The search recurses into subfolders and includes hidden and system files but skips symlinks.
    // Each file is stored under its bare name, so folder structure is dropped and same-named files
    // in different subfolders get the same stored name.
    QDirIterator it(folder, {pattern}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        found.append({it.filePath(), it.fileName()});
    }
    return found;
}

// Writes one regular-file entry with permissions 0644 and the given mtime. The data goes in a
// single write, and anything short of the full size counts as failure.
void writeEntry(archive *w, const QString &name, const QByteArray &data, time_t mtime, const QString &zipFile)
{
    std::unique_ptr<archive_entry, EntryFree> e(lib().archive_entry_new());
    lib().archive_entry_set_pathname_utf8(e.get(), name.toUtf8().constData());
    lib().archive_entry_set_filetype(e.get(), AE_IFREG);
    lib().archive_entry_set_perm(e.get(), 0644);
    lib().archive_entry_set_size(e.get(), data.size());
    lib().archive_entry_set_mtime(e.get(), mtime, 0);
    if (lib().archive_write_header(w, e.get()) != ARCHIVE_OK ||
        lib().archive_write_data(w, data.constData(), size_t(data.size())) != la_ssize_t(data.size()))
        archiveFailed(w, zipFile);
}

// Writes a new ZipFile holding the entries it had (but those replaced by name) and the files.
void saveZip(const QString &zipFile, const QList<PendingFile> &files, const QByteArray &password)
{
    // Names of files being added; an existing entry with one of these names is dropped, not
    // copied.
    std::set<QString> replaced;
    for (const PendingFile &f : files)
        replaced.insert(f.name);

    // QSaveFile writes to a separate temporary file until commit, which lets the existing archive
    // at zipFile be read below while the new one is written.
    QSaveFile out(zipFile);
    if (!out.open(QIODevice::WriteOnly))
        throw EHalvexError(QStringLiteral("Cannot create file \"%1\". %2").arg(zipFile, out.errorString()));
    WriteArchive w(lib().archive_write_new());
    lib().archive_write_set_format_zip(w.get());
    // An empty password writes an unencrypted zip. Otherwise traditional zip encryption is used,
    // and the same password is also used to read the existing entries.
    if (!password.isEmpty()) {
        if (lib().archive_write_set_options(w.get(), "zip:encryption=traditional") != ARCHIVE_OK ||
            lib().archive_write_set_passphrase(w.get(), password.constData()) != ARCHIVE_OK)
            archiveFailed(w.get(), zipFile);
    }
    if (lib().archive_write_open_fd(w.get(), out.handle()) != ARCHIVE_OK)
        archiveFailed(w.get(), zipFile);

    // Existing entries are copied first, keeping their mtime. Only regular files are carried over,
    // so folder and other entries are lost.
    if (QFileInfo(zipFile).isFile()) {
        archives::ReadArchive a = openForReading(zipFile, archives::Format::Zip, password);
        archive_entry *entry = nullptr;
        int rc;
        while ((rc = lib().archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK) {
            const QString name = entryName(entry);
            if (lib().archive_entry_filetype(entry) != AE_IFREG || replaced.count(name))
                continue;
            QByteArray data;
            const void *buffer = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            int drc;
            // Each kept entry is read fully into memory before it is written out again.
            while ((drc = lib().archive_read_data_block(a.get(), &buffer, &size, &offset)) == ARCHIVE_OK)
                data.append(static_cast<const char *>(buffer), qsizetype(size));
            if (drc != ARCHIVE_EOF)
                archiveFailed(a.get(), zipFile);
            writeEntry(w.get(), name, data, lib().archive_entry_mtime(entry), zipFile);
        }
        if (rc != ARCHIVE_EOF)
            archiveFailed(a.get(), zipFile);
    }
    // New files follow the copied entries, each read whole and stamped with its file's
    // modification time.
    for (const PendingFile &f : files) {
        QFile in(f.path);
        if (!in.open(QIODevice::ReadOnly))
            throw EHalvexError(QStringLiteral("Cannot open file \"%1\". %2").arg(f.path, in.errorString()));
        writeEntry(w.get(), f.name, in.readAll(), QFileInfo(f.path).lastModified().toSecsSinceEpoch(),
                   zipFile);
    }
    if (lib().archive_write_close(w.get()) != ARCHIVE_OK)
        archiveFailed(w.get(), zipFile);
    // The target is replaced only here; any earlier throw discards the temporary file and leaves
    // the old archive untouched.
    if (!out.commit())
        throw EHalvexError(QStringLiteral("Cannot write file \"%1\". %2").arg(zipFile, out.errorString()));
}

void logZipFailure(const QString &zipFile, const std::exception &e)
{
    halvex::platform::logMessage(halvex::platform::LogLevel::Error,
                                 "zip " + zipFile.toStdString() + ": " + e.what());
}

} // namespace

qint64 ZipExpandLimit()
{
    return g_zipExpandLimit.load();
}

void SetZipExpandLimit(qint64 bytes)
{
    g_zipExpandLimit = bytes;
}

qint64 ArchiveExtractLimit()
{
    return g_archiveExtractLimit.load();
}

void SetArchiveExtractLimit(qint64 bytes)
{
    g_archiveExtractLimit = bytes;
}

// Empty input gives empty output in both directions. Compressing yields a zlib-wrapped stream,
// optionally Base64-encoded. Expanding optionally decodes Base64 first and is capped by
// ZipExpandLimit.
QByteArray Zip(const QByteArray &Text, bool Compress, bool UseBase64)
{
    if (Text.isEmpty())
        return {};
    if (Compress) {
        const QByteArray packed = deflateBytes(Text, MAX_WBITS);
        return UseBase64 ? OSBase64Encode(packed) : packed;
    }
    return inflateBytes(UseBase64 ? OSBase64Decode(Text) : Text, MAX_WBITS);
}

// Reads from the stream's current position. With Compress false the bytes are not inflated; they
// are returned as read, Base64-encoded if asked.
QByteArray Zip(QIODevice &Stream, bool Compress, bool UseBase64)
{
    QByteArray bytes = readFrom(Stream, false);
    if (Compress)
        bytes = deflateBytes(bytes, MAX_WBITS);
    return UseBase64 ? OSBase64Encode(bytes) : bytes;
}

// Null devices make this a no-op. Input is rewound only when compressing; expansion reads from the
// current position and raises on bad data.
void Zip(QIODevice *Input, QIODevice *Output, bool Compress)
{
    if (!Input || !Output)
        return;
    const QByteArray in = readFrom(*Input, Compress);
    Output->write(Compress ? deflateBytes(in, MAX_WBITS) : inflateBytes(in, MAX_WBITS));
}

// Like the expanding form of Zip, but with a caller-chosen cap.
QByteArray UnzipWithinLimit(const QByteArray &Text, bool UseBase64, qint64 Limit)
{
    if (Text.isEmpty())
        return {};
    return inflateBytes(UseBase64 ? OSBase64Decode(Text) : Text, MAX_WBITS, Limit);
}

// Uses raw deflate with no zlib header and no empty-input shortcut.
QByteArray OSZipString(const QByteArray &Text, bool UseBase64)
{
    const QByteArray packed = deflateBytes(Text, -MAX_WBITS);
    return UseBase64 ? OSBase64Encode(packed) : packed;
}

QByteArray OSUnZipString(const QByteArray &Text, bool UseBase64)
{
    return inflateBytes(UseBase64 ? OSBase64Decode(Text) : Text, -MAX_WBITS);
}

QByteArray OSStreamToString(QIODevice &Stream, bool UseBase64)
{
    const QByteArray bytes = readFrom(Stream, true);
    return UseBase64 ? OSBase64Encode(bytes) : bytes;
}

// The caller owns the returned buffer. It is opened for reading and writing at position zero over
// a copy of Text.
std::unique_ptr<QIODevice> OSStringToStream(const QByteArray &Text)
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(Text);
    buffer->open(QIODevice::ReadWrite);
    return buffer;
}

std::unique_ptr<QIODevice> OSByteArrayToStream(const QByteArray &Bytes)
{
    return OSStringToStream(Bytes);
}

QByteArray OSByteArrayToString(const QByteArray &Bytes)
{
    return Bytes;
}

QByteArray OSStreamToByteArray(QIODevice &Stream)
{
    return readFrom(Stream, true);
}

QByteArray OSStringToByteArray(const QByteArray &Text)
{
    return Text;
}

// Stores a UTF-8 byte-order mark followed by the MIME Base64 of the text's UTF-8 bytes. QSaveFile
// replaces the target only on commit.
void SaveUTF8EncodeFile(const QString &Text, const QString &FileName)
{
    QSaveFile file(FileName);
    const std::string body = halvex::platform::base64EncodeMime(Text.toUtf8().toStdString());
    if (!file.open(QIODevice::WriteOnly))
        throw EHalvexError(QStringLiteral("Cannot create file \"%1\". %2").arg(FileName, file.errorString()));
    file.write("\xEF\xBB\xBF");
    file.write(body.data(), qint64(body.size()));
    if (!file.commit())
        throw EHalvexError(QStringLiteral("Cannot write file \"%1\". %2").arg(FileName, file.errorString()));
}

QString LoadUTF8EncodeFile(const QString &FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EHalvexError(QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, file.errorString()));
    QByteArray bytes = file.readAll();
    // The mark's bytes are not Base64 and would shift the decoding.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    return QString::fromUtf8(QByteArray::fromStdString(halvex::platform::base64DecodeMime(view(bytes))));
}

// Either returns true or throws; with keepFolders false, the platform layer decides how entry
// folders are treated.
bool UnZipfile(const QString &ZipFile, const QString &DestDir, const QByteArray &Password, qint64 MaxBytes)
{
    extractAll(ZipFile, DestDir, archives::Format::Zip, Password, false, MaxBytes);
    return true;
}

bool UnCompressByZip(const QString &ZipFile, const QString &DestDir, qint64 MaxBytes)
{
    extractAll(ZipFile, DestDir, archives::Format::Zip, {}, true, MaxBytes);
    return true;
}

bool UnCabfile(const QString &CabFile, const QString &DestDir, qint64 MaxBytes)
{
    extractAll(CabFile, DestDir, archives::Format::Cab, {}, false, MaxBytes);
    return true;
}

bool UnCompressByRAR(const QString &RarFile, const QString &DestDir, qint64 MaxBytes)
{
    extractAll(RarFile, DestDir, archives::Format::Rar, {}, true, MaxBytes);
    return true;
}

// The mask is expanded by filesOfMask. Any failure is logged under the zip's name and turned into
// false.
bool AddToZipFile(const QString &Files, const QString &ZipFile, const QByteArray &Password)
{
    try {
        saveZip(ZipFile, filesOfMask(Files), Password);
        return true;
    } catch (const std::exception &e) {
        logZipFailure(ZipFile, e);
        return false;
    }
}

bool AddListToZipFile(const QStringList &Files, const QString &ZipFile, const QByteArray &Password,
                      bool DeleteSources)
{
    if (Files.isEmpty())
        return false;
    try {
        QList<PendingFile> pending;
        // Only entries naming an existing file are added; folders and patterns in the list are
        // ignored here.
        for (const QString &f : Files)
            if (QFileInfo(f).isFile())
                pending.append(filesOfMask(f));
        saveZip(ZipFile, pending, Password);
        // Sources are removed only after the archive was committed, since a throw from saveZip
        // skips this step.
        if (DeleteSources)
            for (const QString &f : Files)
                if (QFileInfo::exists(f))
                    QFile::remove(f);
        return true;
    } catch (const std::exception &e) {
        logZipFailure(ZipFile, e);
        return false;
    }
}
