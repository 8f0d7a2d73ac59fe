/*
 * Seals and opens per-user secrets with AES-256-GCM under a 32-byte key file, which is read once
 * per path and cached in a process-wide map behind a mutex. currentKey returns a cached key if
 * there is one; otherwise it reads the file, creating it only when nothing exists at that path,
 * then reads it back. protectString draws a fresh random nonce per call and stores nonce,
 * ciphertext and tag as one Base64 blob behind the prefix. unprotectString checks the prefix and
 * format before fetching the key, then lets GCM verify the tag. Local key copies and rejected
 * plaintext are wiped with OPENSSL_cleanse.
 */
#include "platform/DataProtection.h"

#include "platform/Base64.h"
#include "platform/PlatformLog.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace halvex::platform {
namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// Binds every sealed value to this form, so a blob of another format cannot pass as one.
constexpr std::string_view kAad = "HVXP1";

using Key = std::string;

// Deleter that lets CipherCtx free the OpenSSL context on every return, including when a call
// chain below stops early.
struct CipherCtxFree
{
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Closes the descriptor when leaving scope; -1 marks a failed open and is not closed.
struct Fd
{
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

std::mutex g_keyLock;
// Keys already read, by file path (the path follows $XDG_CONFIG_HOME).
std::map<std::string, Key> g_keys;

void warn(const std::string &text)
{
    logMessage(LogLevel::Warning, "data protection: " + text);
}

// Creates each prefix that ends before a '/', then the whole folder, all with mode 0700, and
// accepts folders that already exist. For "/h/u/.config/halvex" it makes "/h", "/h/u" and
// "/h/u/.config", then the full path once find returns npos, which also ends the loop.
bool makeFolders(const std::string &folder)
{
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = folder.find('/', pos + 1);
        partial = folder.substr(0, pos);
        if (partial.empty())
            continue;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

bool readKeyFile(const std::string &path, Key *key)
{
    // O_NOFOLLOW makes a symbolic link at the key path fail to open instead of being followed.
    Fd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.fd < 0)
        return false;
    struct stat st
    {
    };
    // fstat on the open descriptor checks the very file that is then read.
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        warn("key file is not a regular file of this user: " + path);
        return false;
    }
    if (st.st_mode & 077) {
        warn("key file was readable by others; access narrowed to its owner: " + path);
        ::fchmod(file.fd, 0600);
    }
    // One byte more than a key, so a longer file reads 33 bytes and fails the size check just as a
    // short one does.
    char buffer[kKeySize + 1];
    const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n != ssize_t(kKeySize)) {
        warn("key file has the wrong size: " + path);
        OPENSSL_cleanse(buffer, sizeof buffer);
        return false;
    }
    key->assign(buffer, kKeySize);
    OPENSSL_cleanse(buffer, sizeof buffer);
    return true;
}

// Writes a new random key under a temporary name and links it into place, so two processes
// starting at once end up with the same key (the loser reads the winner's file).
bool createKeyFile(const std::string &path)
{
    // The folder is everything before the last '/'; protectKeyPath always yields a path containing
    // one.
    const std::string folder = path.substr(0, path.rfind('/'));
    if (!makeFolders(folder)) {
        warn("cannot create the folder " + folder + ": " + std::strerror(errno));
        return false;
    }
    unsigned char bytes[kKeySize];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        warn("no random bytes for a new key");
        return false;
    }
    std::string temp = path + ".XXXXXX";
    // mkstemp replaces the X characters in place with a unique suffix and opens that new file.
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        OPENSSL_cleanse(bytes, sizeof bytes);
        warn("cannot create " + temp + ": " + std::strerror(errno));
        return false;
    }
    bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, bytes, sizeof bytes) == ssize_t(sizeof bytes) &&
              ::fsync(fd) == 0;
    OPENSSL_cleanse(bytes, sizeof bytes);
    ::close(fd);
    // link, unlike rename, never replaces an existing path. EEXIST means another process placed
    // its key first, which counts as success because the caller then reads whatever file sits at
    // path.
    if (ok && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
        warn("cannot place the key file " + path + ": " + std::strerror(errno));
        ok = false;
    }
    ::unlink(temp.c_str());
    return ok;
}

bool currentKey(Key *key)
{
    const std::string path = protectKeyPath();
    if (path.empty()) {
        warn("neither XDG_CONFIG_HOME nor HOME is set");
        return false;
    }
    // The lock covers both the cache and the read-or-create step, so threads of this process never
    // race to create a key; other processes are settled by the link in createKeyFile.
    std::scoped_lock lock(g_keyLock);
    if (auto it = g_keys.find(path); it != g_keys.end()) {
        *key = it->second;
        return true;
    }
    if (!readKeyFile(path, key)) {
        // An existing file that fails to read (wrong owner, type or size) is never replaced:
        // access succeeds, so the call fails. Only a missing file is created, and it is then read
        // back rather than using the written bytes, so a key placed by a competing process wins.
        if (::access(path.c_str(), F_OK) == 0 || !createKeyFile(path) || !readKeyFile(path, key))
            return false;
    }
    g_keys[path] = *key;
    return true;
}

} // namespace

std::string protectKeyPath()
{
    const char *config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // XDG_CONFIG_HOME counts only as an absolute path; otherwise HOME must be non-empty. An empty
    // result makes currentKey fail.
    if (config && *config == '/') {
        base = config;
    } else {
        const char *home = std::getenv("HOME");
        if (!home || !*home)
            return {};
        base = std::string(home) + "/.config";
    }
    return base + "/halvex/protect.key";
}

bool isProtectedForm(std::string_view stored)
{
    // substr clamps to the string's length, so a value shorter than the prefix simply compares
    // unequal.
    return stored.substr(0, kProtectedPrefix.size()) == kProtectedPrefix;
}

bool protectString(std::string_view clear, std::string *stored)
{
    Key key;
    if (!currentKey(&key))
        return false;
    // GCM ciphertext is as long as the clear text, so the blob is nonce, ciphertext, then tag. For
    // example, 5 clear bytes give 12 + 5 + 16 = 33 bytes, which is 44 Base64 characters, or 50
    // with the prefix.
    std::string blob(kNonceSize + clear.size() + kTagSize, '\0');
    auto *out = reinterpret_cast<unsigned char *>(blob.data());
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // The cipher is chosen first, then the nonce length is set, and only then are key and nonce
    // loaded. RAND_bytes writes the nonce into the blob's first bytes before it is used. The AAD
    // goes in with a null output before the text; Final adds no bytes in GCM, and the tag is
    // fetched after it.
    const bool ok =
        ctx && RAND_bytes(out, kNonceSize) == 1 &&
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonceSize), nullptr) == 1 &&
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char *>(key.data()),
                           out) == 1 &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char *>(kAad.data()),
                          int(kAad.size())) == 1 &&
        EVP_EncryptUpdate(ctx.get(), out + kNonceSize, &len,
                          reinterpret_cast<const unsigned char *>(clear.data()), int(clear.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), out + kNonceSize + len, &len) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kTagSize),
                            out + kNonceSize + clear.size()) == 1;
    // The local key copy is wiped on success and failure alike; the cached copy in g_keys stays.
    OPENSSL_cleanse(key.data(), key.size());
    if (!ok) {
        warn("encryption failed");
        return false;
    }
    *stored = std::string(kProtectedPrefix) + base64Encode(blob);
    return true;
}

UnprotectResult unprotectString(std::string_view stored, std::string *clear)
{
    // Cleared first, so every Failed return leaves *clear empty.
    clear->clear();
    if (!isProtectedForm(stored)) {
        clear->assign(stored);
        return UnprotectResult::Clear;
    }
    std::string blob;
    // The smallest valid blob is 28 bytes, holding an empty secret. These checks run before
    // currentKey, so a damaged value never causes a key file to be created.
    if (!base64DecodeStrict(stored.substr(kProtectedPrefix.size()), &blob) ||
        blob.size() < kNonceSize + kTagSize) {
        warn("a protected value is damaged");
        return UnprotectResult::Failed;
    }
    Key key;
    if (!currentKey(&key))
        return UnprotectResult::Failed;
    const size_t textSize = blob.size() - kNonceSize - kTagSize;
    auto *in = reinterpret_cast<unsigned char *>(blob.data());
    std::string text(textSize, '\0');
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // The expected tag is set before DecryptFinal, which fails when the tag does not match, as
    // with another key, altered bytes or a different AAD.
    const bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonceSize), nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char *>(key.data()),
                           in) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char *>(kAad.data()),
                          int(kAad.size())) == 1 &&
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(text.data()), &len, in + kNonceSize,
                          int(textSize)) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kTagSize), in + kNonceSize + textSize) ==
            1 &&
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(text.data()) + len, &len) == 1;
    OPENSSL_cleanse(key.data(), key.size());
    if (!ok) {
        // DecryptUpdate has already written output before the tag was checked, so that output is
        // wiped before reporting failure.
        OPENSSL_cleanse(text.data(), text.size());
        warn("a protected value cannot be opened with this user's key");
        return UnprotectResult::Failed;
    }
    *clear = std::move(text);
    return UnprotectResult::Opened;
}

} // namespace halvex::platform
