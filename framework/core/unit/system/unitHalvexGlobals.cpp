/*
 * Holds the process-wide THalvexGlobals pointer and the six skin variables, along with the free
 * routines that fill them. Constructing THalvexGlobals settles the installation root first. It
 * then reads the main program's version, the temp folder, the start time and the skin settings
 * from that root. The previous service address and the two service-address maps sit behind one
 * mutex and are read and written only through the locked accessors. Clear ends a session, and the
 * destructor wipes both password fields.
 */
#include "framework/core/unit/system/unitHalvexGlobals.h"

#include "platform/HalvexPaths.h"
#include "platform/IniFile.h"
#include "platform/PlatformLog.h"
#include "platform/Process.h"
#include "platform/VersionInfo.h"

namespace paths = halvex::platform::paths;

THalvexGlobals *HalvexGlobals = nullptr;

QString COMMON_IMAGE_PATH;
QString GRIDBUTTON_IMAGE_PATH;
QString MAINSKIN_IMAGE_PATH;
QString POPUP_IMAGE_PATH;
QString COMMON_FONT_NAME;
QString COMMON_FONT_SIZE;

namespace {

QString fromStd(const std::string &s)
{
    return QString::fromStdString(s);
}
// A string_view need not end in NUL, so its length is passed explicitly.
QString fromView(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

using AddressMap = QList<QPair<QString, QString>>;

// Returns the first match ignoring case, or an empty QString when none matches, so a missing
// address and an empty stored value look the same.
QString valueOf(const AddressMap &map, const QString &address)
{
    for (const auto &[name, value] : map) {
        if (name.compare(address, Qt::CaseInsensitive) == 0)
            return value;
    }
    return QString();
}

// A known address keeps the spelling it was first stored with; only its value changes.
void setValue(AddressMap &map, const QString &address, const QString &value)
{
    for (auto &entry : map) {
        if (entry.first.compare(address, Qt::CaseInsensitive) == 0) {
            entry.second = value;
            return;
        }
    }
    map.append({address, value});
}

QStringList toLines(const AddressMap &map)
{
    QStringList lines;
    for (const auto &[name, value] : map)
        lines.append(name + u'=' + value);
    return lines;
}

void wipe(QString &s)
{
    s.fill(QChar(u'\0'));
    s.clear();
}

} // namespace

// Cuts off the file name, then the last folder: "/a/bin/x" gives "/a/bin/", which is chopped to
// "/a/bin" and cut after its last "/" to "/a/". A name without "/" gives an empty text. "/x" is
// not chopped (its size is 1) and gives "/". "bin/x" has no "/" left after the chop and gives
// "bin/".
QString GetAppRootOf(const QString &programFile)
{
    QString folder = programFile.left(programFile.lastIndexOf(u'/') + 1);
    if (folder.isEmpty())
        return QString();
    if (folder.size() > 1)
        folder.chop(1);
    const int p = folder.lastIndexOf(u'/');
    return p < 0 ? folder + u'/' : folder.left(p + 1);
}

QString GetAppRoot()
{
    return GetAppRootOf(fromStd(halvex::platform::currentExecutablePath()));
}

QString GetAppVersion(const QString &rootPath)
{
    const std::string program =
        rootPath.toStdString() + std::string(paths::kBinDir) + std::string(paths::kMainProgram);
    return fromStd(halvex::platform::readVersionValue(program, "FileVersion"));
}

void ClearSkinConfig()
{
    COMMON_IMAGE_PATH.clear();
    GRIDBUTTON_IMAGE_PATH.clear();
    MAINSKIN_IMAGE_PATH.clear();
    POPUP_IMAGE_PATH.clear();
    COMMON_FONT_NAME.clear();
    COMMON_FONT_SIZE.clear();
}

// Cleared first, so a missing or unreadable settings file leaves all six variables empty rather
// than holding values from an earlier root.
void GetSkinConfig(const QString &rootPath)
{
    ClearSkinConfig();
    const std::string root = rootPath.toStdString();
    const std::string file = paths::findPathIgnoringCase(root + std::string(paths::kSkinConfigFile));
    halvex::platform::IniFile ini;
    if (file.empty() || !ini.load(file))
        return;
    // The skin folders sit beside the settings file, whatever case its folder is written in.
    const std::string skinBase = file.substr(0, file.rfind('/') + 1);
    std::string skin = ini.readString("set", "skin", "blue");
    // The skin name is file text: it may only name a folder inside the skin folder.
    auto skinDir = paths::normaliseForeignPath(skin + "/", skinBase);
    // A name the normaliser refuses, or one that resolves to the skin folder itself, falls back to
    // "blue" under the same base.
    if (!skinDir || *skinDir == paths::lexicallyNormal(skinBase)) {
        halvex::platform::logMessage(halvex::platform::LogLevel::Warning,
                                     "skin name \"" + skin + "\" refused, using \"blue\"");
        skinDir = skinBase + "blue/";
    }
    // The folder is then looked up ignoring case; when nothing matches, the computed path is kept
    // unchanged.
    if (std::string found = paths::findPathIgnoringCase(*skinDir); !found.empty())
        skinDir = paths::withTrailingSlash(found);
    const QString dir = fromStd(*skinDir);
    COMMON_IMAGE_PATH = dir + fromView(paths::kSkinCommonDir);
    GRIDBUTTON_IMAGE_PATH = dir + fromView(paths::kSkinGridButtonDir);
    MAINSKIN_IMAGE_PATH = dir + fromView(paths::kSkinMainDir);
    POPUP_IMAGE_PATH = dir + fromView(paths::kSkinPopupDir);
    COMMON_FONT_NAME = fromStd(ini.readString("set", "fontname"));
    COMMON_FONT_SIZE = fromStd(ini.readString("set", "fontsize"));
}

// The extension runs from the last "." only when that dot lies after the last "/": "/a.b/file"
// gives "XLS", "x.krv" gives "KRV", and "x.KRV" gives "XLS".
QString HalvexFileType(const QString &FileName)
{
    const int dot = FileName.lastIndexOf(u'.');
    const int slash = FileName.lastIndexOf(u'/');
    if (dot < 0 || dot < slash)
        return QStringLiteral("XLS");
    return FileName.mid(dot) == HalvexFileDefaultExt ? HalvexFileDefaultType : QStringLiteral("XLS");
}

THalvexGlobals::THalvexGlobals()
{
    init(GetAppRoot());
}

// Adds the trailing "/" that GetAppVersion and GetSkinConfig join names onto, so "/opt/h" and
// "/opt/h/" give the same root.
THalvexGlobals::THalvexGlobals(const QString &rootPath)
{
    init(fromStd(paths::withTrailingSlash(rootPath.toStdString())));
}

void THalvexGlobals::init(const QString &rootPath)
{
    RootPath = rootPath;
    Version = GetAppVersion(RootPath);
    TempPath = fromStd(paths::tempDir());
    StartupTime = QDateTime::currentDateTime();
    GetSkinConfig(RootPath);
}

THalvexGlobals::~THalvexGlobals()
{
    wipe(CurrentUserDecPassword);
    wipe(CurrentUserPassword);
}

// LastLoginUserName takes the current name even when it is empty, so a second Clear without a
// login in between empties it.
void THalvexGlobals::Clear()
{
    LastLoginUserName = CurrentUserName;
    CurrentUserName.clear();
    CurrentUser = -1;
    // The typed password and its digest must not outlive the session.
    wipe(CurrentUserDecPassword);
    wipe(CurrentUserPassword);
}

QString THalvexGlobals::PreWebServiceURL() const
{
    // Each accessor copies or changes the shared fields only while holding m_lock, so a worker's
    // setter cannot run in the middle of a read.
    std::scoped_lock lock(m_lock);
    return m_preWebServiceURL;
}

void THalvexGlobals::SetPreWebServiceURL(const QString &url)
{
    std::scoped_lock lock(m_lock);
    m_preWebServiceURL = url;
}

QStringList THalvexGlobals::WebServiceURlList() const
{
    std::scoped_lock lock(m_lock);
    return toLines(m_webServiceURlList);
}

QStringList THalvexGlobals::TRESKSessionList() const
{
    std::scoped_lock lock(m_lock);
    return toLines(m_treskSessionList);
}

QString THalvexGlobals::GetSessionID(const QString &ServiceURL) const
{
    std::scoped_lock lock(m_lock);
    return valueOf(m_treskSessionList, ServiceURL);
}

void THalvexGlobals::SetSessionID(const QString &ServiceURL, const QString &SessionID)
{
    std::scoped_lock lock(m_lock);
    setValue(m_treskSessionList, ServiceURL, SessionID);
}

QString THalvexGlobals::GetValidateUrl(const QString &ServiceURL) const
{
    std::scoped_lock lock(m_lock);
    return valueOf(m_webServiceURlList, ServiceURL);
}

void THalvexGlobals::SetValidataUrl(const QString &ServiceURL, const QString &BaseURL)
{
    std::scoped_lock lock(m_lock);
    setValue(m_webServiceURlList, ServiceURL, BaseURL);
}
