// The codec routines against the raw primitives under them, in one run: our DES against OpenSSL's
// DES-ECB, the request payload codec round trip against raw zlib + OpenSSL DES-ECB + OpenSSL Base64,
// and the file MD5 against EVP_Digest of the same bytes.
#include "bench/BenchPairs.h"
#include "bench/OpenSslDes.h"
#include "framework/core/unit/system/unitGbk.h"
#include "framework/core/unit/system/unitSystem.h"
#include "platform/Des.h"

#include <QTemporaryDir>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <zlib.h>

#include <fcntl.h>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

using halvex::bench::OpenSslDes;
using halvex::bench::registerPair;

// Fixed seed, so every call of a given size returns the same bytes and both sides of a pair get
// equal input. char() keeps the low eight bits of each draw.
std::string randomBytes(size_t n)
{
    std::mt19937 random(7);
    std::string s(n, '\0');
    for (auto &c : s)
        c = char(random());
    return s;
}

const halvex::platform::DesKeyBytes kKey = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
// The eight-character key both request-codec sides use.
const QByteArray kTextKey = "TESTKEY8";

// Encrypts in.size() / 8 whole blocks in place into out. For 65536 bytes that is 8192 blocks.
void ownDes(benchmark::State &state, long long bytes)
{
    const std::string in = randomBytes(size_t(bytes));
    std::string out(in.size(), '\0');
    const halvex::platform::DesCipher cipher(kKey);
    for (auto _ : state) {
        cipher.encryptEcb(reinterpret_cast<const std::uint8_t *>(in.data()),
                          reinterpret_cast<std::uint8_t *>(out.data()), in.size() / 8);
        benchmark::DoNotOptimize(out.data());
    }
}

void opensslDes(benchmark::State &state, long long bytes)
{
    OpenSslDes des(kKey.data());
    // Without the legacy provider the anchor skips with an error, and its RATIO line is dropped
    // because it has no timings.
    if (!des.ready()) {
        state.SkipWithError("OpenSSL legacy provider missing");
        return;
    }
    const std::string in = randomBytes(size_t(bytes));
    // One spare block of room beyond the input.
    std::string out(in.size() + 8, '\0');
    for (auto _ : state) {
        des.run(true, reinterpret_cast<const unsigned char *>(in.data()),
                reinterpret_cast<unsigned char *>(out.data()), int(in.size()));
        benchmark::DoNotOptimize(out.data());
    }
}

// A request document of about the given size in GBK: rows of invoice lines.
QByteArray requestDocument(long long bytes)
{
    QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"GBK\"?><root><head><service>invoice</service></head><body>");
    const QString tail = QStringLiteral("</body></root>");
    QByteArray rows;
    // Rows are added while there is still more than 200 bytes of room, so the body stops within
    // about 200 bytes of the target. The head and tail then come on top, so the document can run a
    // little past the size.
    for (int i = 0; rows.size() + 200 < bytes; ++i)
        rows += GbkEncode(
            QStringLiteral("<row><code>%1</code><name>发票明细第%1行</name><amount>%2.50</amount></row>")
                .arg(i)
                .arg(i * 17));
    return GbkEncode(xml) + rows + GbkEncode(tail);
}

// GBK XML -> zlib -> unpadded Base64 -> DES (count block) -> Base64, and back.
void ourRoundTrip(benchmark::State &state, long long bytes)
{
    const QByteArray document = requestDocument(bytes);
    for (auto _ : state) {
        const QByteArray wire = OSDesEncode(kTextKey, Zip(document, true, true));
        const QByteArray back = Zip(OSDesDecode(kTextKey, wire), false, true);
        // Only the length is checked. It marks the run as failed instead of aborting.
        if (back.size() != document.size())
            state.SkipWithError("round trip lost bytes");
        benchmark::DoNotOptimize(back.data());
    }
}

// The same round trip written straight on the primitives, each set up once.
class RawCodec
{
public:
    // The zlib streams are made once and only reset per call, so stream set-up is not timed.
    RawCodec() : m_des(reinterpret_cast<const unsigned char *>(kTextKey.constData()))
    {
        deflateInit(&m_deflate, Z_DEFAULT_COMPRESSION);
        inflateInit(&m_inflate);
    }
    ~RawCodec()
    {
        deflateEnd(&m_deflate);
        inflateEnd(&m_inflate);
    }
    bool ready() const { return m_des.ready(); }

    std::string encode(const std::string &plain)
    {
        deflateReset(&m_deflate);
        // deflateBound is the worst-case output size, so one deflate call with Z_FINISH finishes
        // the whole stream.
        std::string packed(deflateBound(&m_deflate, uLong(plain.size())), '\0');
        m_deflate.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.data()));
        m_deflate.avail_in = uInt(plain.size());
        m_deflate.next_out = reinterpret_cast<Bytef *>(packed.data());
        m_deflate.avail_out = uInt(packed.size());
        deflate(&m_deflate, Z_FINISH);
        packed.resize(m_deflate.total_out);
        std::string text = base64(packed);
        // Strips the '=' padding to give the unpadded Base64 the request codec carries.
        while (!text.empty() && text.back() == '=')
            text.pop_back();
        // Whole blocks, then the rest zero-filled with its count in the last byte.
        const size_t whole = text.size() / 8 * 8;
        std::string blocks(whole + 8, '\0');
        std::copy(text.begin(), text.end(), blocks.begin());
        blocks.back() = char(text.size() - whole);
        m_des.run(true, reinterpret_cast<const unsigned char *>(blocks.data()),
                  reinterpret_cast<unsigned char *>(blocks.data()), int(blocks.size()));
        return base64(blocks);
    }

    std::string decode(const std::string &wire)
    {
        std::string blocks = unbase64(wire);
        m_des.run(false, reinterpret_cast<const unsigned char *>(blocks.data()),
                  reinterpret_cast<unsigned char *>(blocks.data()), int(blocks.size()));
        // Reverses the count block: 24 - 8 + 5 = 21 characters.
        const size_t length = blocks.size() - 8 + size_t(blocks.back());
        std::string text = blocks.substr(0, length);
        // Pads back to a multiple of four, which EVP_DecodeBlock needs.
        while (text.size() % 4)
            text += '=';
        const std::string packed = unbase64(text);
        inflateReset(&m_inflate);
        std::string plain;
        char block[16384];
        m_inflate.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.data()));
        m_inflate.avail_in = uInt(packed.size());
        int rc = Z_OK;
        // Inflates in 16 KiB pieces until inflate returns something other than Z_OK, normally
        // Z_STREAM_END.
        while (rc == Z_OK) {
            m_inflate.next_out = reinterpret_cast<Bytef *>(block);
            m_inflate.avail_out = sizeof block;
            rc = inflate(&m_inflate, Z_NO_FLUSH);
            plain.append(block, sizeof block - m_inflate.avail_out);
        }
        return plain;
    }

private:
    static std::string base64(const std::string &bytes)
    {
        // Room for four characters per started group of three bytes, plus the NUL that
        // EVP_EncodeBlock writes. For example, 10 bytes give 16 + 1. The string is then cut to the
        // returned length.
        std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
        const int n =
            EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                            reinterpret_cast<const unsigned char *>(bytes.data()), int(bytes.size()));
        out.resize(size_t(n));
        return out;
    }
    static std::string unbase64(const std::string &text)
    {
        // EVP_DecodeBlock counts padding as zero bytes, so up to two trailing '=' are taken off
        // its count. For example, "QQ==" decodes to 3 and leaves 1 byte.
        std::string out(text.size() / 4 * 3, '\0');
        const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                      reinterpret_cast<const unsigned char *>(text.data()), int(text.size()));
        size_t pad = 0;
        for (size_t i = text.size(); i > 0 && text[i - 1] == '=' && pad < 2; --i)
            ++pad;
        out.resize(size_t(n) - pad);
        return out;
    }

    OpenSslDes m_des;
    z_stream m_deflate{};
    z_stream m_inflate{};
};

void rawRoundTrip(benchmark::State &state, long long bytes)
{
    RawCodec codec;
    if (!codec.ready()) {
        state.SkipWithError("OpenSSL legacy provider missing");
        return;
    }
    const QByteArray document = requestDocument(bytes);
    const std::string plain = document.toStdString();
    for (auto _ : state) {
        // Each iteration times both directions, as ourRoundTrip does.
        const std::string back = codec.decode(codec.encode(plain));
        if (back.size() != plain.size())
            state.SkipWithError("round trip lost bytes");
        benchmark::DoNotOptimize(back.data());
    }
}

QString fileOf(long long bytes)
{
    // The folder lives until exit. Each size's file is written once and then shared by both MD5
    // sides.
    static QTemporaryDir dir;
    const QString path = dir.filePath(QString::number(bytes));
    if (!QFile::exists(path)) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray::fromStdString(randomBytes(size_t(bytes))));
    }
    return path;
}

void ourFileMd5(benchmark::State &state, long long bytes)
{
    const QString path = fileOf(bytes);
    for (auto _ : state)
        benchmark::DoNotOptimize(EncryptFileWithMD5(path));
}

// The file read in 64 KiB blocks with the system calls, each block into one EVP digest.
void rawFileMd5(benchmark::State &state, long long bytes)
{
    const std::string path = fileOf(bytes).toStdString();
    std::vector<char> block(64 * 1024);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    for (auto _ : state) {
        // Reopened every iteration, and read until read returns 0 or an error.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
        for (ssize_t n; (n = ::read(fd, block.data(), block.size())) > 0;)
            EVP_DigestUpdate(ctx, block.data(), size_t(n));
        ::close(fd);
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(ctx, out, &length);
        benchmark::DoNotOptimize(out);
    }
    EVP_MD_CTX_free(ctx);
}

// Binds the size into a Body, since registerPair takes one-argument bodies.
template <class F> halvex::bench::Body sized(F f, long long size)
{
    return [f, size](benchmark::State &s) { f(s, size); };
}

const bool registered = [] {
    // DES runs at 64 KiB only. The 4 MiB codec pair gets at least 1 s per side, the smaller ones
    // 0.3 s.
    registerPair("des-ecb", 64 * 1024, "bytes", sized(ownDes, 64 * 1024), sized(opensslDes, 64 * 1024));
    for (long long bytes : {1024LL, 4096LL, 64 * 1024LL, 4 * 1024 * 1024LL})
        registerPair("request-codec", bytes, "bytes", sized(ourRoundTrip, bytes), sized(rawRoundTrip, bytes),
                     bytes > 64 * 1024 ? 1.0 : 0.3);
    for (long long bytes : {1024LL, 64 * 1024LL, 4 * 1024 * 1024LL})
        registerPair("file-md5", bytes, "bytes", sized(ourFileMd5, bytes), sized(rawFileMd5, bytes));
    return true;
}();

} // namespace

int main(int argc, char **argv)
{
    if (halvex::bench::answerHelp(argc, argv))
        return 0;
    return halvex::bench::runPairs(argc, argv);
}
