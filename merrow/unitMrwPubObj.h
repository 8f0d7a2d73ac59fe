#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

// The sealing library's utility object: its folders, its settings file "Syscfg.ini", two
// values in the user's registry hive and its diagnostic log. One instance per process.
class TMrwPubObj
{
public:
    TMrwPubObj(int Value, bool WriteRegistry);
    TMrwPubObj(const TMrwPubObj &) = delete;
    TMrwPubObj &operator=(const TMrwPubObj &) = delete;

    // The folder of the library file itself (not the host program's), with a trailing "/".
    std::string ModuleFolder();
    // The module folder, or with [Comm] MultiClient=1 the per-user folder (see the source).
    std::string WorkFolder();
    std::string IniFileName();

    // The value (at most 2047 bytes) or Default; with WriteBack an empty value becomes Default
    // and is written back.
    std::string ReadIniValue(const std::string &File, const std::string &Section, bool WriteBack,
                             const std::string &Default, const std::string &Key);
    bool WriteIniValue(const std::string &File, const std::string &Section, const std::string &Value,
                       const std::string &Key);
    std::string ReadConfigValue(const std::string &Section, const std::string &Key, bool WriteBack,
                                const std::string &Default);

    // Kind 1 writes Value as text, kind 4 as a whole number (0 when it is none); a key path
    // starting with "\" is taken from the user's hive. False (logged "不能写 '<Name>'") when
    // the hive cannot be written: the library never raises into its host.
    bool WriteRegValue(int Kind, const std::string &KeyPath, const std::string &Value,
                       const std::string &Name);
    bool WriteAppRegValue(const std::string &Name, const std::string &Value);

    void SetAppName(const std::string &Name);
    void SetLogSwitch(const std::string &MarkerName, const std::string &LogPrefix, bool AddTime);
    // Appends a line (UTF-8 text, written as GBK) when logging is on; failures are silent.
    void WriteLog(const std::string &Text);

    // Zips one file into ZipName (1 on success), or extracts every member of ZipName with its
    // folders into DestFolder, confined to it and all or nothing, returning the count of the
    // archive's entries; no member may replace the library's own file, nor be or replace a
    // program or library in the library's folder and below. Failures raise.
    int ZipFile(const std::string &Source, const std::string &ZipName);
    int UnzipFile(const std::string &ZipName, const std::string &DestFolder);

    const std::string &AppName() const { return FAppName; }
    bool LogEnabled() const { return FLogEnabled; }

private:
    std::string LogFileName() const;

    [[maybe_unused]] int FValue = 0; // stored, not used
    std::string FAppName = "Qolv";
    std::string FWorkFolder;
    std::string FIniFile = "Syscfg.ini";
    std::string FIniSection = "Comm";
    std::string FRegPath = "\\SOFTWARE\\Qolv\\";
    std::string FSecondConfig = "scanparam.cfg";
    std::atomic<bool> FLogEnabled = false;
    std::mutex FLogLock;
    std::string FLogMarker = "bLog";
    std::string FLogPrefix = "~log";
    std::chrono::steady_clock::time_point FLastTick;
    std::string FPathPart; // put in front of the file names; empty
    bool FWriteRegistry = true;
    bool JsTime = false;
    std::string FModuleFolder;
};

// The instance, made on first use; the arguments count only then.
TMrwPubObj *GetMrwPubObj(int Value = 0, bool WriteRegistry = true);
// Frees the instance (the library's unload).
void FreeMrwPubObj();
