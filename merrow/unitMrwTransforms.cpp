/*
 * Implements the transforms beneath the sealed format: raw RSA on OpenSSL numbers kept behind the
 * Numbers struct, DES in ECB through the platform cipher, zipping of one file with libarchive's
 * writer, and unzipping. setKey must succeed before encode or decode can give anything but false.
 * zipOneFile streams the file from one descriptor into a single entry. unzipAll first walks the
 * member names itself, refusing ".." parts and empty archives, and only then hands the whole
 * extraction to the platform's confined extractor with kUnzipLimit as its size cap.
 */
#include "merrow/unitMrwTransforms.h"

#include "platform/ArchiveExtract.h"
#include "platform/ArchiveLibrary.h"
#include "platform/Des.h"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <openssl/bn.h>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace halvex::merrow {

namespace {

// The largest content a sealed file can hold (its lengths are 32-bit), so no more is unzipped.
constexpr std::int64_t kUnzipLimit = 0xFFFFFFFFLL;

// BN_clear_free wipes a number's bytes before freeing it, so key material does not linger in freed
// memory.
struct BnFree
{
    void operator()(BIGNUM *n) const { BN_clear_free(n); }
};
struct BnCtxFree
{
    void operator()(BN_CTX *c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// Reads the bytes as an unsigned big-endian number, so "\x01\x00" becomes 256; a null result marks
// an allocation failure.
Bn toNumber(std::string_view bytes)
{
    return Bn(BN_bin2bn(reinterpret_cast<const unsigned char *>(bytes.data()), int(bytes.size()), nullptr));
}

struct WriteArchiveFree
{
    void operator()(archive *a) const { archive_write_free(a); }
};
struct EntryFree
{
    void operator()(archive_entry *e) const { archive_entry_free(e); }
};

// The destructor skips negative descriptors, so open's result can be wrapped before it is checked.
class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Falls back to "zip error" when libarchive has no error text.
[[noreturn]] void zipFailed(archive *a, const std::string &zipName)
{
    const char *text = archive_error_string(a);
    throw std::runtime_error(zipName + ": " + (text ? text : "zip error"));
}

} // namespace

struct RsaTransform::Numbers
{
    Bn modulus;
    Bn exponent;
};

// m_numbers is always allocated, so transform can test the modulus without first testing
// m_numbers.
RsaTransform::RsaTransform() : m_numbers(std::make_unique<Numbers>()) {}

RsaTransform::~RsaTransform() = default;

// Both numbers are parsed and checked before either member changes, so a refused key leaves the
// previous key in place.
bool RsaTransform::setKey(std::string_view modulus, std::string_view exponent)
{
    Bn n = toNumber(modulus);
    Bn e = toNumber(exponent);
    if (!n || !e || !BN_is_odd(n.get()) || BN_num_bits(n.get()) <= 64 || BN_is_zero(e.get()))
        return false;
    // The opening side's exponent is the private one.
    BN_set_flags(e.get(), BN_FLG_CONSTTIME);
    m_numbers->modulus = std::move(n);
    m_numbers->exponent = std::move(e);
    // The block length counts every given byte, leading zero bytes included: a 33-byte modulus
    // gives 33-byte blocks.
    m_blockBytes = modulus.size();
    return true;
}

bool RsaTransform::encode(std::string_view input, std::string &output) const
{
    return transform(input, output, true);
}

bool RsaTransform::decode(std::string_view input, std::string &output) const
{
    return transform(input, output, false);
}

// Without a key the modulus is null and every call is refused. The input, read as a number, must
// be below the modulus: a block-length input of all 0xFF bytes is refused.
bool RsaTransform::transform(std::string_view input, std::string &output, bool padded) const
{
    if (!m_numbers->modulus || input.empty() || input.size() > m_blockBytes)
        return false;
    const Bn m = toNumber(input);
    const Bn result(BN_new());
    const std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_new());
    if (!m || !result || !ctx || BN_cmp(m.get(), m_numbers->modulus.get()) >= 0 ||
        !BN_mod_exp(result.get(), m.get(), m_numbers->exponent.get(), m_numbers->modulus.get(), ctx.get()))
        return false;
    // Padded output is always m_blockBytes long and fits because the result is below the modulus.
    // Unpadded output has no leading zeros, so a result of 256 gives two bytes and a result of
    // zero gives an empty string with true.
    output.assign(padded ? m_blockBytes : std::size_t(BN_num_bytes(result.get())), '\0');
    return BN_bn2binpad(result.get(), reinterpret_cast<unsigned char *>(output.data()), int(output.size())) >=
           0;
}

// Builds a fresh cipher from the key text on each call and works in place; blocks counts 8-byte
// blocks, so data must hold blocks * 8 bytes.
void desEncodeBlocks(std::string_view keyText, std::uint8_t *data, std::size_t blocks)
{
    platform::DesCipher(keyText).encryptEcb(data, data, blocks);
}

void desDecodeBlocks(std::string_view keyText, std::uint8_t *data, std::size_t blocks)
{
    platform::DesCipher(keyText).decryptEcb(data, data, blocks);
}

// Returns 1 or raises; the zip writer and entry are freed on every path.
int zipOneFile(const std::string &source, const std::string &zipName)
{
    // One descriptor gives the size and the bytes of the same file, as the sealed file's steps read.
    const Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st
    {
    };
    // A failed open and a failed fstat both report "Cannot open", with errno from whichever call
    // failed.
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0)
        throw std::runtime_error("Cannot open file \"" + source + "\". " + std::strerror(errno));
    const std::unique_ptr<archive, WriteArchiveFree> w(archive_write_new());
    archive_write_set_format_zip(w.get());
    if (archive_write_open_filename(w.get(), zipName.c_str()) != ARCHIVE_OK)
        zipFailed(w.get(), zipName);
    const std::unique_ptr<archive_entry, EntryFree> e(archive_entry_new());
    // Only the file's last path component is stored, so the zip holds no folders.
    archive_entry_set_pathname_utf8(e.get(), std::filesystem::path(source).filename().string().c_str());
    archive_entry_set_filetype(e.get(), AE_IFREG);
    archive_entry_set_perm(e.get(), 0644);
    // The entry's size is the one fstat gave before any byte was read.
    archive_entry_set_size(e.get(), st.st_size);
    archive_entry_set_mtime(e.get(), st.st_mtime, 0);
    if (archive_write_header(w.get(), e.get()) != ARCHIVE_OK)
        zipFailed(w.get(), zipName);
    std::string buffer(256 * 1024, '\0');
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        // An interrupted read is retried instead of being taken as a failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::runtime_error("Cannot read file \"" + source + "\". " + std::strerror(errno));
        if (n == 0)
            break;
        // A short write counts as a failure.
        if (archive_write_data(w.get(), buffer.data(), size_t(n)) != n)
            zipFailed(w.get(), zipName);
    }
    // Closing writes the zip's central directory, so an error here still fails the whole zip.
    if (archive_write_close(w.get()) != ARCHIVE_OK)
        zipFailed(w.get(), zipName);
    return 1;
}

// The scan sits in its own block so the read handle is released before the extraction opens the
// file again.
int unzipAll(const std::string &zipName, const std::string &destFolder,
             const platform::archives::StagedCheck &beforeMove)
{
    // The members as stored, read as the extraction reads them: a ".." anywhere in a name
    // refuses the archive, even one that would stay inside the folder, and so does an archive
    // without members (it has no positive count).
    namespace archives = platform::archives;
    std::size_t members = 0;
    {
        const archives::ReadArchive a = archives::openArchiveForReading(zipName, archives::Format::Zip, {});
        archive_entry *entry = nullptr;
        int rc;
        while ((rc = archives::archiveApi().archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK ||
               rc == ARCHIVE_WARN) {
            // Entries read with a warning are counted and checked like the others.
            ++members;
            const std::string name = archives::archiveEntryName(entry);
            std::string_view rest = name;
            // Splits on both separators. "a/../b" yields the part "..", which is refused; "a..b"
            // passes as one part; with a trailing slash, "dir/" leaves an empty rest and the walk
            // ends.
            while (!rest.empty()) {
                const std::size_t cut = rest.find_first_of("/\\");
                if (rest.substr(0, cut) == "..")
                    throw std::runtime_error("The archive's member \"" + name + "\" climbs with \"..\".");
                rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
            }
        }
        // Any ending other than end-of-archive, such as a fatal read error, goes to archiveFailed.
        if (rc != ARCHIVE_EOF)
            archives::archiveFailed(a.get(), zipName);
    }
    if (members == 0)
        throw std::runtime_error(zipName + ": the archive holds no member.");
    archives::extractArchive(zipName, destFolder, archives::Format::Zip, {}, true, kUnzipLimit, beforeMove);
    // Clamps the count so it cannot overflow int.
    return members > std::size_t(INT_MAX) ? INT_MAX : int(members);
}

} // namespace halvex::merrow
