#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/unit/config/unitHalvexSystemKeys.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>

// The diagnostic log: records (module, method, level, category, text) written to daily files in
// "Log/" of the log folder, one DES string line (the OSDesEncode form under the deployment's
// LogKey) per text line, filtered by "LogConfig.INI" of the program folder.
class HALVEX_CORE_EXPORT THalvexLogHelper
{
public:
    // Where the settings file is read and where "Log/" goes (both with trailing "/"), and the
    // clock; empty or null: the program folder, the log folder and the log clock of unitSystem.
    explicit THalvexLogHelper(const QString &configFolder = QString(), const QString &logFolder = QString(),
                              std::function<QDateTime()> clock = nullptr);
    ~THalvexLogHelper();
    THalvexLogHelper(const THalvexLogHelper &) = delete;
    THalvexLogHelper &operator=(const THalvexLogHelper &) = delete;

    // Writes one record when Level and Module pass the filters. Never raises: a record that
    // cannot be written (no key, file error) is reported on standard error and dropped.
    void WriteLog(const QString &Module, const QString &Method, const QString &Content,
                  const QString &Category, int Level);
    // The lines of a log file decoded with the log key; null when the file does not exist. A line
    // that does not decode is given as "[无法解密的记录]" and reading goes on.
    std::unique_ptr<QStringList> ReadLog(const QString &FileName) const;

    bool LogEnabled() const;
    // On: level 2147483647; off: 0. A change is stored as the global configuration value
    // "SYSTEM.HALVEXLOGENABLED" through the store that SetConfigWriter names.
    void SetLogEnabled(bool value);

    // How the writer stores a global configuration value (the configuration store connects it).
    using ConfigWriter = std::function<void(const THalvexConfigKeyName &key, const QString &value)>;
    static void SetConfigWriter(ConfigWriter writer);

    int CurrentLogLevel() const;
    bool SaveToUserlog() const { return FSaveToUserlog; }
    QStringList CurrentLogModule() const { return FCurrentLogModule; }
    // The files of today: "<yyyyMMdd>.Data" (system log) and ".Log" (user log).
    QString SystemLogFile() const;
    QString UserLogFile() const;

    static constexpr const char *kDamagedLine = "[无法解密的记录]";

private:
    QString ReadSetting(const QString &Section, const QString &Ident, const QString &Default);
    QString LogFileOf(const char *suffix) const;

    QString m_configFolder;
    QString m_logFolder;
    std::function<QDateTime()> m_clock;
    bool FSaveToUserlog = false;
    int FCurrentLogLevel = 0;
    QStringList FCurrentLogModule;
    mutable std::mutex m_mutex; // one record at a time, from opening the files to closing them
};

// The package's one writer: set by halvex_core_initialize, null outside it.
extern HALVEX_CORE_EXPORT THalvexLogHelper *HalvexLogHelper;

// Splits by the class library's delimited-text rule: ";" and blanks outside double quotes
// separate entries; a doubled quote inside quotes is one quote.
HALVEX_CORE_EXPORT QStringList SplitDelimitedText(const QString &text, QChar delimiter);

// Connects the early logging hook of the platform layer to HalvexLogHelper (module "Platform",
// category "SYSTEM"; errors at level 0, warnings 1, information 2, debug 3); Disconnect restores
// standard error.
HALVEX_CORE_EXPORT void ConnectPlatformLogToHalvexLog();
HALVEX_CORE_EXPORT void DisconnectPlatformLog();
