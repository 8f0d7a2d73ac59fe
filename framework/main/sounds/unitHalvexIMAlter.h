#pragma once

#include "framework/core/unit/config/unitHalvexSystemKeys.h"
#include "framework/main/HalvexMainExport.h"

#include <QObject>
#include <QString>
#include <array>

// One kind of alert sound: the name shown, its on/off key and its file key (global values).
struct THalvexSoundEntry
{
    const char *Msg_Name;
    THalvexCheckedKey Msg_Sound_Active_Param;
    THalvexCheckedKey Msg_Sound_Path_Param;
};
inline constexpr int kSoundEntryCount = 4;
inline constexpr std::array<THalvexSoundEntry, kSoundEntryCount> kSoundEntries{{
    {"系统消息", ConfigKeyName("SYSTEM.ALERTSOUNDDEFAULTACTIVE"),
     ConfigKeyName("SYSTEM.ALERTSOUNDDEFAULTPATH")},
    {"聊天消息", ConfigKeyName("SYSTEM.ALERTSOUNDIMACTIVE"), ConfigKeyName("SYSTEM.ALERTSOUNDIMPATH")},
    {"聊天室消息", ConfigKeyName("SYSTEM.ALERTSOUNDGIMACTIVE"), ConfigKeyName("SYSTEM.ALERTSOUNDGIMPATH")},
    {"在线客服消息", ConfigKeyName("SYSTEM.ALERTSOUNDOLCSACTIVE"),
     ConfigKeyName("SYSTEM.ALERTSOUNDOLCSPATH")},
}};
inline constexpr THalvexCheckedKey kAlertSoundActiveKey = ConfigKeyName("SYSTEM.ALERTSOUNDACTIVE");
// The edition (SYSTEM.HALVEXMAINVERSIONNAME) that shows the online-service row; empty: none.
inline constexpr THalvexCheckedKey kOnlineServiceEditionKey = ConfigKeyName("SYSTEM.OLCSVERSIONNAME");

// The alert sounds: the master switch, the four kinds and their playback. A file value is an
// absolute path or a path below the root's "sound/" folder. Playback goes to the main thread's
// queue, so a caller never waits for it; a missing or unreadable file plays nothing.
class HALVEX_MAIN_EXPORT THalvexIMAlter : public QObject
{
    Q_OBJECT
public:
    THalvexIMAlter();

    bool AlterSoundActive() const { return FAlterSoundActive; }
    const QString &Path() const { return FPath; }

    void LoadIMAlterConfig();
    // Stores the master switch ("1"/"0") when it differs from the loaded one.
    void SetIMAlterSoundActive(bool Value);
    std::array<bool, kSoundEntryCount> GetAllAlter_Active() const;
    std::array<QString, kSoundEntryCount> GetAllAlter_Path() const;
    // Plays FileKey's file when the master switch and OnKey both hold exactly "1".
    void GetSoundAlter(const THalvexConfigKeyName &OnKey, const THalvexConfigKeyName &FileKey);
    bool PlayAlter(const THalvexConfigKeyName &FileKey);
    bool PlayAlter2(const QString &FilePath);
    // The text after the last Separator.
    static QString GetSoundName(const QString &Separator, const QString &Text);

    static bool SCTextToBoolean(const QString &Text);
    static QString SCTextFromBoolean(bool Value);
    // The root's "sound/" folder, with its trailing separator.
    static QString SoundFolder();
    // A stored file value as a path: an absolute one as it is, a relative one below the sound
    // folder (and never above it); empty when the value is blank or refused.
    static QString ResolveSoundPath(const QString &Value);

private:
    void PlayAlterThread(const QString &FileName);

    bool FAlterSoundActive = false;
    QString FPath;
};

// Made and freed by the main-shell package's start-up.
extern HALVEX_MAIN_EXPORT THalvexIMAlter *HalvexIMAlter;
