#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "platform/qt/print/HalvexPrinterInfo.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

// unitSystem: the utility library of free routines used by every subsystem. This header is the
// unit's one door; the implementation is split by family (unitSystem*.cpp).

// Texts, dates and amounts (unitSystemText.cpp)

// Raised where a text does not convert to a date or a number.
class HALVEX_CORE_EXPORT EConvertError : public EHalvexError
{
public:
    using EHalvexError::EHalvexError;
    const char *ClassName() const override { return "EConvertError"; }
};

// The parts of Text between occurrences of Separator; the part after the last separator is
// always added ("a;b;" gives a, b and ""); an empty Text gives an empty list.
HALVEX_CORE_EXPORT QStringList SplitString(const QString &Text, const QString &Separator);
HALVEX_CORE_EXPORT QString ReplaceString(const QString &Text, QChar Ch, const QString &Replacement);
// The trimmed text between the end of the first StartMark and the start of the last EndMark
// after it; empty when either is missing.
HALVEX_CORE_EXPORT QString getMidString(const QString &Text, const QString &StartMark,
                                        const QString &EndMark);
HALVEX_CORE_EXPORT bool HasAny(const QString &Text, const QString &Chars);

// This process's date and time formats (Qt format syntax). They start from the system
// locale; SetSystemDateFormat changes them for this process only.
HALVEX_CORE_EXPORT QString ShortDateFormat();
HALVEX_CORE_EXPORT QString LongTimeFormat();
HALVEX_CORE_EXPORT void SetDateTimeFormats(const QString &shortDate, const QString &longTime);
// Date-time text in the short date and long time formats.
HALVEX_CORE_EXPORT QString DateTimeToStr(const QDateTime &dateTime);
HALVEX_CORE_EXPORT QString DateToStr(const QDate &date);

// Reads a local date-time: a text holding "-" as year-month-day, else one holding "/" as
// year/month/day, else in the short date format's order; an optional time follows. A time alone
// ("12:30") falls on 1899-12-30. Raises EConvertError for a text that is no date.
HALVEX_CORE_EXPORT QDateTime TryParseDateTime(const QString &Text);
// Unix milliseconds (UTC) of now.
HALVEX_CORE_EXPORT qint64 GetCurrentTimeMillis();
// Unix milliseconds of a local date-time, by the zone's real rules (daylight saving included).
HALVEX_CORE_EXPORT qint64 GetDateTimeMillis(const QDateTime &DateTime);
// The local date-time of Unix milliseconds.
HALVEX_CORE_EXPORT QDateTime TimeMillisToDateTime(qint64 Millis);
// Year, month, day, hour, minute, second and millisecond without leading zeros, one after the
// other; "Prefix + Separator" in front and "Separator + Suffix" after when those are not empty.
HALVEX_CORE_EXPORT QString GetTimeStampStr(const QDateTime &DateTime, const QString &Separator,
                                           const QString &Prefix, const QString &Suffix);
// The last day of the month in the short date format; raises EConvertError for bad input.
HALVEX_CORE_EXPORT QString GetMonthLastDay(const QString &Year, const QString &Month);
// When the current date-time text holds no "-", sets this process's short date format to
// "yyyy-MM-dd" and time format to "H:mm:ss". Always true.
HALVEX_CORE_EXPORT bool SetSystemDateFormat();
// A new GUID, "{XXXXXXXX-...}" upper case, or its 32 hex digits without KeepFormat.
HALVEX_CORE_EXPORT QString GetGUID(bool KeepFormat);
// An amount in Chinese capital numerals (rounded to cents half away from zero first). Raises
// EConvertError for amounts with more integer digits than the numerals can name.
HALVEX_CORE_EXPORT QString NumtoUpCaseC(double Value);

// Digests and ciphers (unitSystemCrypto.cpp; owner: codec)
// Digests take bytes: a text is hashed as the bytes the system compares (its GBK form).

class QIODevice;

// MD5 as 32 upper-case hexadecimal digits.
HALVEX_CORE_EXPORT QString EncryptWithMD5(const QByteArray &Text);
// MD5 of the device's bytes from its current position to its end.
HALVEX_CORE_EXPORT QString EncryptStreamWithMD5(QIODevice &Stream);
// MD5 of a file; raises EHalvexError when the file cannot be opened.
HALVEX_CORE_EXPORT QString EncryptFileWithMD5(const QString &FileName);
// SHA-1 as upper-case hexadecimal byte pairs joined by ":" (59 characters).
HALVEX_CORE_EXPORT QString EncryptWithSHA1(const QByteArray &Text);
// SHA-256 in Base64 (44 characters).
HALVEX_CORE_EXPORT QString EncryptWithSHA256(const QByteArray &Text);
// DES-ECB of Text closed by the count block, in Base64 without line breaks. The key comes first:
// its first 8 bytes, NUL-filled when shorter. Not interchangeable with unitDes (NUL padding).
HALVEX_CORE_EXPORT QByteArray OSDesEncode(const QByteArray &Key, const QByteArray &Text);
// Reverses OSDesEncode. Raises EHalvexError "Invalid Base64 Character" for text that is no
// Base64, and "Invalid file format" for data that is no whole number of blocks or whose final
// block does not decode (wrong key, damaged text).
HALVEX_CORE_EXPORT QByteArray OSDesDecode(const QByteArray &Key, const QByteArray &Text);
// The file cipher key (8 raw bytes): the deployment settings hand theirs over whenever they are
// loaded or replaced, so this library needs no knowledge of them.
HALVEX_CORE_EXPORT void SetFileCipherKey(const QByteArray &Key);
// The whole of Stream (from position 0) enciphered (Encrypt) or deciphered with the file cipher
// key of the deployment settings, in the count-block form without Base64. Raises EHalvexError
// while no key was handed over.
HALVEX_CORE_EXPORT QByteArray DESEncryptStream(QIODevice &Stream, bool Encrypt);
// Source through DESEncryptStream into Dest (replaced whole); 0. Errors raise EHalvexError.
HALVEX_CORE_EXPORT int EncryptFile(const QString &Source, const QString &Dest, bool Encrypt);
HALVEX_CORE_EXPORT int DecryptFile(const QString &Source, const QString &Dest);

// Compression, archives and encodings (unitSystemArchive.cpp; owner: codec)
// Byte strings are QByteArray; streams are QIODevice.

#include <memory>

// Raised for a compressed stream that cannot be expanded, with zlib's text ("data error", ...),
// and when its expansion passes ZipExpandLimit().
class HALVEX_CORE_EXPORT EZDecompressionError : public EHalvexError
{
public:
    using EHalvexError::EHalvexError;
    const char *ClassName() const override { return "EZDecompressionError"; }
};

// The most bytes one expansion may produce (replies come from outside). 256 MiB by default.
HALVEX_CORE_EXPORT qint64 ZipExpandLimit();
HALVEX_CORE_EXPORT void SetZipExpandLimit(qint64 bytes);

// The wire form of the request pipeline: with Compress a zlib stream (level 6), in the unpadded
// Base64 of OSBase64Encode when UseBase64; without Compress the reverse (Base64-decoded first
// when UseBase64). An empty Text gives an empty result.
HALVEX_CORE_EXPORT QByteArray Zip(const QByteArray &Text, bool Compress, bool UseBase64);
// Zip(Text, false, UseBase64) with its own cap: raises EZDecompressionError once the expansion
// passes Limit bytes, and never holds more than Limit + 1 bytes of output on the way.
HALVEX_CORE_EXPORT QByteArray UnzipWithinLimit(const QByteArray &Text, bool UseBase64, qint64 Limit);
// The device's bytes from its current position: zlib-compressed with Compress, else unchanged;
// then Base64 when UseBase64.
HALVEX_CORE_EXPORT QByteArray Zip(QIODevice &Stream, bool Compress, bool UseBase64);
// Input (from position 0) compressed into Output, or expanded into it; nothing when either is null.
HALVEX_CORE_EXPORT void Zip(QIODevice *Input, QIODevice *Output, bool Compress);
// Raw deflate data (no zlib header), Base64 when UseBase64; and the reverse.
HALVEX_CORE_EXPORT QByteArray OSZipString(const QByteArray &Text, bool UseBase64);
HALVEX_CORE_EXPORT QByteArray OSUnZipString(const QByteArray &Text, bool UseBase64);

HALVEX_CORE_EXPORT QByteArray OSStreamToString(QIODevice &Stream, bool UseBase64);
HALVEX_CORE_EXPORT std::unique_ptr<QIODevice> OSStringToStream(const QByteArray &Text);
HALVEX_CORE_EXPORT std::unique_ptr<QIODevice> OSByteArrayToStream(const QByteArray &Bytes);
HALVEX_CORE_EXPORT QByteArray OSByteArrayToString(const QByteArray &Bytes);
HALVEX_CORE_EXPORT QByteArray OSStreamToByteArray(QIODevice &Stream);
HALVEX_CORE_EXPORT QByteArray OSStringToByteArray(const QByteArray &Text);
// A file of the bytes EF BB BF and the MIME Base64 of Text's UTF-8 form; and the reverse (the
// byte-order mark is skipped).
HALVEX_CORE_EXPORT void SaveUTF8EncodeFile(const QString &Text, const QString &FileName);
HALVEX_CORE_EXPORT QString LoadUTF8EncodeFile(const QString &FileName);

// Archives. Extraction stays inside DestDir (created when missing) and is all or nothing: files
// go to a staging folder inside DestDir and are moved into place only when the whole archive was
// read. An entry whose name is absolute, climbs out with "..", is a link or a device, lands on the
// name of an earlier entry, meets a link in DestDir, or would pass the size limit (MaxBytes, or
// ArchiveExtractLimit() when 0: 256 MiB unless set) stops the extraction with EHalvexError and
// leaves DestDir as it was; so do damaged archives and wrong passwords.
HALVEX_CORE_EXPORT qint64 ArchiveExtractLimit();
HALVEX_CORE_EXPORT void SetArchiveExtractLimit(qint64 bytes);
// Every file of the zip archive into DestDir without its stored folders; true.
HALVEX_CORE_EXPORT bool UnZipfile(const QString &ZipFile, const QString &DestDir, const QByteArray &Password,
                                  qint64 MaxBytes = 0);
// Every file of the zip archive into DestDir under its stored folders (confined to DestDir), with
// its execute bits; true.
HALVEX_CORE_EXPORT bool UnCompressByZip(const QString &ZipFile, const QString &DestDir, qint64 MaxBytes = 0);
// Every file of the cabinet into DestDir without its stored folders; true.
HALVEX_CORE_EXPORT bool UnCabfile(const QString &CabFile, const QString &DestDir, qint64 MaxBytes = 0);
// Adds the files Files names (a file, a folder, or a mask such as "dir/*.txt"; folders are
// searched recursively) to ZipFile (created when missing) under their bare names, encrypted
// with Password when it is not empty. False when anything failed.
HALVEX_CORE_EXPORT bool AddToZipFile(const QString &Files, const QString &ZipFile,
                                     const QByteArray &Password);
// The same for a list of file names (missing ones are skipped), saved once; then, with
// DeleteSources, the sources are deleted. False for an empty list or when anything failed.
HALVEX_CORE_EXPORT bool AddListToZipFile(const QStringList &Files, const QString &ZipFile,
                                         const QByteArray &Password, bool DeleteSources);
// Every file of the RAR archive into DestDir with its stored folders, overwriting; true.
HALVEX_CORE_EXPORT bool UnCompressByRAR(const QString &RarFile, const QString &DestDir, qint64 MaxBytes = 0);

// Plain log files (unitSystemLog.cpp; owner: codec)
// Unencrypted logs in the log folder: "HalvexLog.txt", the daily exception logs in "Log/" and
// "ErrorLog.txt". Lines are GBK text ending in CR LF; each write opens, appends and closes the
// file under a lock shared by every thread and (through a file lock) every process.

// The folder of the running program with its trailing "/", where the logs lie.
HALVEX_CORE_EXPORT QString ProgramFolder();
// The folder the logs are written to, with trailing "/": the program folder unless
// HALVEX_LOG_DIR or SetLogFolder names another (a read-only program folder).
HALVEX_CORE_EXPORT QString LogFolder();
HALVEX_CORE_EXPORT void SetLogFolder(const QString &folder);
// The clock of the log writers: the core clock (SetCoreClock); null restores the real one.
HALVEX_CORE_EXPORT void SetLogClock(std::function<QDateTime()> clock);
HALVEX_CORE_EXPORT QDateTime LogNow();
// The system's date-and-time text: short date and long time, the time left out at midnight.
HALVEX_CORE_EXPORT QString LogDateTimeText(const QDateTime &dateTime);

// "【" + date and time + "】" + Text appended to "HalvexLog.txt". Never fails to the caller.
HALVEX_CORE_EXPORT void LogError(const QString &Text);
// The same line appended to "Log/HalvexExceptionLog" + yyyy-MM-dd + ".ExcLog". Never fails.
HALVEX_CORE_EXPORT void ExceptionLog(const QString &Text);
// Deletes the exception logs dated seven days ago or earlier, and those whose name holds no date.
// File errors raise EHalvexError.
HALVEX_CORE_EXPORT void DelExpireExcLog();
// Appends Text as a line of "ErrorLog.txt". File errors raise EHalvexError.
HALVEX_CORE_EXPORT void SaveExceptionToErrorLogFile(const QString &Text);
// Does nothing.
HALVEX_CORE_EXPORT void LogInfo(const QString &Text);

// The unit's own Base64 form (unitSystemBase64.cpp)
// Standard alphabet, no "=" padding, no line breaks: n bytes give ceil(8n/6) characters.
HALVEX_CORE_EXPORT QByteArray OSBase64Encode(const QByteArray &Text);
// Decodes up to the first character outside the alphabet ("=", a line break, a blank) and
// keeps what was decoded so far; padded input therefore decodes too.
HALVEX_CORE_EXPORT QByteArray OSBase64Decode(const QByteArray &Text);

// Processes and threads (unitSystemProcess.cpp)
// Programs start without a shell: the command line is split into arguments the Windows way
// (quotes group), and the program is found by path, a name the system's data writes ("x.exe"
// is "x"), in the running program's folder, or on PATH. ShowMode has no meaning here.

#include <memory>

class QThread;

// Starts the command in WorkDir (when not empty) as a detached process; true when it started.
HALVEX_CORE_EXPORT bool OSCreateProcess(const QString &WorkDir, const QString &CommandLine, int ShowMode);
// Starts the command like OSCreateProcess, waits for its end and returns its exit code (128 +
// the signal when a signal ended it); -1 when it could not be started.
HALVEX_CORE_EXPORT int OSExecAndWait(const QString &WorkDir, const QString &CommandLine, int ShowMode);
// Stops running programs of this installation and this user: ExeName ("Halvex.exe", "Halvex",
// or a path inside the root) names the executable under the root's "bin/"; only processes
// whose executable is exactly that file are stopped (quit request, SIGTERM, SIGKILL, bounded).
// Unless All, the first successful stop ends the walk. The result is that of the last stop;
// false when nothing matched. Never raises.
HALVEX_CORE_EXPORT bool KillProcess(const QString &ExeName, bool All);
// Asks the thread to stop (interruption request and event-loop quit) and frees it once it
// has finished; the pointer is set to null at once. A thread is never killed, so no lock it
// holds is left behind; one that does not finish within a few seconds is freed when it does.
// Never raises.
HALVEX_CORE_EXPORT void ForceTerminateThread(QThread *&Thread);
// True when this library's code is part of the program itself (the loader compiles the core
// in), false inside the shared core package.
HALVEX_CORE_EXPORT bool IsMainApplication();
// The file of the program or library holding this code, and its folder with trailing "/".
HALVEX_CORE_EXPORT QString GetModuleFullName();
HALVEX_CORE_EXPORT QString GetModulePath();

// Folders and paths (unitSystemFiles.cpp)

// The folder for temporary files with its trailing "/".
HALVEX_CORE_EXPORT QString OSGetTempDir();
// A new empty file in the temporary folder, named with up to three characters of Prefix;
// empty when it cannot be made.
HALVEX_CORE_EXPORT QString OSGetTempFileName(const QString &Prefix);
// No Windows folder here: both give an empty text.
HALVEX_CORE_EXPORT QString OSGetWindowsDir();
HALVEX_CORE_EXPORT QString OSGetSystemDir();
HALVEX_CORE_EXPORT bool OSDirExists(const QString &Dir);
// Creates Dir with its missing parents; nothing for an empty Dir or "/".
HALVEX_CORE_EXPORT void OSForceDirectories(const QString &Dir);
// The trimmed Path with "/" appended when missing; an empty or blank Path stays empty.
HALVEX_CORE_EXPORT QString AddDirSuffix(const QString &Path);
// True for "/..." and for the Windows form "X:\..." / "X:/...".
HALVEX_CORE_EXPORT bool OSPathIsAbsolute(const QString &Path);
// RelativePath taken against BasePath ("\" read as "/"), "." and ".." resolved as text; an
// absolute RelativePath stands alone. Not confined: foreign path text goes through the
// normaliser (platform/HalvexPaths.h) instead.
HALVEX_CORE_EXPORT QString GetAbsolutePath(const QString &BasePath, const QString &RelativePath);
// "%NAME%rest": the first "%NAME%" replaced by the environment value when NAME is set.
HALVEX_CORE_EXPORT QString EnvironmentVariablePathToAbsolutePath(const QString &Path);
// False for an empty Name or one holding < > " [ ] |.
HALVEX_CORE_EXPORT bool OSValidFileName(const QString &Name);
// There are no 8.3 names here: the FileName forms give the last part of an existing Name
// (empty when Name does not exist); the Path forms give Path unchanged.
HALVEX_CORE_EXPORT QString OSShortToLongFileName(const QString &Name);
HALVEX_CORE_EXPORT QString OSLongToShortFileName(const QString &Name);
HALVEX_CORE_EXPORT QString OSShortToLongPath(const QString &Path);
HALVEX_CORE_EXPORT QString OSLongToShortPath(const QString &Path);

// Files (unitSystemFiles.cpp)

// Attribute bits of OSFileHasAttr as the system numbers them. Read-only: the owner may not
// write; hidden: the name begins with "."; archive: a plain file; system and volume: never.
inline constexpr int faReadOnly = 0x01;
inline constexpr int faHidden = 0x02;
inline constexpr int faSysFile = 0x04;
inline constexpr int faVolumeID = 0x08;
inline constexpr int faDirectory = 0x10;
inline constexpr int faArchive = 0x20;
inline constexpr int faAnyFile = 0x3F;

// The version values of a program (its "<program>.verinfo" sidecar, block "080403A8").
class HALVEX_CORE_EXPORT TOSFileVersionInfo
{
public:
    QString ProductName;
    QString ProductVersion;
    QString FileDescription;
    QString LegalCopyright;
    QString FileVersion;
    QString CompanyName;
    QString LegalTradeMarks;
    QString InternalName;
    QString OriginalFileName;
};

// Size of the file; -1 when it does not exist or is a folder.
HALVEX_CORE_EXPORT qint64 OSGetFileSize(const QString &FileName);
// The desktop's type name of the file (the shared MIME database's description, in the user's
// language, e.g. "plain text document"); empty when the file does not exist.
HALVEX_CORE_EXPORT QString OSGetFileType(const QString &FileName);
// Last change of the file; an invalid date-time when it does not exist.
HALVEX_CORE_EXPORT QDateTime OSFileDateTime(const QString &FileName);
// True when the file exists and has every bit of Attr.
HALVEX_CORE_EXPORT bool OSFileHasAttr(const QString &FileName, int Attr);
// Null when the program has no version sidecar.
HALVEX_CORE_EXPORT std::unique_ptr<TOSFileVersionInfo> OSFileVersionInfo(const QString &FileName);
// Deletes the plain files (and links, never what they point to) matching Mask ("dir/*.log")
// in Mask's folder; stops at the first that cannot be deleted. False then, and when nothing
// matched.
HALVEX_CORE_EXPORT bool OSDeleteFiles(const QString &Mask);
// Does nothing; false.
HALVEX_CORE_EXPORT bool OSDeleteFilesEx(const QStringList &Masks);
// Deletes the contents of Dir (entries whose name begins with "." stay), sub-folders
// recursively, then Dir itself when RemoveDir and all went well. Links are removed, never
// followed; Dir itself must not be a link. False for a missing Dir, an empty path or "/", and
// when any deletion failed (the walk goes on).
HALVEX_CORE_EXPORT bool OSClearDir(const QString &Dir, bool RemoveDir);
// The same, deleting only files whose last three characters equal (case counts) one of
// ExtNames; other files stay.
HALVEX_CORE_EXPORT bool OSClearDirByExtName(const QString &Dir, bool RemoveDir, const QStringList &ExtNames);
// The bare names of Dir's entries matching Mask (Windows wildcards, case ignored, "*.*" is
// everything). Recursive: matching sub-folders are searched instead of listed (links to
// folders are not followed). Without it, matching folders are listed too, "." and ".."
// included. An empty Dir or "/" gives nothing.
HALVEX_CORE_EXPORT QStringList FindFileList(const QString &Dir, const QString &Mask, bool Recursive);
// Adds Dir's plain files whose last three characters equal one of ExtNames (case ignored):
// as Dir + name when WithPath, else the bare name; files of sub-folders (Recursive; links not
// followed) always as sub-folder path + "/" + name. Entries beginning with "." are skipped.
// An empty Dir or "/" adds nothing.
HALVEX_CORE_EXPORT void FindFilesByExName(const QString &Dir, const QStringList &ExtNames, bool WithPath,
                                          QStringList &List, bool Recursive);
// Copies a file or a folder tree (links copied as links); into Dest when Dest is an existing
// folder, else as Dest. Existing files are replaced. OwnerWindow is not used.
HALVEX_CORE_EXPORT bool CopyFileOrDir(const QString &Source, const QString &Dest, quintptr OwnerWindow = 0);
// Deletes for real the files or folder trees Files names (several separated by NUL
// characters), removing links and never what they point to. Raises EHalvexError when one
// is missing, is "/" or empty, or cannot be deleted.
HALVEX_CORE_EXPORT void ToRecycle(quintptr OwnerWindow, const QString &Files);
// Writes (replacing) or reads a whole file; EHalvexError on failure.
HALVEX_CORE_EXPORT void ByteArrayToFIle(const QByteArray &Bytes, const QString &FileName);
HALVEX_CORE_EXPORT QByteArray FileToByteArray(const QString &FileName);
// Deletes the objects from the last to the first and empties the list.
template <typename T> void FreeArray(QList<T *> &Objects)
{
    for (qsizetype i = Objects.size() - 1; i >= 0; --i)
        delete Objects[i];
    Objects.clear();
}

// Registry and INI files (unitSystemRegistry.cpp)
// The registry is the hive files of platform/Registry.h; a root text "HKEY_LOCAL_MACHINE"
// (exactly) means the local machine, any other the current user.

// The value Name of Key under the current user (the key is created when missing).
HALVEX_CORE_EXPORT QString ReadRegKey(const QString &Key, const QString &Name);
// "Root,Key,Name" or "Key,Name" (current user); empty for any other count of parts.
HALVEX_CORE_EXPORT QString ReadRegKeyValue(const QString &Spec);
HALVEX_CORE_EXPORT QString ReadRegKeyValue(const QString &Root, const QString &Key, const QString &Name);
HALVEX_CORE_EXPORT void WriteRegKeyValue(const QString &Root, const QString &Key, const QString &Name,
                                         const QString &Value);
// With a Name the value is deleted, with an empty Name the whole key.
HALVEX_CORE_EXPORT void DeleteRegKeyOrValue(const QString &Root, const QString &Key, const QString &Name);
// An entry of an INI file (found by exact name, then ignoring case); Default when missing.
HALVEX_CORE_EXPORT QString ReadIniFile(const QString &FileName, const QString &Section, const QString &Ident,
                                       const QString &Default);
// Writes the entry, keeping the rest of the file and its encoding (a new file is GBK).
HALVEX_CORE_EXPORT void WriteIniFile(const QString &FileName, const QString &Section, const QString &Ident,
                                     const QString &Value);

// Resources (unitSystemFiles.cpp)
// Resources are Qt resources at ":/<ResType>/<ResName>".

// The resource's UTF-8 text with CR LF after every line; empty when it is missing.
HALVEX_CORE_EXPORT QString GetResourceAsString(const QString &ResName, const QString &ResType);
// The resource's bytes in the form of OSBase64Encode; empty when it is missing.
HALVEX_CORE_EXPORT QString GetResourceStreamAsString(const QString &ResName, const QString &ResType);

// URLs and file names from outside (unitSystemUrl.cpp)

// A split URL. URLScheme: 1 FTP, 2 Gopher, 3 HTTP, 4 HTTPS, 5 file, 6 news, 7 mail.
struct HALVEX_CORE_EXPORT TURL
{
    quint32 URLScheme = 0;
    quint32 URLPort = 0;
    QString URLSite; // the path part, with its query, undecoded
    QString URLHost;
    QString URLSchemeName;
};

// Raises EHalvexError "url为空" for an empty URL and "不是合法url格式" for one that does not split
// into a known scheme.
HALVEX_CORE_EXPORT TURL ParseUrl(const QString &URL);
// Byte by byte over the GBK form of Text.
HALVEX_CORE_EXPORT QString URLEncode(const QString &Text, bool SpaceAsPlus);
// Raises EConvertError "Invalid hex digit in URL"; the bytes are read as GBK.
HALVEX_CORE_EXPORT QString URLDecode(const QString &Text);
// The last part of the URL's path (query and fragment cut off), or empty; the result is always
// empty or a single safe file name (IsSafeFileName), so it can be joined to a folder.
HALVEX_CORE_EXPORT QString ExtractFileNameByUrl(const QString &URL);
// True for a single safe file name from outside the program (server replies, catalogue rows):
// not empty, at most 255 bytes, no "/", "\", ":" or control characters, no "..", and not
// beginning with "." (no hidden or special names).
HALVEX_CORE_EXPORT bool IsSafeFileName(const QString &Name);

// System information, start-up parameters, identity checks (unitSystemInfo.cpp)
// Linux answers of the machine queries; where Linux has no counterpart the routine gives the
// neutral answer its comment names.

// The core clock: every routine that compares with "now" reads it, so tests can fix the time.
// SetCoreClock returns the previous clock; null restores the real one.
using THalvexClock = std::function<QDateTime()>;
HALVEX_CORE_EXPORT THalvexClock SetCoreClock(THalvexClock clock);
HALVEX_CORE_EXPORT QDateTime CoreNow();

// The value of a start-up parameter: "True" for a parameter equal to Name, the rest after
// "Name=" (case kept) for one that begins so; names compare upper-cased, the last match wins;
// empty when none matches. The first form reads the running program's arguments (not argv[0]).
HALVEX_CORE_EXPORT QString GetStartupParam(const QString &Name);
// Where the first form reads its parameters: set returns the previous source; null restores the
// program's arguments (tests start windows as if started with given parameters).
using THalvexStartupParams = std::function<QStringList()>;
HALVEX_CORE_EXPORT THalvexStartupParams SetStartupParams(THalvexStartupParams params);
HALVEX_CORE_EXPORT QString GetStartupParam(const QStringList &Params, const QString &Name);

// Run at session start: the XDG autostart entry "HalvexAutoRun.desktop" in AutostartDir (default:
// $XDG_CONFIG_HOME/autostart/) starting ExePath, or "HalvexLoader" beside the running program
// when ExePath is empty; Enable false removes the entry (nothing when it is absent).
HALVEX_CORE_EXPORT void SetRunOnOSStartup(bool Enable, const QString &ExePath,
                                          const QString &AutostartDir = QString());
HALVEX_CORE_EXPORT QString AutostartEntryPath(const QString &AutostartDir = QString());
// The start-up check: no operating-system message exists on Linux, so the result is false; a
// screen narrower than 1024 pixels gets the resolution hint.
HALVEX_CORE_EXPORT bool CheckSystemComp();

struct HALVEX_CORE_EXPORT TOSMemoryStatus
{
    int MemoryLoad = 0; // percent
    quint64 TotalPhys = 0;
    qint64 AvailPhys = 0, TotalPageFile = 0, AvailPageFile = 0, TotalVirtual = 0, AvailVirtual = 0;
};
struct HALVEX_CORE_EXPORT TOSDiskStatus
{
    QString DiskName;
    int DiskType = 0; // 2 removable, 3 fixed, 4 remote (the Windows drive types)
    qint64 AvailableSpace = 0, TotalSpace = 0, TotalFreeSpace = 0;
};
enum TWinVer
{
    WinNone,
    Win95,
    Win98,
    WinMe,
    Win2000,
    WinServer2000,
    WinXp,
    WinXp64,
    WinServer2003,
    WinHomeServer,
    WinServer2003R2,
    WinVista,
    WinServer2008,
    WinServer2008R2,
    Windows7,
    Windows8,
    WinServer2012
};

// /proc/meminfo; nullptr when it cannot be read. The page file is what a Windows commit limit
// counts: TotalPageFile is physical memory plus swap, AvailPageFile that total minus Committed_AS
// (not below 0). (Linux's CommitLimit is a policy value, by default half the memory plus swap.)
HALVEX_CORE_EXPORT std::unique_ptr<TOSMemoryStatus> OSGetMemStat();
// The same from a file in /proc/meminfo's form.
HALVEX_CORE_EXPORT std::unique_ptr<TOSMemoryStatus> OSMemStatFromFile(const QString &FileName);
// Total memory in gigabytes, "0.00" + "GB".
HALVEX_CORE_EXPORT QString GetMemory();
// The processor's name: CpuNameFromBrand of CpuBrandString; empty when there is none.
HALVEX_CORE_EXPORT QString GetCPU();
// The text of a brand string up to its first NUL, without the blanks that pad it on either side.
HALVEX_CORE_EXPORT QString CpuNameFromBrand(const QByteArray &Brand);
// The frequency CpuBrandString names, in the unit's odd scale (see CpuHzFromBrand).
HALVEX_CORE_EXPORT double GetCPUHZ();
// The brand string as the processor reports it (identification leaves 80000002h to 80000004h, 48
// bytes with their padding); the kernel's model name on processors without them; empty when none.
// A reader set with SetCpuBrandReader answers instead (tests give another processor's brand).
HALVEX_CORE_EXPORT QByteArray CpuBrandString();
using THalvexCpuBrandReader = std::function<QByteArray()>;
// Sets the reader (an empty one restores the processor's); returns the previous one.
HALVEX_CORE_EXPORT THalvexCpuBrandReader SetCpuBrandReader(THalvexCpuBrandReader Reader);
// From a brand string: its text without the blanks and NULs that pad it on either side is laid
// out as early processors report it, right-aligned in 47 characters and a NUL, so the frequency
// ends it; its last 16 characters as four groups of four: a fourth group beginning with G gives
// the third group x 1024 x 1024 (1 when no number), with M x 1024 (1024 when no number);
// otherwise (a brand without a frequency, no brand) 0.
HALVEX_CORE_EXPORT double CpuHzFromBrand(const QByteArray &Brand);
// The file system holding Drive; nullptr when the space query fails.
HALVEX_CORE_EXPORT std::unique_ptr<TOSDiskStatus> OSGetDiskStat(const QString &Drive);
// Millimetres and pixels at a dots-per-inch value; 0 means the current printer's resolution (the
// printer GetCurrentPrinterHandle last opened, else the default printer), 96 without a printer.
HALVEX_CORE_EXPORT double HorPiextoMill(int Pixels, int DotsPerInch = 0);
HALVEX_CORE_EXPORT double VerPiextoMill(int Pixels, int DotsPerInch = 0);
HALVEX_CORE_EXPORT double HorMilltoPiex(double Millimetres, int DotsPerInch = 0);
HALVEX_CORE_EXPORT double VerMilltoPiex(double Millimetres, int DotsPerInch = 0);
// Printers of the system's print service (CUPS), read through libhalvex_print.so beside the core,
// which is opened with the first of these calls. Ports are the printers' device URIs.
using TPrinterInfo = THalvexPrinterInfo;
struct THalvexPrinterConnection;
// An open connection to the print service for one printer; closed when the object goes.
class HALVEX_CORE_EXPORT TPrinterHandle
{
public:
    TPrinterHandle(THalvexPrinterConnection *Connection, void (*Close)(THalvexPrinterConnection *),
                   bool (*Read)(THalvexPrinterConnection *, THalvexPrinterInfo *));
    ~TPrinterHandle();
    TPrinterHandle(const TPrinterHandle &) = delete;
    TPrinterHandle &operator=(const TPrinterHandle &) = delete;
    // The printer's record; false when the print service does not answer for it.
    bool Read(TPrinterInfo &Info) const;

private:
    THalvexPrinterConnection *m_connection;
    void (*m_close)(THalvexPrinterConnection *);
    bool (*m_read)(THalvexPrinterConnection *, THalvexPrinterInfo *);
};
// The print service's default printer (the user's choice first); empty when there is none or the
// service does not answer.
HALVEX_CORE_EXPORT QString GetDefaultPrinterName();
// The device URIs of the service's printers, each once, in the service's order (none without
// printers). Raises EHalvexError when the service cannot be asked or the library cannot be opened.
HALVEX_CORE_EXPORT QStringList GetWinPortNames();
// nullptr for an empty name, a printer the print service does not list (case ignored) or a service
// that does not answer; the caller owns the handle. An opened printer becomes the current printer.
HALVEX_CORE_EXPORT std::unique_ptr<TPrinterHandle> GetCurrentPrinterHandle(const QString &PrinterName);
// The printer's record; empty when the printer cannot be opened or read.
HALVEX_CORE_EXPORT TPrinterInfo GetCurrentPrinterInformation(const QString &PrinterName);
// The printer status code as its Chinese text ("未知" for any code the table does not hold).
HALVEX_CORE_EXPORT QString GetPrinterPortName(quint32 Status);
// Windows versions: WinNone, and as the edition the kernel's name and release and the word size
// ("Linux 6.1.0-18-amd64 64位"); the edition stays as it was when uname fails.
HALVEX_CORE_EXPORT TWinVer GetWindowsSystemVersion(QString &Edition);
HALVEX_CORE_EXPORT QString OSGetOSVerName();
enum TOSWinPlatformType
{
    osWIN32,
    osWIN9X,
    osWINNT
};
struct HALVEX_CORE_EXPORT TOSWinVersionInfo
{
    int MajorVersion = 0, MinorVersion = 0, BuildNumber = 0;
    int PlatformID = 2;
    TOSWinPlatformType PlatformType = osWINNT;
};
// The Windows extended version record, in its 156-byte form with single-byte text.
struct TOSVersionInfoEx
{
    quint32 dwOSVersionInfoSize;
    quint32 dwMajorVersion, dwMinorVersion, dwBuildNumber, dwPlatformId;
    char szCSDVersion[128];
    quint16 wServicePackMajor, wServicePackMinor, wSuiteMask;
    quint8 wProductType, wReserved;
};
static_assert(sizeof(TOSVersionInfoEx) == 156);
// Zero-fills Info, sets its size to 156 and fills it from the running kernel and the distribution's
// release file (/etc/os-release, else /usr/lib/os-release), see OSVersionInfoFrom; false with the
// size 0 when the kernel's release gives no version.
HALVEX_CORE_EXPORT bool GetOSVersionInfo(TOSVersionInfoEx &Info);
// The record from a kernel release ("6.1.0-18-amd64": major 6, minor 1, build 0; the NT platform 2)
// and a release file's text: the service-pack text is its PRETTY_NAME (UTF-8, cut before 128 bytes
// at a whole character), the service-pack numbers the first two numbers of its VERSION_ID ("22.04":
// 22 and 4), the product type 1 (a workstation). False with the size 0 when the release does not
// begin with a number.
HALVEX_CORE_EXPORT bool OSVersionInfoFrom(const QString &KernelRelease, const QString &OsRelease,
                                          TOSVersionInfoEx &Info);
// Major, minor and build from a kernel release text ("6.1.0-18-amd64" gives 6, 1, 0); nullptr
// when it does not begin with a number.
HALVEX_CORE_EXPORT std::unique_ptr<TOSWinVersionInfo> OSWinVersionFromRelease(const QString &Release);
// The running kernel's release (uname); nullptr when that fails.
HALVEX_CORE_EXPORT std::unique_ptr<TOSWinVersionInfo> OSGetOSVerinfo();
// The distribution's name (/etc/os-release PRETTY_NAME); empty when unknown.
HALVEX_CORE_EXPORT QString GetSystemVersion();
// True on a 64-bit system: a 64-bit program, or a 32-bit one on a 64-bit kernel.
HALVEX_CORE_EXPORT bool IsWin64();
// True for uname's machine name of a 64-bit kernel ("x86_64", "aarch64"; not "i686", "armv7l").
HALVEX_CORE_EXPORT bool IsMachine64Bit(const QString &Machine);

// Checks a resident identity card number; 0 when valid, else the first failing step's code with
// its message in Msg (1 length or characters, 2 area, 3 birth date, 4 birth date after
// CoreNow(), 5 check character). The date is checked by the calendar, not a locale parser.
HALVEX_CORE_EXPORT int VerifyIDCARD(const QString &ID, QString &Msg);
