#include "framework/core/unit/config/unitHalvexSystemKeys.h"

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
