#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/unit/config/unitHalvexSystemKeys.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QVariant>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct TSystemConfigRow;

namespace halvex::config_detail {

// A key of the store's cache, kept upper case, with its folded hash (FoldedKeyHash). Compared with
// ASCII letter case folded, so a key in any ASCII letter case is found in one probe; other letters
// compare as they are. The hash is compared first, and a probe brings its key's hash along.
struct CacheKey
{
    explicit CacheKey(const QString &Text) : Text(Text), Hash(FoldedKeyHash(Text)) {}
    // A probe: the key it is made of is only referred to (no copy, no call into Qt).
    static CacheKey Probe(const QString &Key, size_t Hash)
    {
        CacheKey probe;
        probe.Probed = &Key;
        probe.Hash = Hash;
        return probe;
    }
    const QString &View() const { return Probed ? *Probed : Text; }

    QString Text;
    const QString *Probed = nullptr;
    size_t Hash = 0;

private:
    CacheKey() = default;
};
bool operator==(const CacheKey &a, const CacheKey &b) noexcept;
size_t qHash(const CacheKey &key, size_t seed) noexcept;
using Cache = QHash<CacheKey, QString>;

} // namespace halvex::config_detail

// A source of values for one macro prefix of RevertString ("<UI:NAME>" asks the provider
// registered under "UI" for NAME).
class HALVEX_CORE_EXPORT THalvexConfigProvider
{
public:
    virtual ~THalvexConfigProvider();
    virtual QString GetConfig(const QString &Name) = 0;
};

// The configuration store: the cached global values, the current user's values read from the
// table, macro expansion, and the typed keys of unitHalvexSystemKeys.h.
//
// Thread safety: the typed fields, the change marks, the providers and changes of the cache are
// guarded by one lock of the store, held for a single read or update and never across database work
// or a provider call; a cache read takes it only after a change. Table work runs under the database
// lock of the data module.
class HALVEX_CORE_EXPORT THalvexSytemConfig
{
public:
    THalvexSytemConfig();
    virtual ~THalvexSytemConfig();
    THalvexSytemConfig(const THalvexSytemConfig &) = delete;
    THalvexSytemConfig &operator=(const THalvexSytemConfig &) = delete;

    // Reads the three per-user keys of the current user (false when nobody is logged in).
    virtual void LoadUserConfig();
    // Rebuilds the global cache from the global rows and reads every global key into its field.
    virtual void LoadGlobalConfig();
    // Gives a new user copies of user 1's rows (protected values are not copied).
    virtual void InitSystemConfig(int UserID);
    // Category -> description of the categories with a "SYSCAT." code; Filter: comma list.
    virtual QMap<QString, QString> SystemConfigCategory(const QString &Filter);
    virtual QList<TSystemConfigRow> SystemConfig(int UserID, const QString &Category);
    // The by-key entry points take a THalvexConfigKeyName: ConfigKeyName("CATEGORY.NAME") for a key
    // of the table, THalvexConfigKeyName::FromData for a name read from data.
    virtual void SetValueByUCN(int UserID, const THalvexConfigKeyName &Key, const QString &Value);
    // Every row of the key, of any user, becomes the user's with Value (one row remains; see TSystemDM).
    virtual void SetUidValueByCN(int UserID, const THalvexConfigKeyName &Key, const QString &Value);
    // "UserID.CATEGORY.NAME" -> effective value of every row of the user.
    virtual QList<QPair<QString, QString>> GetAllValueByUCN(int UserID);
    virtual QString GetValueByUCN(int UserID, const THalvexConfigKeyName &Key);
    virtual QString GetValueByCatName(const THalvexConfigKeyName &Key);
    virtual void SetUserValue(const THalvexConfigKeyName &Key, const QString &Value);
    virtual QString GetUserValue(const THalvexConfigKeyName &Key);
    virtual void SetGlobalValue(const THalvexConfigKeyName &Key, const QString &Value);
    // The cached global value (never reads the table); empty when there is none.
    virtual QString GetGlobalValue(const THalvexConfigKeyName &Key) const;

    // Expands the macros "<EV:ROOTPATH>", "<GC:key>", "<UC:key>", "<US:CURRENTUSER>",
    // "<RG:spec>" and "<XX:name>" of registered providers, innermost (last) first.
    QString RevertString(const QString &Text);
    // The store owns the provider; a second registration of a prefix is found after the first.
    void RegisterConfigProvider(const QString &Prefix, std::unique_ptr<THalvexConfigProvider> Provider);

    static QString CNCategory(const QString &Key);
    static QString CNName(const QString &Key);
    // ToStore: "nil" for a null or empty value. Otherwise: empty for exactly "nil".
    static QString ChangeNullString(const QVariant &Value, bool ToStore);

    THalvexChangedSCs HalvexChangedSCs() const;
    void SetHalvexChangedSCs(THalvexChangedSCs value);
    // Clears one mark and tells whether it was set (a service client about to rebuild itself).
    bool TestAndExcludeChangedSC(THalvexChangedSC sc);

    // The main window's initial left edge ("UI.FORMINITRIGHT" counts from the screen's right).
    int CalcMFromIniLeftByIniRight(int Width) const;
    int CalcMFromIniLeftByIniRight(int Width, int ScreenWidth) const;

    // The typed accessors, one per row of the key table.
#define HALVEX_CFG_SETTER_None(setter, type)
#define HALVEX_CFG_SETTER_Global(setter, type) void setter(const HalvexCfgType_##type &Value);
#define HALVEX_CFG_SETTER_GlobalAlways(setter, type) void setter(const HalvexCfgType_##type &Value);
#define HALVEX_CFG_SETTER_User(setter, type) void setter(const HalvexCfgType_##type &Value);
#define HALVEX_CFG_SETTER_Address(setter, type) void setter(const HalvexCfgType_##type &Value);
#define HALVEX_CFG_DECLARE(getter, setter, key, type, dflt, scope, policy, marks)                            \
    HalvexCfgType_##type getter() const;                                                                     \
    HALVEX_CFG_SETTER_##policy(setter, type)
    HALVEX_CONFIG_PROPERTIES(HALVEX_CFG_DECLARE)
#undef HALVEX_CFG_DECLARE

    // The remembered login: the trimmed name and the password. The password's row ends in protected form
    // even when it already held the same value in clear text (which the setter alone would skip).
    void RememberLogin(const QString &UserName, const QString &Password);

    // The same by identifier: the typed value and its setter (the table's policy applies).
    QVariant PropertyValue(THalvexConfigKey id) const;
    void SetPropertyValue(THalvexConfigKey id, const QVariant &value);

private:
    QVariant readKey(const THalvexConfigKeyDef &def, const QString &text, const QVariant &current) const;
    QString storedText(const THalvexConfigKeyDef &def, const QVariant &value) const;
    QString expandMacro(const QString &prefix, const QString &name);
    // The cache this thread reads (the lock is taken only when it changed since this thread's last read).
    const halvex::config_detail::Cache &currentCache() const;
    // Makes Cache the cache that readers see (m_lock held).
    void publishCache(std::shared_ptr<const halvex::config_detail::Cache> Cache);

    mutable std::mutex m_lock;
    // Upper-case key -> clear effective value. Never changed in place: a change publishes a new cache
    // under m_lock with a new generation, and each thread reads through its own reference to the cache
    // of the generation it last saw, so a read takes no lock while nothing changed.
    std::shared_ptr<const halvex::config_detail::Cache> m_cache;
    std::atomic<quint64> m_cacheGeneration{0};
    std::array<QVariant, kHalvexConfigKeyCount> m_values;
    THalvexChangedSCs m_changed;
    std::vector<std::pair<QString, std::shared_ptr<THalvexConfigProvider>>> m_providers;
};

// Created by halvex_core_initialize, freed by halvex_core_finalize; null outside them.
extern HALVEX_CORE_EXPORT THalvexSytemConfig *HalvexSystemConfig;
