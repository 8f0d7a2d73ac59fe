#include "framework/core/unit/config/unitHalvexSystemKeys.h"

#include "framework/core/unit/config/unitFoldedKeys.h"

#include <QHash>
#include <array>
#include <vector>

namespace {

#define HALVEX_CFG_DEF_ENTRY(getter, setter, key, type, dflt, scope, policy, marks)                          \
    THalvexConfigKeyDef{THalvexConfigKey::getter,                                                            \
                        #getter,                                                                             \
                        key,                                                                                 \
                        THalvexConfigType::type,                                                             \
                        dflt,                                                                                \
                        THalvexConfigScope::scope,                                                           \
                        THalvexConfigPolicy::policy,                                                         \
                        THalvexChangedSCs(HALVEX_CFG_MARK_##marks)},
const THalvexConfigKeyDef kKeyDefs[] = {HALVEX_CONFIG_PROPERTIES(HALVEX_CFG_DEF_ENTRY)};
#undef HALVEX_CFG_DEF_ENTRY

static_assert(std::size(kKeyDefs) == size_t(kHalvexConfigKeyCount));

constexpr const char *kProtectedKeys[] = {"LOGIN.LOGINPASSWORD", "PROXY.PASSWORD", "VPN.TRESKVPNPASSWORD"};

// The rows the configuration grid shows: the service addresses, with their captions.
struct VisibleRow
{
    const char *key;
    const char *label;
};
const VisibleRow kVisibleRows[] = {
    {"SYSTEM.HALVEXSERVICEURLSECURITY", "安全服务地址"},
    {"SYSTEM.HALVEXSERVICEURLSUPPORT", "支持服务地址"},
    {"SYSTEM.HALVEXEMAILSERVICEURLSECURITY", "邮件服务地址"},
    {"SYSTEM.HALVEXSERVICEURLDATA", "数据服务地址"},
    {"SYSTEM.HALVEXSERVICEURLTAX", "税务服务地址"},
    {"SYSTEM.HALVEXSERVICEURLQH", "QH服务地址"},
};

std::vector<THalvexConfigRowDef> makeRowDefs()
{
    std::vector<THalvexConfigRowDef> rows;
    auto add = [&rows](const char *key, const char *dflt, bool perUser) {
        THalvexConfigRowDef row{key, dflt, perUser, true, nullptr};
        for (const VisibleRow &v : kVisibleRows)
            if (QLatin1StringView(v.key) == QLatin1StringView(key))
                row.Internal = false, row.Label = v.label;
        rows.push_back(row);
    };
    for (const THalvexConfigKeyDef &def : kKeyDefs)
        add(def.Key, def.Default,
            def.Scope == THalvexConfigScope::User || def.Policy == THalvexConfigPolicy::User ||
                def.Policy == THalvexConfigPolicy::Address);
#define HALVEX_CFG_NAMED_ENTRY(key, dflt) add(key, dflt, false);
    HALVEX_CONFIG_NAMED_KEYS(HALVEX_CFG_NAMED_ENTRY)
#undef HALVEX_CFG_NAMED_ENTRY
    return rows;
}

} // namespace

std::span<const THalvexConfigKeyDef> HalvexConfigKeyDefs()
{
    return kKeyDefs;
}

const THalvexConfigKeyDef &HalvexConfigKeyDef(THalvexConfigKey id)
{
    return kKeyDefs[size_t(id)];
}

std::span<const THalvexConfigRowDef> HalvexConfigRowDefs()
{
    static const std::vector<THalvexConfigRowDef> rows = makeRowDefs();
    return rows;
}

bool IsProtectedConfigKey(const QString &Category, const QString &Name)
{
    for (const char *key : kProtectedKeys) {
        const QLatin1StringView k(key);
        const qsizetype dot = k.indexOf(u'.');
        if (Category.compare(k.left(dot), Qt::CaseInsensitive) == 0 &&
            Name.compare(k.mid(dot + 1), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

std::span<const char *const> ProtectedConfigKeys()
{
    return kProtectedKeys;
}

using namespace halvex::config_detail::folded;

// The case bit is cleared in every character, so keys equal once ASCII letters are folded hash alike
// ('@' and '`' too, which the comparison tells apart). Each run's two halves are multiplied, the
// products independent of each other (an NH sum, with keys that step with the position), so the
// multiplications overlap instead of waiting on each other.
size_t halvex::config_detail::FoldedKeyHash(QStringView Key) noexcept
{
    constexpr quint64 kStepA = 0x9E37'79B9'7F4A'7C15;
    constexpr quint64 kStepB = 0xC2B2'AE3D'27D4'EB4F;
    const qsizetype size = Key.size();
    unsigned __int128 sum = 0;
    quint64 keyA = kStepA + quint64(size);
    quint64 keyB = kStepB;
    forEachRun(Key.utf16(), size, [&](TCharRun x, qsizetype) {
        quint64 halves[2];
        x &= ~kCaseBit;
        std::memcpy(halves, &x, sizeof halves);
        sum += static_cast<unsigned __int128>(halves[0] + keyA) * (halves[1] + keyB);
        keyA += kStepA;
        keyB += kStepB;
    });
    // The high half mixes every bit of the products into the low half, whose low bits depend only on
    // the low bits of the characters; a final mix spreads them over the bits the table takes its
    // buckets from (keys of one category differ in few characters).
    quint64 h = quint64(sum) ^ quint64(sum >> 64);
    h ^= h >> 32;
    h *= 0xD6E8'FEB8'6659'FD93;
    return size_t(h ^ (h >> 32));
}
