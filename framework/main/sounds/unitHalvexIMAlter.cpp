/*
 * Reads and writes the alert-sound settings held as global config values, and plays their files.
 * The master switch is cached in FAlterSoundActive by LoadIMAlterConfig and written back only when
 * SetIMAlterSoundActive changes it. The per-sound on/off and file values are read fresh from
 * globalValue on every call. Playback runs from GetSoundAlter through PlayAlter to PlayAlter2,
 * which resolves the stored value to a path, checks that it can be read, records it in FPath and
 * queues the actual play on this object's thread.
 */
#include "framework/main/sounds/unitHalvexIMAlter.h"

#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/main/formMainShared.h"
#include "platform/HalvexPaths.h"
#include "platform/PlatformLog.h"
#include "platform/qt/HalvexSound.h"

#include <QDir>
#include <QPointer>

THalvexIMAlter *HalvexIMAlter = nullptr;

using halvex::mainform::globalValue;

THalvexIMAlter::THalvexIMAlter() = default;

bool THalvexIMAlter::SCTextToBoolean(const QString &Text)
{
    const QString t = Text.trimmed();
    // Surrounding whitespace and letter case are ignored, so " True " gives true, while "yes" or
    // an empty value gives false.
    return t == QLatin1String("1") || t.toUpper() == QLatin1String("TRUE");
}

QString THalvexIMAlter::SCTextFromBoolean(bool Value)
{
    return Value ? QStringLiteral("1") : QStringLiteral("0");
}

QString THalvexIMAlter::GetSoundName(const QString &Separator, const QString &Text)
{
    // Example: with separator "/" and "sound/msg.wav" the result is "msg.wav"; text without the
    // separator comes back whole.
    const qsizetype at = Text.lastIndexOf(Separator);
    return at < 0 ? Text : Text.mid(at + Separator.size());
}

QString THalvexIMAlter::SoundFolder()
{
    // With no globals yet, the result is the relative "sound/".
    const QString root = HalvexGlobals ? HalvexGlobals->RootPath : QString();
    return root + QStringLiteral("sound/");
}

QString THalvexIMAlter::ResolveSoundPath(const QString &Value)
{
    QString text = Value.trimmed();
    if (text.isEmpty())
        return {};
    // Only the absolute check and the absolute branch see the slash-converted text; the relative
    // branch passes the original trimmed value.
    text.replace(u'\\', u'/');
    if (QDir::isAbsolutePath(text)) {
        const std::string normal = halvex::platform::paths::lexicallyNormal(text.toStdString());
        return QString::fromStdString(normal);
    }
    // Drive letters, UNC names and paths climbing out of the folder are refused.
    const auto inside = halvex::platform::paths::normaliseForeignPath(Value.trimmed().toStdString(),
                                                                      SoundFolder().toStdString());
    // An empty optional means the relative value was refused, and it is reported as an empty path.
    return inside ? QString::fromStdString(*inside) : QString();
}

void THalvexIMAlter::LoadIMAlterConfig()
{
    // Any text other than "1" or "true" turns the cached switch off.
    FAlterSoundActive = SCTextToBoolean(globalValue(kAlertSoundActiveKey));
}

void THalvexIMAlter::SetIMAlterSoundActive(bool Value)
{
    // The comparison is with the cached value, so a call made before LoadIMAlterConfig compares
    // with false.
    if (Value == FAlterSoundActive)
        return;
    // Without a system config nothing is stored, yet the cached switch still changes.
    if (HalvexSystemConfig)
        HalvexSystemConfig->SetGlobalValue(kAlertSoundActiveKey, SCTextFromBoolean(Value));
    FAlterSoundActive = Value;
}

std::array<bool, kSoundEntryCount> THalvexIMAlter::GetAllAlter_Active() const
{
    std::array<bool, kSoundEntryCount> result{};
    for (int i = 0; i < kSoundEntryCount; ++i)
        result[size_t(i)] = SCTextToBoolean(globalValue(kSoundEntries[size_t(i)].Msg_Sound_Active_Param));
    return result;
}

std::array<QString, kSoundEntryCount> THalvexIMAlter::GetAllAlter_Path() const
{
    std::array<QString, kSoundEntryCount> result;
    for (int i = 0; i < kSoundEntryCount; ++i)
        result[size_t(i)] = globalValue(kSoundEntries[size_t(i)].Msg_Sound_Path_Param);
    return result;
}

void THalvexIMAlter::GetSoundAlter(const THalvexConfigKeyName &OnKey, const THalvexConfigKeyName &FileKey)
{
    // Exactly "1": "TRUE" switches the settings table on but plays nothing here.
    if (globalValue(kAlertSoundActiveKey) == QLatin1String("1") && globalValue(OnKey) == QLatin1String("1"))
        PlayAlter(FileKey);
}

bool THalvexIMAlter::PlayAlter(const THalvexConfigKeyName &FileKey)
{
    return PlayAlter2(globalValue(FileKey));
}

// True means playback was queued, not that it was heard.
bool THalvexIMAlter::PlayAlter2(const QString &FilePath)
{
    const QString path = ResolveSoundPath(FilePath);
    if (path.isEmpty()) {
        // A blank value fails silently; only a non-blank refused value is logged.
        if (!FilePath.trimmed().isEmpty())
            halvex::platform::logMessage(halvex::platform::LogLevel::Warning,
                                         "Sound file refused: " + FilePath.toStdString());
        return false;
    }
    if (!SoundFileReadable(path))
        return false;
    // FPath holds the last queued path, set before that sound actually plays.
    FPath = path;
    // Queued so the caller returns at once; the call goes to this object's thread and is dropped
    // if the object is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, path] { PlayAlterThread(path); }, Qt::QueuedConnection);
    return true;
}

void THalvexIMAlter::PlayAlterThread(const QString &FileName)
{
    SoundPlayer().Play(FileName);
}
