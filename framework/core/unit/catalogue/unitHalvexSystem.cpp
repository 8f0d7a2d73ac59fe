/*
 * Implements the configuration store: values live in a table reached through the system data
 * module, keys listed as protected are encrypted on write and opened on read, and the global rows
 * are mirrored in an upper-case hash cache. The cache is never edited in place; each change copies
 * it, publishes the copy under m_lock with a new generation, and readers reach it through a
 * per-thread reference that is refreshed only when the generation moved. Typed fields, one per key
 * definition, are parsed from row text by readKey and turned back into row text by storedText;
 * SetPropertyValue writes the row first and then the field. The constructor fills every field from
 * its default, LoadGlobalConfig rebuilds the cache and the global fields, and LoadUserConfig reads
 * the user-scope fields. RevertString expands "<XX:name>" macros one at a time, folding
 * parent-folder steps after each.
 */
#include "framework/core/unit/catalogue/unitHalvexSystem.h"

#include "framework/core/dm/dmSystem.h"
#include "framework/core/unit/config/unitFoldedKeys.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitSystem.h"
#include "platform/DataProtection.h"
#include "platform/PlatformLog.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSet>
#include <algorithm>
#include <mutex>

// The process-wide store; code that reads it must run while it is set.
THalvexSytemConfig *HalvexSystemConfig = nullptr;

THalvexConfigProvider::~THalvexConfigProvider() = default;

namespace {

// Written by this version; rows of older installations hold the locale's short date form.
constexpr char kStoredDateTimeFormat[] = "yyyy-MM-dd HH:mm:ss";

// Macro expansion stops at these bounds (a value that keeps growing never repeats).
constexpr int kMaxExpansionPasses = 1000;
constexpr qsizetype kMaxExpandedLength = 32768;

// GetGlobalValue's probe folds only ASCII case, so a key containing any UTF-16 unit of 0x80 or
// above needs a second, upper-cased probe.
bool hasNonAsciiCharacter(QStringView key)
{
    return std::any_of(key.begin(), key.end(), [](QChar c) { return c.unicode() >= 0x80; });
}

void warn(const QString &text)
{
    halvex::platform::logMessage(halvex::platform::LogLevel::Warning, text.toStdString());
}

// Gives -1 when the globals are not created; SetUserValue and GetUserValue treat -1 as "no user"
// and do nothing.
int currentUserId()
{
    return HalvexGlobals ? HalvexGlobals->CurrentUser : -1;
}

// Throws instead of returning null, so every table call made before the data module exists fails
// with EHalvexError.
TSystemDM &systemDM()
{
    if (!SystemDM)
        throw EHalvexError(QStringLiteral("系统配置数据模块未创建"));
    return *SystemDM;
}

// The value a protected row holds for the program: clear text, or empty when it cannot be opened.
QString openStored(const QString &category, const QString &name, const QString &stored)
{
    // Keys that are not protected pass through untouched.
    if (!IsProtectedConfigKey(category, name))
        return stored;
    std::string clear;
    const QByteArray bytes = stored.toUtf8();
    switch (halvex::platform::unprotectString(std::string_view(bytes.constData(), size_t(bytes.size())),
                                              &clear)) {
    // The stored text is not in protected form and is handed back unchanged.
    case halvex::platform::UnprotectResult::Clear:
        return stored;
    case halvex::platform::UnprotectResult::Opened:
        return QString::fromUtf8(clear.data(), qsizetype(clear.size()));
    // Falls through to the warning, so a row that cannot be opened reads as empty rather than as
    // cipher text.
    case halvex::platform::UnprotectResult::Failed:
        break;
    }
    warn(QStringLiteral("configuration value %1.%2 is protected for another user or damaged; read as empty")
             .arg(category, name));
    return {};
}

// Runs before the row is written: when protection fails the exception stops the data module call,
// so the table keeps its old value. Empty and "nil" are stored as they are, keeping the null
// marker readable.
QString protectForStore(const QString &category, const QString &name, const QString &value)
{
    if (!IsProtectedConfigKey(category, name) || value.isEmpty() || value == QLatin1String("nil"))
        return value;
    std::string stored;
    const QByteArray bytes = value.toUtf8();
    if (!halvex::platform::protectString(std::string_view(bytes.constData(), size_t(bytes.size())), &stored))
        throw EHalvexError(QStringLiteral("无法加密保存%1.%2，配置未修改").arg(category, name));
    return QString::fromStdString(stored);
}

// Empty or blank text takes the default; only "1" or "true" in any case is true, so " True " gives
// true and "yes" gives false.
bool readBool(const QString &text, const char *dflt)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        t = QLatin1String(dflt);
    return t == QLatin1String("1") || t.toUpper() == QLatin1String("TRUE");
}

// Converts a field held in m_values into the return type of its generated getter.
template <class T> T fromVariant(const QVariant &v);
template <> QString fromVariant<QString>(const QVariant &v)
{
    return v.toString();
}
template <> bool fromVariant<bool>(const QVariant &v)
{
    return v.toBool();
}
template <> int fromVariant<int>(const QVariant &v)
{
    return v.toInt();
}
template <> qint64 fromVariant<qint64>(const QVariant &v)
{
    return v.toLongLong();
}
template <> QDateTime fromVariant<QDateTime>(const QVariant &v)
{
    return v.toDateTime();
}
template <> TMainFormState fromVariant<TMainFormState>(const QVariant &v)
{
    return TMainFormState(v.toInt());
}

template <class T> QVariant toVariant(const T &value)
{
    return QVariant::fromValue(value);
}
// A form state is held as a plain int, so field comparison and storedText's toInt see the same
// value.
template <> QVariant toVariant<TMainFormState>(const TMainFormState &value)
{
    return QVariant(int(value));
}

// "\.." or "/.." followed by a separator or the end.
bool isParentStep(const QString &text, qsizetype at)
{
    // Expects at < size; the "||" chain reads at + 3 only when it is inside the text.
    const QChar sep = text.at(at);
    if (sep != u'\\' && sep != u'/')
        return false;
    if (text.mid(at + 1, 2) != QLatin1String(".."))
        return false;
    return at + 3 == text.size() || text.at(at + 3) == u'\\' || text.at(at + 3) == u'/';
}

// Folds "folder\.." and "folder/.." away, never the first character's separator: so a root
// followed by "..\x" loses its last folder. A step with no folder before it stays.
QString foldParentSteps(QString text)
{
    // Starting at 1 keeps a separator at index 0 from ever being a step. Trace "C:\A\B\..\x": the
    // step is at 6, the previous separator at 4, and removing 5 characters from 4 gives "C:\A\x".
    qsizetype from = 1;
    while (from < text.size()) {
        qsizetype at = -1;
        for (qsizetype i = from; i + 2 < text.size(); ++i)
            if (isParentStep(text, i)) {
                at = i;
                break;
            }
        if (at < 0)
            break;
        qsizetype before = at - 1;
        while (before >= 0 && text.at(before) != u'\\' && text.at(before) != u'/')
            --before;
        // A separator at index 0, or none, means no folder can be dropped ("/a/../b" stays), so
        // the search resumes after the step. After a removal it restarts at 1, since
        // "x\a\b\..\..\y" first becomes "x\a\..\y" and then "x\y".
        if (before >= 1) {
            text.remove(before, at + 3 - before);
            from = 1;
        } else {
            from = at + 1;
        }
    }
    return text;
}

} // namespace

// The stored hash rules out most mismatches cheaply; the folded comparison goes through View, so a
// probe compares without copying its key.
bool halvex::config_detail::operator==(const CacheKey &a, const CacheKey &b) noexcept
{
    return a.Hash == b.Hash && FoldedKeysEqual(a.View(), b.View());
}

// The seed keeps the table's order its own; the folded hash itself is computed once per key.
size_t halvex::config_detail::qHash(const CacheKey &key, size_t seed) noexcept
{
    // Mixes the precomputed folded hash with the table's seed; equal folded keys give equal
    // hashes.
    return key.Hash ^ seed;
}

namespace {

// Generations of every store's cache, so that a generation names one cache of one store.
std::atomic<quint64> g_cacheGenerations{0};

// The cache this thread last read and its generation (0: none yet). The two read on every look-up are
// plain values (initial-exec, no initialiser: one load each); the reference that keeps the cache alive
// is taken only when the generation changed.
thread_local quint64 t_cacheGeneration __attribute__((tls_model("initial-exec"))) = 0;
// Plain pointer read on each look-up; valid while t_cacheOwner below holds the same cache.
thread_local const halvex::config_detail::Cache *t_cache __attribute__((tls_model("initial-exec"))) = nullptr;
// Keeps this thread's cache alive after the store publishes a newer one; replaced only on refresh.
thread_local std::shared_ptr<const halvex::config_detail::Cache> t_cacheOwner;

} // namespace

// The empty cache is published first, so currentCache never dereferences a null cache; each field
// is then parsed from empty text, giving its default.
THalvexSytemConfig::THalvexSytemConfig()
{
    {
        // publishCache expects m_lock held.
        std::scoped_lock lock(m_lock);
        publishCache(std::make_shared<const halvex::config_detail::Cache>());
    }
    for (const THalvexConfigKeyDef &def : HalvexConfigKeyDefs())
        m_values[size_t(def.Id)] = readKey(def, QString(), QVariant());
}

THalvexSytemConfig::~THalvexSytemConfig() = default;

// Splits at the first dot: "A.B.C" gives "A"; a key with no dot has an empty category and is all
// name.
QString THalvexSytemConfig::CNCategory(const QString &Key)
{
    const qsizetype dot = Key.indexOf(u'.');
    return dot < 0 ? QString() : Key.left(dot);
}

QString THalvexSytemConfig::CNName(const QString &Key)
{
    const qsizetype dot = Key.indexOf(u'.');
    return dot < 0 ? Key : Key.mid(dot + 1);
}

// Example: storing "" or a null variant gives "nil"; reading "nil" gives empty, while "NIL" stays
// as it is, since the test is case-sensitive.
QString THalvexSytemConfig::ChangeNullString(const QVariant &Value, bool ToStore)
{
    const QString text = Value.isNull() ? QString() : Value.toString();
    if (ToStore)
        return text.isEmpty() ? QStringLiteral("nil") : text;
    return text == QLatin1String("nil") ? QString() : text;
}

void THalvexSytemConfig::InitSystemConfig(int UserID)
{
    systemDM().InitUserSystemConfig(UserID);
}

QMap<QString, QString> THalvexSytemConfig::SystemConfigCategory(const QString &Filter)
{
    return systemDM().SystemConfigCategory(Filter);
}

QList<TSystemConfigRow> THalvexSytemConfig::SystemConfig(int UserID, const QString &Category)
{
    // Every row is opened so callers never see the protected form.
    QList<TSystemConfigRow> rows = systemDM().SystemConfig(UserID, Category);
    for (TSystemConfigRow &row : rows)
        row.Value = openStored(row.Category, row.Name, row.Value);
    return rows;
}

namespace {

THalvexConfigKeyName upperCased(const THalvexConfigKeyName &Key)
{
    return THalvexConfigKeyName::FromData(Key.Category().toUpper(), Key.Name().toUpper());
}

} // namespace

// Only protects and writes the row; the key is used as given and the cache is left alone, unlike
// SetGlobalValue.
void THalvexSytemConfig::SetValueByUCN(int UserID, const THalvexConfigKeyName &Key, const QString &Value)
{
    systemDM().SetValueByUCN(UserID, Key, protectForStore(Key.Category(), Key.Name(), Value));
}

void THalvexSytemConfig::SetUidValueByCN(int UserID, const THalvexConfigKeyName &Key, const QString &Value)
{
    // Upper-cased so that the cache key matches those LoadGlobalConfig builds.
    const THalvexConfigKeyName key = upperCased(Key);
    systemDM().SetUidValueByCN(UserID, key, protectForStore(key.Category(), key.Name(), Value));
    // The key's global row now is the user's: the cache follows the table.
    std::scoped_lock lock(m_lock);
    // Copy, change, publish: threads may still be reading the old cache through their own
    // references.
    auto cache = std::make_shared<halvex::config_detail::Cache>(*m_cache);
    const halvex::config_detail::CacheKey cached(key.Key());
    // User 0's row is the global row, so the cache takes the clear value; for another user the
    // global row is gone, so its cached entry is dropped.
    if (UserID == 0)
        cache->insert(cached, Value);
    else
        cache->remove(cached);
    publishCache(std::move(cache));
}

QList<QPair<QString, QString>> THalvexSytemConfig::GetAllValueByUCN(int UserID)
{
    QList<QPair<QString, QString>> rows = systemDM().GetAllValueByUCN(UserID);
    for (auto &row : rows) {
        // "0.LOGIN.LOGINPASSWORD" loses its id and becomes category "LOGIN", name "LOGINPASSWORD";
        // with no dot, indexOf gives -1 and the whole text is kept.
        const QString key = row.first.mid(row.first.indexOf(u'.') + 1);
        row.second = openStored(CNCategory(key), CNName(key), row.second);
    }
    return rows;
}

QString THalvexSytemConfig::GetValueByUCN(int UserID, const THalvexConfigKeyName &Key)
{
    return openStored(Key.Category(), Key.Name(), systemDM().GetValueByUCN(UserID, Key));
}

QString THalvexSytemConfig::GetValueByCatName(const THalvexConfigKeyName &Key)
{
    return openStored(Key.Category(), Key.Name(), systemDM().GetValueByCatName(Key));
}

// Does nothing when nobody is logged in.
void THalvexSytemConfig::SetUserValue(const THalvexConfigKeyName &Key, const QString &Value)
{
    const int user = currentUserId();
    if (user == -1)
        return;
    SetValueByUCN(user, upperCased(Key), Value);
}

QString THalvexSytemConfig::GetUserValue(const THalvexConfigKeyName &Key)
{
    const int user = currentUserId();
    if (user == -1)
        return {};
    return GetValueByUCN(user, upperCased(Key));
}

// The row is written first: when it throws (failed protection, missing data module) the cache
// keeps its old value.
void THalvexSytemConfig::SetGlobalValue(const THalvexConfigKeyName &Key, const QString &Value)
{
    SetValueByUCN(0, upperCased(Key), Value);
    std::scoped_lock lock(m_lock);
    auto cache = std::make_shared<halvex::config_detail::Cache>(*m_cache);
    cache->insert(halvex::config_detail::CacheKey(Key.Key().toUpper()), Value);
    publishCache(std::move(cache));
}

// The pre-increment of the shared counter gives a nonzero generation that no other store shares,
// so a thread's initial 0, or a generation seen on another store, never matches.
void THalvexSytemConfig::publishCache(std::shared_ptr<const halvex::config_detail::Cache> Cache)
{
    m_cache = std::move(Cache);
    m_cacheGeneration.store(++g_cacheGenerations, std::memory_order_release);
}

QString THalvexSytemConfig::GetGlobalValue(const THalvexConfigKeyName &Key) const
{
    // The cache's keys are upper case and its probe folds ASCII case, so a key in any ASCII case costs one
    // probe and no allocation. A key with other letters may still differ from its stored form in
    // them: it is upper-cased by toUpper and probed again.
    const QString &key = Key.Key();
    const halvex::config_detail::Cache &cache = currentCache();
    auto it = cache.constFind(halvex::config_detail::CacheKey::Probe(key, Key.FoldedHash()));
    if (it != cache.cend())
        return *it;
    // For an ASCII key the folded probe already covered every case form, so a miss is final.
    if (!hasNonAsciiCharacter(key))
        return {};
    const QString upper = key.toUpper();
    it = cache.constFind(halvex::config_detail::CacheKey(upper));
    return it != cache.cend() ? *it : QString();
}

const halvex::config_detail::Cache &THalvexSytemConfig::currentCache() const
{
    // Differs on a thread's first read, after any publish, or when the thread last read another
    // store. The copy is taken under the lock, where publish also runs, so pointer and generation
    // belong together.
    if (t_cacheGeneration != m_cacheGeneration.load(std::memory_order_acquire)) [[unlikely]] {
        std::scoped_lock lock(m_lock);
        t_cacheOwner = m_cache;
        t_cache = t_cacheOwner.get();
        t_cacheGeneration = m_cacheGeneration.load(std::memory_order_relaxed);
    }
    return *t_cache;
}

// Whitespace-only text counts as empty and takes a non-empty default. Bool, Int and Int64 parse
// the raw text, not t: Int "abc" with default "5" gives 5.
QVariant THalvexSytemConfig::readKey(const THalvexConfigKeyDef &def, const QString &text,
                                     const QVariant &current) const
{
    const QString dflt = QString::fromLatin1(def.Default);
    const QString t = text.trimmed().isEmpty() && !dflt.isEmpty() ? dflt : text;
    switch (def.Type) {
    case THalvexConfigType::Text:
        return t;
    case THalvexConfigType::TitleText:
        // Any case of "nil" reads as empty here; NilText clears only the exact "nil".
        return t.compare(QLatin1String("nil"), Qt::CaseInsensitive) == 0 ? QString() : t;
    case THalvexConfigType::NilText:
        return ChangeNullString(t, false);
    case THalvexConfigType::Bool:
        return readBool(text, def.Default);
    case THalvexConfigType::Int:
    case THalvexConfigType::FormState: {
        bool ok = false;
        int value = text.trimmed().toInt(&ok);
        // A form state outside the enum's range mwsTooBarToScreenLeft..mwsHideToTray falls back to
        // the default, as unreadable text does.
        if (!ok || (def.Type == THalvexConfigType::FormState &&
                    (value < mwsTooBarToScreenLeft || value > mwsHideToTray)))
            value = dflt.toInt();
        return value;
    }
    case THalvexConfigType::Int64: {
        bool ok = false;
        const qint64 value = text.trimmed().toLongLong(&ok);
        return ok ? value : dflt.toLongLong();
    }
    case THalvexConfigType::DateTime: {
        const QString s = text.trimmed();
        // Empty text keeps the previous value, which is how LoadGlobalConfig preserves a date its
        // row lacks.
        if (s.isEmpty())
            return current.isValid() ? current : QVariant(QDateTime());
        // The stored format is tried first; TryParseDateTime handles other forms.
        QDateTime value = QDateTime::fromString(s, QLatin1String(kStoredDateTimeFormat));
        if (!value.isValid()) {
            try {
                value = TryParseDateTime(s);
            } catch (const EConvertError &e) {
                // A date that does not read leaves the value as it was.
                LogCaughtException(QStringLiteral("Reading a stored date"), e);
                return current.isValid() ? current : QVariant(QDateTime());
            }
        }
        return value;
    }
    }
    return {};
}

// The inverse of readKey: Bool becomes "1"/"0", which readBool reads back, and an invalid date
// becomes empty, which readKey turns into the previous value.
QString THalvexSytemConfig::storedText(const THalvexConfigKeyDef &def, const QVariant &value) const
{
    switch (def.Type) {
    case THalvexConfigType::Text:
    case THalvexConfigType::TitleText:
        return value.toString();
    case THalvexConfigType::NilText:
        return ChangeNullString(value, true);
    case THalvexConfigType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case THalvexConfigType::Int:
    case THalvexConfigType::FormState:
        return QString::number(value.toInt());
    case THalvexConfigType::Int64:
        return QString::number(value.toLongLong());
    case THalvexConfigType::DateTime: {
        const QDateTime dt = value.toDateTime();
        return dt.isValid() ? dt.toString(QLatin1String(kStoredDateTimeFormat)) : QString();
    }
    }
    return {};
}

void THalvexSytemConfig::RememberLogin(const QString &UserName, const QString &Password)
{
    SetLoginName(UserName.trimmed());
    SetLoginPassword(Password);
    if (!SystemDM)
        return;
    const THalvexConfigKeyName key = ConfigKeyName("LOGIN.LOGINPASSWORD");
    // The global row is read raw, without opening it, only to test whether it is already in
    // protected form.
    const QByteArray stored = SystemDM->GetValueByUCN(0, key).toUtf8();
    if (!halvex::platform::isProtectedForm(std::string_view(stored.constData(), size_t(stored.size()))))
        SetGlobalValue(key, Password);
}

// Call-scope keys are not held: each read parses the current cache, so they follow every global
// change. Other keys return a copy taken under the lock.
QVariant THalvexSytemConfig::PropertyValue(THalvexConfigKey id) const
{
    const THalvexConfigKeyDef &def = HalvexConfigKeyDef(id);
    if (def.Scope == THalvexConfigScope::Call)
        return readKey(def, GetGlobalValue(THalvexConfigKeyName(def)), QVariant());
    std::scoped_lock lock(m_lock);
    return m_values[size_t(id)];
}

// Policy None keys are never written. GlobalAlways skips the equality test, so an unchanged value
// is still written.
void THalvexSytemConfig::SetPropertyValue(THalvexConfigKey id, const QVariant &value)
{
    const THalvexConfigKeyDef &def = HalvexConfigKeyDef(id);
    if (def.Policy == THalvexConfigPolicy::None)
        return;
    if (def.Policy != THalvexConfigPolicy::GlobalAlways) {
        std::scoped_lock lock(m_lock);
        if (m_values[size_t(id)] == value)
            return;
    }
    // The row first: a failed write leaves the held value as it was.
    const THalvexConfigKeyName key(def);
    // User and Address policies write the current user's row (nothing when no user, though the
    // field is still set); others write the global row and the cache.
    if (def.Policy == THalvexConfigPolicy::User || def.Policy == THalvexConfigPolicy::Address)
        SetUserValue(key, storedText(def, value));
    else
        SetGlobalValue(key, storedText(def, value));
    std::scoped_lock lock(m_lock);
    m_values[size_t(id)] = value;
    m_changed |= def.Marks;
}

// A setter is generated for every policy except None; a getter for every key.
#define HALVEX_CFG_SETTER_DEF_None(getter, setter, type)
#define HALVEX_CFG_SETTER_DEF_ANY(getter, setter, type)                                                      \
    void THalvexSytemConfig::setter(const HalvexCfgType_##type &Value)                                       \
    {                                                                                                        \
        SetPropertyValue(THalvexConfigKey::getter, toVariant<HalvexCfgType_##type>(Value));                  \
    }
#define HALVEX_CFG_SETTER_DEF_Global HALVEX_CFG_SETTER_DEF_ANY
#define HALVEX_CFG_SETTER_DEF_GlobalAlways HALVEX_CFG_SETTER_DEF_ANY
#define HALVEX_CFG_SETTER_DEF_User HALVEX_CFG_SETTER_DEF_ANY
#define HALVEX_CFG_SETTER_DEF_Address HALVEX_CFG_SETTER_DEF_ANY
#define HALVEX_CFG_DEFINE(getter, setter, key, type, dflt, scope, policy, marks)                             \
    HalvexCfgType_##type THalvexSytemConfig::getter() const                                                  \
    {                                                                                                        \
        return fromVariant<HalvexCfgType_##type>(PropertyValue(THalvexConfigKey::getter));                   \
    }                                                                                                        \
    HALVEX_CFG_SETTER_DEF_##policy(getter, setter, type)
HALVEX_CONFIG_PROPERTIES(HALVEX_CFG_DEFINE)
#undef HALVEX_CFG_DEFINE

void THalvexSytemConfig::LoadGlobalConfig()
{
    // The rows are read and opened outside the store's lock; keys drop the user id and are
    // upper-cased.
    QHash<halvex::config_detail::CacheKey, QString> cache;
    for (const auto &[name, value] : GetAllValueByUCN(0)) {
        // "0.CATEGORY.NAME": the key follows the user id.
        cache.insert(halvex::config_detail::CacheKey(name.mid(name.indexOf(u'.') + 1).toUpper()), value);
    }
    std::array<QVariant, kHalvexConfigKeyCount> values;
    {
        std::scoped_lock lock(m_lock);
        publishCache(std::make_shared<const halvex::config_detail::Cache>(cache));
        // The fields are copied under the lock and parsed outside it, with each old value passed
        // as current for readKey's fallback.
        values = m_values;
    }
    std::vector<std::pair<THalvexConfigKey, QVariant>> addresses;
    for (const THalvexConfigKeyDef &def : HalvexConfigKeyDefs()) {
        if (def.Scope != THalvexConfigScope::Global)
            continue;
        QVariant &slot = values[size_t(def.Id)];
        const QVariant loaded =
            readKey(def, cache.value(halvex::config_detail::CacheKey(QString::fromLatin1(def.Key))), slot);
        if (def.Policy == THalvexConfigPolicy::Address)
            addresses.emplace_back(def.Id, loaded);
        else
            slot = loaded;
    }
    {
        std::scoped_lock lock(m_lock);
        // Only the parsed global non-address fields are committed; others keep whatever they hold
        // now.
        for (const THalvexConfigKeyDef &def : HalvexConfigKeyDefs())
            if (def.Scope == THalvexConfigScope::Global && def.Policy != THalvexConfigPolicy::Address)
                m_values[size_t(def.Id)] = values[size_t(def.Id)];
    }
    // The addresses go through their setters: a changed one is marked and written to the
    // current user's row.
    for (const auto &[id, value] : addresses)
        SetPropertyValue(id, value);
}

// Each user-scope field is parsed from the current user's row; with no user the text is empty,
// giving defaults.
void THalvexSytemConfig::LoadUserConfig()
{
    for (const THalvexConfigKeyDef &def : HalvexConfigKeyDefs()) {
        if (def.Scope != THalvexConfigScope::User)
            continue;
        const QVariant value = readKey(def, GetUserValue(THalvexConfigKeyName(def)), QVariant());
        std::scoped_lock lock(m_lock);
        m_values[size_t(def.Id)] = value;
    }
}

THalvexChangedSCs THalvexSytemConfig::HalvexChangedSCs() const
{
    std::scoped_lock lock(m_lock);
    return m_changed;
}

void THalvexSytemConfig::SetHalvexChangedSCs(THalvexChangedSCs value)
{
    std::scoped_lock lock(m_lock);
    m_changed = value;
}

// Test and clear happen under one lock, so of two callers only one sees the mark set.
bool THalvexSytemConfig::TestAndExcludeChangedSC(THalvexChangedSC sc)
{
    std::scoped_lock lock(m_lock);
    const bool was = m_changed.Contains(sc);
    m_changed.Exclude(sc);
    return was;
}

int THalvexSytemConfig::CalcMFromIniLeftByIniRight(int Width) const
{
    // The primary screen is asked only in a GUI application; otherwise the width is 0.
    const QScreen *screen = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                                ? QGuiApplication::primaryScreen()
                                : nullptr;
    return CalcMFromIniLeftByIniRight(Width, screen ? screen->geometry().width() : 0);
}

// A negative right offset means the stored left edge is used. Example: screen 1920, simple-style
// width 300, right offset 20 gives 1600.
int THalvexSytemConfig::CalcMFromIniLeftByIniRight(int /*Width*/, int ScreenWidth) const
{
    const int right = FormInitRight();
    if (right < 0)
        return FormInitLeft();
    // The window's width does not enter: the simple style's width is what the window will have.
    return ScreenWidth - SimpleStyleFWidth() - right;
}

// Held as shared_ptr so expandMacro can keep using a provider after releasing the lock.
void THalvexSytemConfig::RegisterConfigProvider(const QString &Prefix,
                                                std::unique_ptr<THalvexConfigProvider> Provider)
{
    std::scoped_lock lock(m_lock);
    m_providers.emplace_back(Prefix, std::shared_ptr<THalvexConfigProvider>(std::move(Provider)));
}

// Built-in prefixes match exactly, colon and case included; registered prefixes match the first
// two characters in any case, first registration winning. An unknown prefix expands to empty.
QString THalvexSytemConfig::expandMacro(const QString &prefix, const QString &name)
{
    // Only ROOTPATH is known; any other name is empty.
    if (prefix == QLatin1String("EV:"))
        return name == QLatin1String("ROOTPATH") && HalvexGlobals ? HalvexGlobals->RootPath : QString();
    if (prefix == QLatin1String("GC:"))
        return GetGlobalValue(THalvexConfigKeyName::FromData(name));
    if (prefix == QLatin1String("UC:"))
        return GetUserValue(THalvexConfigKeyName::FromData(name));
    if (prefix == QLatin1String("US:"))
        return name == QLatin1String("CURRENTUSER") ? QString::number(currentUserId()) : QString();
    if (prefix == QLatin1String("RG:"))
        return ReadRegKeyValue(name);
    std::shared_ptr<THalvexConfigProvider> provider;
    {
        std::scoped_lock lock(m_lock);
        for (const auto &[p, registered] : m_providers)
            if (p.compare(prefix.left(2), Qt::CaseInsensitive) == 0) {
                provider = registered;
                break;
            }
    }
    // Called without the store's lock: a provider may read the store or the database.
    return provider ? provider->GetConfig(name) : QString();
}

QString THalvexSytemConfig::RevertString(const QString &Text)
{
    QString text = Text;
    // lastIndexOf takes the last "<" and the first ">" after it, so the innermost macro goes
    // first. Example: ROOTPATH "C:\A\B" turns "<EV:ROOTPATH>\..\x" into "C:\A\x" after folding.
    QSet<size_t> seen{qHash(text)};
    for (int pass = 0; !text.isEmpty(); ++pass) {
        const qsizetype open = text.lastIndexOf(u'<');
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(u'>', open + 1);
        if (close < 0)
            break;
        const QString macro = text.mid(open + 1, close - open - 1);
        // Needs a 3-character prefix and at least one name character.
        if (macro.size() < 4)
            break;
        const QString value = expandMacro(macro.left(3), macro.mid(3));
        const QString result = foldParentSteps(text.left(open) + value + text.mid(close + 1));
        if (result == text)
            break; // a value that expands to itself
        // A repeated hash, an over-long result or too many passes ends expansion with a warning.
        if (seen.contains(qHash(result)) || result.size() > kMaxExpandedLength ||
            pass >= kMaxExpansionPasses) {
            warn(QStringLiteral("configuration macros of \"%1\" expand without end; expansion stopped")
                     .arg(Text));
            // The last result is kept, not the input.
            text = result;
            break;
        }
        seen.insert(qHash(result));
        text = result;
    }
    return text;
}
