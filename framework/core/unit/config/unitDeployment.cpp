/*
 * Loads, checks, saves and randomly creates the deployment settings: the database passwords,
 * service keys, namespaces, two 8-byte keys and an optional table of package file digests. The
 * TextKey and ByteKey tables drive both reading and writing, so one row there adds a key to both.
 * A loaded or set value is kept in g_deployment and installs FileCipherKey through
 * SetFileCipherKey; HalvexDeployment throws until one of them has run. Saving writes a private
 * temporary file and renames it over the target.
 */
#include "framework/core/unit/config/unitDeployment.h"

#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitSystem.h"
#include "platform/HalvexPaths.h"
#include "platform/IniFile.h"
#include "platform/PlatformLog.h"

#include <QFile>
#include <QMessageAuthenticationCode>
#include <openssl/rand.h>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kDeploymentSection[] = "Deployment";
const char kPackageCheckSection[] = "PackageCheck";

// Empty until LoadHalvexDeployment or SetHalvexDeployment succeeds.
std::optional<THalvexDeployment> g_deployment;

// One row of the file: the key, the field it fills and whether the file must have it.
struct TextKey
{
    const char *Key;
    QString THalvexDeployment::*Field;
    bool Required;
};

// TrustedCaFile is the only optional key; a required key that is missing or blank after trimming
// stops loading.
const TextKey kTextKeys[] = {
    {"TablePassword1", &THalvexDeployment::TablePassword1, true},
    {"TablePassword2", &THalvexDeployment::TablePassword2, true},
    {"ServiceKey", &THalvexDeployment::ServiceKey, true},
    {"LogKey", &THalvexDeployment::LogKey, true},
    {"CoreServiceNamespace", &THalvexDeployment::CoreServiceNamespace, true},
    {"SupportServiceNamespace", &THalvexDeployment::SupportServiceNamespace, true},
    {"ArrayNamespaceData", &THalvexDeployment::ArrayNamespaceData, true},
    {"ArrayNamespaceSupport", &THalvexDeployment::ArrayNamespaceSupport, true},
    {"ArrayNamespaceSecurity", &THalvexDeployment::ArrayNamespaceSecurity, true},
    {"PlaceholderPassword", &THalvexDeployment::PlaceholderPassword, true},
    {"TrustedCaFile", &THalvexDeployment::TrustedCaFile, false},
};

struct ByteKey
{
    const char *Key;
    QByteArray THalvexDeployment::*Field;
};

// Each value is 8 bytes, written as 16 hexadecimal digits, and always required.
const ByteKey kByteKeys[] = {
    {"LegacyPasswordKey", &THalvexDeployment::LegacyPasswordKey},
    {"FileCipherKey", &THalvexDeployment::FileCipherKey},
};

// Every failure throws EHalvexError naming the settings path, so callers see which file was
// refused.
[[noreturn]] void fail(const QString &path, const QString &what)
{
    throw EHalvexError(QStringLiteral("Deployment settings %1: %2").arg(path, what));
}

// Empty text counts as not all digits.
bool allDigits(const QString &text)
{
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return !text.isEmpty();
}

void checkForms(const THalvexDeployment &d, const QString &path)
{
    if (d.ServiceKey.size() != 8)
        fail(path, QStringLiteral("ServiceKey must have 8 characters"));
    // "12345678" passes; "1234567a" or a 7-digit value fails.
    if (d.LogKey.size() != 8 || !allDigits(d.LogKey))
        fail(path, QStringLiteral("LogKey must be 8 digits"));
}

// Random text of the given length from an alphabet.
QString randomText(int length, const char *alphabet)
{
    // Each random byte picks alphabet[b % n]; with the 10 digits, byte 237 gives index 7, so '7'.
    const int n = static_cast<int>(strlen(alphabet));
    std::vector<unsigned char> bytes(static_cast<size_t>(length));
    if (RAND_bytes(bytes.data(), length) != 1)
        throw EHalvexError(QStringLiteral("No random bytes for the deployment settings"));
    QString text;
    for (unsigned char b : bytes)
        text += QChar::fromLatin1(alphabet[b % n]);
    return text;
}

QByteArray randomBytes(int length)
{
    QByteArray bytes(length, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), length) != 1)
        throw EHalvexError(QStringLiteral("No random bytes for the deployment settings"));
    return bytes;
}

} // namespace

QByteArray THalvexDeployment::DatabaseKey() const
{
    // With the random lengths of 17 and 22 letters this yields 39 bytes.
    return TablePassword1.toUtf8() + TablePassword2.toUtf8();
}

QByteArray THalvexDeployment::InstallJournalKey() const
{
    // HMAC-SHA256 keyed with DatabaseKey over a fixed label, giving 32 bytes that change whenever
    // either table password changes.
    return QMessageAuthenticationCode::hash(QByteArrayLiteral("halvex install journal key 1"), DatabaseKey(),
                                            QCryptographicHash::Sha256);
}

const THalvexDeployment &HalvexDeployment()
{
    if (!g_deployment)
        throw EHalvexError(QStringLiteral("Deployment settings are not loaded"));
    return *g_deployment;
}

bool HalvexDeploymentLoaded()
{
    return g_deployment.has_value();
}

void SetHalvexDeployment(const THalvexDeployment &deployment)
{
    g_deployment = deployment;
    SetFileCipherKey(deployment.FileCipherKey);
}

QString HalvexDeploymentPath(const QString &rootPath)
{
    // A set HALVEX_DEPLOYMENT_FILE replaces the whole path, and rootPath is ignored.
    const QByteArray overridePath = qgetenv("HALVEX_DEPLOYMENT_FILE");
    if (!overridePath.isEmpty())
        return QString::fromLocal8Bit(overridePath);
    QString root = rootPath;
    // "/opt/x" becomes "/opt/x/" before the file name is added; an empty root leaves the bare file
    // name.
    if (!root.isEmpty() && !root.endsWith(u'/'))
        root += u'/';
    return root +
           QString::fromLatin1(halvex::platform::paths::kDeploymentFile.data(),
                               static_cast<qsizetype>(halvex::platform::paths::kDeploymentFile.size()));
}

void LoadHalvexDeployment(const QString &path)
{
    const std::string file = QFile::encodeName(path).toStdString();
    struct stat st
    {
    };
    // stat(2) itself: the mode bits are the check, and no platform routine reads them.
    if (::stat(file.c_str(), &st) != 0)
        fail(path, QStringLiteral("file not found"));
    // Group or other permission bits only log a warning; loading goes on.
    if (st.st_mode & (S_IRWXG | S_IRWXO))
        halvex::platform::logMessage(halvex::platform::LogLevel::Warning,
                                     "Deployment settings " + file +
                                         " can be read by other users; it should have mode 0600");

    halvex::platform::IniFile ini;
    if (!ini.load(file))
        fail(path, QStringLiteral("cannot be read"));
    if (!ini.sectionExists(kDeploymentSection))
        fail(path, QStringLiteral("has no section [%1]").arg(QLatin1String(kDeploymentSection)));

    // Values are trimmed, so surrounding spaces never reach the settings.
    auto value = [&](const char *key, bool required) {
        QString text =
            QString::fromStdString(ini.readString(kDeploymentSection, key, std::string())).trimmed();
        if (required && text.isEmpty())
            fail(path, QStringLiteral("the key %1 is missing or empty").arg(QLatin1String(key)));
        return text;
    };

    THalvexDeployment d;
    for (const TextKey &k : kTextKeys)
        d.*k.Field = value(k.Key, k.Required);
    for (const ByteKey &k : kByteKeys) {
        const QString hex = value(k.Key, true);
        const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
        // QByteArray::fromHex skips characters that are not hex, so the round trip catches any
        // stray one; lowercase digits pass because the comparison ignores case.
        if (hex.size() != 16 || bytes.size() != 8 ||
            bytes.toHex().compare(hex.toLatin1(), Qt::CaseInsensitive) != 0)
            fail(path, QStringLiteral("%1 must be 16 hexadecimal digits").arg(QLatin1String(k.Key)));
        d.*k.Field = bytes;
    }
    for (const std::string &key : ini.keys(kPackageCheckSection)) {
        const QString hex =
            QString::fromStdString(ini.readString(kPackageCheckSection, key, std::string())).trimmed();
        const QByteArray digest = QByteArray::fromHex(hex.toLatin1());
        // Each key of this section must be a single file name, and its value must decode to 32
        // bytes from exactly 64 hex digits.
        if (!IsSafeFileName(QString::fromStdString(key)))
            fail(path, QStringLiteral("[%1] names \"%2\", which is not a single file name")
                           .arg(QLatin1String(kPackageCheckSection), QString::fromStdString(key)));
        if (hex.size() != 64 || digest.size() != 32 ||
            digest.toHex().compare(hex.toLatin1(), Qt::CaseInsensitive) != 0)
            fail(path, QStringLiteral("the [%1] value of %2 must be 64 hexadecimal digits")
                           .arg(QLatin1String(kPackageCheckSection), QString::fromStdString(key)));
        d.PackageCheck.insert(QString::fromStdString(key), digest);
    }
    checkForms(d, path);
    // Stored only after every check passed, so a refused file leaves previously loaded settings in
    // place.
    g_deployment = d;
    SetFileCipherKey(d.FileCipherKey);
}

void SaveHalvexDeployment(const THalvexDeployment &deployment, const QString &path)
{
    QByteArray text = QByteArray("[") + kDeploymentSection + "]\n";
    auto line = [&](const char *key, const QByteArray &value) {
        // A line break inside a value would split it into another INI line, so such values are
        // refused.
        if (value.contains('\n') || value.contains('\r'))
            fail(path, QStringLiteral("the value of %1 holds a line break").arg(QLatin1String(key)));
        text += QByteArray(key) + '=' + value + '\n';
    };
    for (const TextKey &k : kTextKeys)
        line(k.Key, (deployment.*k.Field).toUtf8());
    // Byte keys are written as uppercase hex, which the case-insensitive load accepts.
    for (const ByteKey &k : kByteKeys)
        line(k.Key, (deployment.*k.Field).toHex().toUpper());
    if (!deployment.PackageCheck.isEmpty()) {
        text += QByteArray("[") + kPackageCheckSection + "]\n";
        for (auto it = deployment.PackageCheck.cbegin(); it != deployment.PackageCheck.cend(); ++it) {
            // Names with '=' or surrounding spaces would not read back as the same key, so they
            // are refused.
            if (!IsSafeFileName(it.key()) || it.key().contains(u'=') || it.key().trimmed() != it.key())
                fail(path, QStringLiteral("the package file name \"%1\" cannot be written").arg(it.key()));
            line(it.key().toUtf8().constData(), it.value().toHex());
        }
    }

    // The file holds the database key: it is written whole to a private temporary file (0600 from
    // the start), synced and renamed over the old one, so a crash leaves the old or the new file,
    // never half of one, and a link planted at the path is refused rather than written through.
    // No platform routine writes a file private from its first byte, so the system calls stay here.
    const std::string file = QFile::encodeName(path).toStdString();
    struct stat st
    {
    };
    if (::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        fail(path, QStringLiteral("is a symbolic link; refusing to write through it"));
    std::string temporary = file + ".XXXXXX";
    // mkostemp creates the file itself with a unique name next to the target, so the rename stays
    // on one file system.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        fail(path, QStringLiteral("cannot be written"));
    bool ok = ::fchmod(fd, 0600) == 0;
    qsizetype written = 0;
    while (ok && written < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + written, static_cast<size_t>(text.size() - written));
        // An interrupted write is retried; a zero or negative count otherwise ends the loop as a
        // failure.
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        written += n > 0 ? n : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    // close runs even after an earlier failure, so the descriptor is always released.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temporary.c_str(), file.c_str()) == 0;
    // The temporary file is removed on any failure, and the old settings file stays untouched.
    if (!ok) {
        ::unlink(temporary.c_str());
        fail(path, QStringLiteral("cannot be written"));
    }
    // The rename itself is durable only once the folder is synced.
    const std::string folder = file.substr(0, file.rfind('/') + 1);
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Errors syncing the folder are ignored; the new file is already in place.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

THalvexDeployment RandomHalvexDeployment()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    static const char alnum[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static const char digits[] = "0123456789";
    // One tag is shared by all five namespaces, so they always belong together, e.g.
    // "urn:halvex-core-" plus the tag.
    const QString tag = randomText(8, "0123456789abcdef");

    // The result already meets checkForms, but it is neither saved nor installed; the caller must
    // pass it to SaveHalvexDeployment or SetHalvexDeployment.
    THalvexDeployment d;
    d.TablePassword1 = randomText(17, letters);
    d.TablePassword2 = randomText(22, letters);
    d.ServiceKey = randomText(8, alnum);
    d.LogKey = randomText(8, digits);
    d.CoreServiceNamespace = QStringLiteral("urn:halvex-core-") + tag;
    d.SupportServiceNamespace = QStringLiteral("urn:halvex-support-") + tag;
    d.ArrayNamespaceData = QStringLiteral("urn:halvex-data-") + tag;
    d.ArrayNamespaceSupport = QStringLiteral("urn:halvex-array-support-") + tag;
    d.ArrayNamespaceSecurity = QStringLiteral("urn:halvex-security-") + tag;
    d.PlaceholderPassword = randomText(8, digits);
    d.LegacyPasswordKey = randomBytes(8);
    d.FileCipherKey = randomBytes(8);
    return d;
}
