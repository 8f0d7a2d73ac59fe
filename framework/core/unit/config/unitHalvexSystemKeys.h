#pragma once

#include "HalvexCoreExport.h"

#include <QDateTime>
#include <QString>
#include <span>
#include <string_view>

// The configuration keys of the system in one table. Loading, saving, the change marks and the
// typed accessors of THalvexSytemConfig are all derived from it, and so is the check of the
// configuration rows that db/seed.sql delivers.

// Service addresses changed since the service clients were made.
enum THalvexChangedSC
{
    scPvURLData,
    scPvURLSupport,
    scPvURLSecurity,
    scPvURLMessage,
    scPvURLTax
};

class THalvexChangedSCs
{
public:
    constexpr THalvexChangedSCs() = default;
    constexpr explicit THalvexChangedSCs(unsigned bits) : m_bits(bits & 31u) {}
    static constexpr THalvexChangedSCs All() { return THalvexChangedSCs(31u); }
    constexpr bool Contains(THalvexChangedSC sc) const { return m_bits & (1u << sc); }
    constexpr void Include(THalvexChangedSC sc) { m_bits |= 1u << sc; }
    constexpr void Exclude(THalvexChangedSC sc) { m_bits &= ~(1u << sc); }
    constexpr bool IsEmpty() const { return m_bits == 0; }
    constexpr unsigned Bits() const { return m_bits; }
    constexpr THalvexChangedSCs &operator|=(THalvexChangedSCs other)
    {
        m_bits |= other.m_bits;
        return *this;
    }
    friend constexpr bool operator==(THalvexChangedSCs, THalvexChangedSCs) = default;

private:
    unsigned m_bits = 0;
};

// Where the main window's panel goes while the work-area window is maximised.
enum TMainFormState
{
    mwsTooBarToScreenLeft,
    mwsTooBarToScreenRight,
    mwsHideToTray
};

// How a key's text reads and writes.
enum class THalvexConfigType
{
    Text,      // as stored
    TitleText, // "nil" in any letter case reads as empty
    NilText,   // exactly "nil" reads as empty; empty is written as "nil"
    Bool,      // "1" or "TRUE" (blanks and case ignored) is true; written "1"/"0"
    Int,       // decimal; anything else reads as the default
    Int64,
    DateTime, // written "yyyy-MM-dd HH:mm:ss"; the locale form of older rows still reads
    FormState // TMainFormState as its ordinal
};

enum class THalvexConfigScope
{
    Global, // read from the global cache by LoadGlobalConfig
    User,   // read from the current user's row by LoadUserConfig
    Call    // read from the global cache at each call, no field
};

enum class THalvexConfigPolicy
{
    None,         // read-only
    Global,       // writes the global row when the value changed
    GlobalAlways, // writes the global row on every call
    User,         // writes the current user's row when the value changed
    Address       // a service address: like User, marks its change, and loads through the setter
};

// The C++ type of each key type.
using HalvexCfgType_Text = QString;
using HalvexCfgType_TitleText = QString;
using HalvexCfgType_NilText = QString;
using HalvexCfgType_Bool = bool;
using HalvexCfgType_Int = int;
using HalvexCfgType_Int64 = qint64;
using HalvexCfgType_DateTime = QDateTime;
using HalvexCfgType_FormState = TMainFormState;

// Marks of a setter: none, one address, or all five (proxy settings).
#define HALVEX_CFG_MARK_None 0u
#define HALVEX_CFG_MARK_Data (1u << scPvURLData)
#define HALVEX_CFG_MARK_Support (1u << scPvURLSupport)
#define HALVEX_CFG_MARK_Security (1u << scPvURLSecurity)
#define HALVEX_CFG_MARK_Tax (1u << scPvURLTax)
#define HALVEX_CFG_MARK_All 31u

// The typed keys, in the order LoadGlobalConfig reads them.
// X(getter, setter, key, type, default when empty, scope, setter policy, marks)
// clang-format off
#define HALVEX_CONFIG_PROPERTIES(X) \
    X(HalvexServiceURLSecurity, SetHalvexServiceURLSecurity, "SYSTEM.HALVEXSERVICEURLSECURITY", Text, "", Global, Address, Security) \
    X(MainAppID, NoSetter, "SYSTEM.HALVEXMAINAPPID", Text, "", Global, None, None) \
    X(MainVersionName, SetMainVersionName, "SYSTEM.HALVEXMAINVERSIONNAME", Text, "", Global, Global, None) \
    X(UIAboutTitle, SetUIAboutTitle, "UI.ABOUTTITLE", Text, "", Global, Global, None) \
    X(UILoginTitle, SetUILoginTitle, "UI.LOGINTITLE", TitleText, "", Global, Global, None) \
    X(UILoginMemo, SetUILoginMemo, "UI.LOGINMEMO", Text, "", Global, Global, None) \
    X(UILoginMemoSAM, SetUILoginMemoSAM, "UI.LOGINMEMOSAM", Text, "", Global, Global, None) \
    X(UIAccountTitle, SetUIAccountTitle, "UI.ACCOUNTTITLE", Text, "", Global, Global, None) \
    X(UIMainTitle, SetUIMainTitle, "UI.MAINTITLE", TitleText, "", Global, Global, None) \
    X(UIWizardMemo, SetUIWizardMemo, "UI.WIZARDMEMO", Text, "", Global, Global, None) \
    X(UIWizardNewFormTitle, SetUIWizardNewFormTitle, "UI.WIZARDNEWFORMTITLE", Text, "", Global, Global, None) \
    X(UICategoryPageLeftTab, SetUICategoryPageLeftTab, "UI.CATEGORYPAGELEFTTAB", Bool, "0", Global, Global, None) \
    X(UIMultipleModuleTab, SetUIMultipleModuleTab, "UI.MULTIPLEMODULETAB", Bool, "0", Global, Global, None) \
    X(UIMainFormAsDesktop, NoSetter, "UI.MAINFORMASDESKTOP", Bool, "0", Global, None, None) \
    X(SingleUser, SetSingleUser, "SYSTEM.SINGLEUSER", Bool, "0", Global, User, None) \
    X(SingleAccount, SetSingleAccount, "SYSTEM.SINGLEACCOUNT", Bool, "0", Global, User, None) \
    X(AllowOnlineTxn, SetAllowOnlineTxn, "SYSTEM.ALLOWONLINETXN", Bool, "0", Global, User, None) \
    X(AllowModifiedBizDate, SetALLowModifiedBizDate, "TAX.BIZDATEMODE", Bool, "0", Global, User, None) \
    X(CheckCA, SetCheckCA, "SYSTEM.CHECKCA", Bool, "0", Global, Global, None) \
    X(CheckCAOnLigin, NoSetter, "SYSTEM.CHECKCAONLOGIN", Bool, "0", Global, None, None) \
    X(CheckUpdateOnStartup, NoSetter, "SYSTEM.CHECKUPDATEONSTARTUP", Bool, "0", Global, None, None) \
    X(CheckUpdateInterval, NoSetter, "SYSTEM.CHECKUPDATEINTERVAL", Int, "0", Global, None, None) \
    X(AutoUpdate, SetAutoUpdate, "SYSTEM.AUTOUPDATE", Bool, "0", Global, User, None) \
    X(HalvexServiceURLSupport, SetHalvexServiceURLSupport, "SYSTEM.HALVEXSERVICEURLSUPPORT", Text, "", Global, Address, Support) \
    X(HalvexEMailServiceURLSupport, SetHalvexEMailServiceURLSupport, "SYSTEM.HALVEXEMAILSERVICEURLSECURITY", Text, "", Global, Address, None) \
    X(HalvexServiceURLData, SetHalvexServiceURLData, "SYSTEM.HALVEXSERVICEURLDATA", Text, "", Global, Address, Data) \
    X(HalvexServiceURLTax, SetHalvexServiceURLTax, "SYSTEM.HALVEXSERVICEURLTAX", Text, "", Global, Address, Tax) \
    X(HalvexServiceURLQH, SetHalvexServiceURLQH, "SYSTEM.HALVEXSERVICEURLQH", Text, "", Global, Address, Tax) \
    X(RemenberPassword, SetRemenberPassword, "LOGIN.REMENBERPASSWORD", Bool, "0", Global, Global, None) \
    X(OffineLogin, SetOffineLogin, "LOGIN.OFFINELOGIN", Bool, "0", Global, Global, None) \
    X(AutoLogin, SetAutoLogin, "LOGIN.AUTOLOGIN", Bool, "0", Global, Global, None) \
    X(LoginName, SetLoginName, "LOGIN.LOGINNAME", Text, "", Global, Global, None) \
    X(LoginPassword, SetLoginPassword, "LOGIN.LOGINPASSWORD", Text, "", Global, Global, None) \
    X(LoginType, SetLoginType, "LOGIN.LOGINTYPE", Int, "0", Global, Global, None) \
    X(QueryWhenReplaceUser, SetQueryWhenReplaceUser, "LOGIN.QUERYWHENREPLACEUSER", Bool, "0", Global, Global, None) \
    X(CommonVersion, NoSetter, "SYSTEM.COMMONVERSION", Text, "", Global, None, None) \
    X(AccountPwdEncryptType, SetAccountPwdEncryptType, "SYSTEM.ACCOUNTPWDENCRYPTTYPE", Text, "", Global, Global, None) \
    X(RegionID, NoSetter, "SYSTEM.REGIONID", Text, "", Global, None, None) \
    X(LastUpdateDate, SetLastUpdateDate, "SYSTEM.LASTUPDATEDATE", DateTime, "", Global, Global, None) \
    X(CurrentUpadteVersion, SetCurrentUpadteVersion, "SYSTEM.CURRENTUPDATEVERSION", Int64, "0", Global, Global, None) \
    X(LoadBplPackages, SetLoadBplPackages, "SYSTEM.LOADBPLPACKAGES", Text, "", Global, Global, None) \
    X(Configurable, NoSetter, "SYSTEM.CONFIGURABLE", Bool, "0", Global, None, None) \
    X(ProxyType, SetProxyType, "PROXY.PROXYTYPE", Text, "0", Global, Global, All) \
    X(ProxyHost, SetProxyHost, "PROXY.HOST", NilText, "", Global, Global, All) \
    X(ProxyPort, SetProxyPort, "PROXY.PORT", NilText, "", Global, Global, All) \
    X(ProxyUserName, SetProxyUserName, "PROXY.USERNAME", NilText, "", Global, Global, All) \
    X(ProxyPassword, SetProxyPassword, "PROXY.PASSWORD", NilText, "", Global, Global, All) \
    X(NeedProxyAuthentiation, SetNeedProxyAuthentiation, "PROXY.NEEDPROXYAUTHENTICATION", Bool, "0", Global, Global, All) \
    X(SimpleStyle, SetSimpleStyle, "UI.SIMPLESTYLE", Bool, "1", Global, Global, None) \
    X(SimpleStyleFHeight, SetSimpleStyleFHeight, "UI.SIMPLESTYLEHEIGHT", Int, "600", Global, Global, None) \
    X(SimpleStyleFWidth, SetSimpleStyleFWidth, "UI.SIMPLESTYLEWIDTH", Int, "300", Global, Global, None) \
    X(SimpleStyleLCWidth, SetSimpleStyleLCWidth, "UI.SIMPLESTYLELCWIDTH", Int, "315", Global, Global, None) \
    X(LogoFileName, SetLogoFileName, "UI.LOGOFILENAME", Text, "", Global, Global, None) \
    X(TaxEncryptPsw, SetTaxEncryptPsw, "TAX.ENCRYPTPSW", Text, "", Global, Global, None) \
    X(RealtimeValidateData, SetRealtimeValidateData, "TAX.REALTIMEVALIDATEDATA", Bool, "0", Global, Global, None) \
    X(MainFormClassName, NoSetter, "UI.MAINFORMCLASSNAME", Text, "", Global, None, None) \
    X(LoginFormClassName, NoSetter, "UI.LOGINFORMCLASSNAME", Text, "", Global, None, None) \
    X(RunOnOSStartup, SetRunOnOSStartup, "SYSTEM.RUNONOSSTARTUP", Bool, "0", Global, Global, None) \
    X(HalvexLayoutType, SetHalvexLayoutType, "UI.LAYOUTTYPE", Int, "0", Global, Global, None) \
    X(HalvexLayoutOrientation, SetHalvexLayoutOrientation, "UI.LAYOUTORIENTATION", Int, "0", Global, Global, None) \
    X(LayoutMagnetic, SetLayoutMagnetic, "UI.LAYOUTMAGNETIC", Bool, "0", Global, Global, None) \
    X(LayoutHideFromScrn, SetLayoutHideFromScrn, "UI.LAYOUTHIDEFROMSCRN", Bool, "0", Global, Global, None) \
    X(MainFormCloseModal, SetMainFormCloseModal, "SYSTEM.MAINFORMCLOSEMODAL", Int, "0", Global, Global, None) \
    X(FormInitRight, NoSetter, "UI.FORMINITRIGHT", Int, "-1", Global, None, None) \
    X(FormInitLeft, SetFormInitLeft, "UI.FORMINITLEFT", Int, "150", Global, Global, None) \
    X(FormInitTop, SetFormInitTop, "UI.FORMINITTOP", Int, "110", Global, Global, None) \
    X(DesktopFormWidth, SetFDesktopFormWidth, "UI.BIZFORMWIDTH", Int, "680", Global, Global, None) \
    X(DesktopFormHeight, SetFDesktopFormHeight, "UI.BIZFORMHEIGHT", Int, "600", Global, Global, None) \
    X(MainFormStateWhenMaxDesktopForm, SetMainFormStateWhenMaxDesktopForm, "UI.MAINFORMSTATEWHENMAXBIZFORM", FormState, "0", Global, Global, None) \
    X(IsAutoMaxDesktopForm, SetIsAutoMaxDesktopForm, "UI.ISAUTOMAXBIZFORM", Bool, "0", Global, Global, None) \
    X(HalvexDefaultAccoutType, SetHalvexDefaultAccoutType, "ACCOUNT.DEFAULTACCOUNTTYPE", Text, "", Global, Global, None) \
    X(DynamicModulesSupported, NoSetter, "SYSTEM.ISDYNAMICMODULE", Bool, "0", Global, None, None) \
    X(DynamicModulesSupportedTec, NoSetter, "SYSTEM.ISDYNAMICMODULETEC", Bool, "0", Global, None, None) \
    X(IMDefaultFontName, SetIMDefaultFontName, "UI.IMDEFAULTFONTNAME", Text, "", Global, GlobalAlways, None) \
    X(IMDefaultFontSize, SetIMDefaultFontSize, "UI.IMDEFAULTFONTSIZE", Int, "9", Global, GlobalAlways, None) \
    X(IMDefaultFontColor, SetIMDefaultFontColor, "UI.IMDEFAULTFONTCOLOR", Int, "0", Global, GlobalAlways, None) \
    X(IMDefaultFontBold, SetIMDefaultFontBlod, "UI.IMDEFAULTFONTBOLD", Bool, "0", Global, GlobalAlways, None) \
    X(IMDefaultFontItalic, SetIMDefaultFontItalic, "UI.IMDEFAULTFONTITALIC", Bool, "0", Global, GlobalAlways, None) \
    X(IMDefaultFontUnderLine, SetIMDefaultFontUnderLine, "UI.IMDEFAULTFONTUNDERLINE", Bool, "0", Global, GlobalAlways, None) \
    X(NotifyPlugin, SetNotifyPlugin, "SYSTEM.NOTIFYPLUGIN", Bool, "0", Global, GlobalAlways, None) \
    X(IsShowOuttimeRemind, NoSetter, "SYSTEM.ISSHOWOUTTIMEREMIND", Bool, "0", Global, None, None) \
    X(DynaRow, SetDynaRow, "KRV.DYNAROW", Bool, "0", User, User, None) \
    X(TaxUseWizard, SetTaxUseWizard, "TAX.USEWIZARD", Bool, "0", User, User, None) \
    X(QueryCreateAccount, SetQueryCreateAccount, "SYSTEM.QUERYCREATEACCOUNT", Bool, "0", User, User, None) \
    X(GetTreskUserPhone, SetTreskUserPhone, "VPN.USERPHONE", Text, "", Call, GlobalAlways, None) \
    X(GetTreskAttentionQty, NoSetter, "SYSTEM.TRESKATTENTIONQTY", Int, "0", Call, None, None) \
    X(GetTreskVPNAddress, SetTreskVPNAddress, "VPN.TRESKVPNADDRESS", Text, "", Call, GlobalAlways, None) \
    X(GetTreskVPNNum, SetTreskVPNNum, "VPN.TRESKVPNNUM", Text, "", Call, GlobalAlways, None) \
    X(GetTreskVPNPassword, SetTreskVPNPassword, "VPN.TRESKVPNPASSWORD", Text, "", Call, GlobalAlways, None) \
    X(GetTreskVPNYYS, SetTreskVPNYYS, "VPN.TRESKVPNYYS", Text, "", Call, GlobalAlways, None)

// Keys that other units read or write by name (global rows); the default is the row's
// DefaultValue in the delivered database. X(key, default)
#define HALVEX_CONFIG_NAMED_KEYS(X) \
    X("SYSTEM.DEFAULTMODULEIMAGEINDEX", "13") \
    X("SYSTEM.HALVEXLOGENABLED", "0") \
    X("SYSTEM.HALVEXDBBAKTYPE", "zip") \
    X("SYSTEM.AUTOBACKDATA", "false") \
    X("SYSTEM.AUTOBACKDATADIR", "nil") \
    X("SYSTEM.LASTBACKDATARECORD", "") \
    X("SYSTEM.VENNORPRESETUSERNAME", "100001") \
    X("SYSTEM.TRESKENCRYPTXML", "0") \
    X("SYSTEM.TRESKAVALIDATEURL", "") \
    X("SYSTEM.SHOWBROWERLDINGAMINATE", "false") \
    X("SYSTEM.RESETTIMES", "30") \
    X("LOGIN.HINTERRORPSW", "") \
    X("LOGIN.HINTNOEXISTUSER", "") \
    X("LOGIN.HINTUSERNOREGISTER", "") \
    X("LOGIN.ISPROMPTREGISTERUSER", "true") \
    X("LOGIN.LOGINSTATE", "") \
    X("LOGIN.LOGINTYPES", "") \
    X("LOGIN.MINILOGINTYPES", "") \
    X("SYSTEM.ISSHOWDEFAULTLGINUSERINFO", "false") \
    X("SYSTEM.ISUSERSHARERELATEDDATA", "0") \
    X("SYSTEM.LOGINFORMFETCHPASSWORD", "1") \
    X("SYSTEM.LOGINFORMREGISTERNOTICE4", "1") \
    X("SYSTEM.LOGINTYPELOCAL", "99") \
    X("SYSTEM.USERFIRSTLOGINOKWINDOW", "False") \
    X("SYSTEM.SUPPORTNAME", "nil") \
    X("SYSTEM.SUPPORTPHONE", "nil") \
    X("SYSTEM.SUPPORTWEB", "nil") \
    X("SYSTEM.HALVEXSERVICEURLREPORTUPDATE", "") \
    X("UI.STARTUPINFORMATION", "nil") \
    X("SYSTEM.ALERTSOUNDDEFAULTACTIVE", "1") \
    X("SYSTEM.ALERTSOUNDDEFAULTPATH", "") \
    X("SYSTEM.BULLETINLEFT", "0") \
    X("SYSTEM.BULLETINTOP", "0") \
    X("SYSTEM.BULLETINWIDTH", "502") \
    X("SYSTEM.BULLETINHEIGHT", "400") \
    X("SYSTEM.POPUPNOTICESHOMMODAL", "true") \
    X("SYSTEM.POPUPNOTICURL", "") \
    X("SYSTEM.ALERTSOUNDACTIVE", "1") \
    X("SYSTEM.ALERTSOUNDIMACTIVE", "1") \
    X("SYSTEM.ALERTSOUNDIMPATH", "") \
    X("SYSTEM.ALERTSOUNDGIMACTIVE", "1") \
    X("SYSTEM.ALERTSOUNDGIMPATH", "") \
    X("SYSTEM.ALERTSOUNDOLCSACTIVE", "1") \
    X("SYSTEM.ALERTSOUNDOLCSPATH", "") \
    X("SYSTEM.OLCSVERSIONNAME", "") \
    X("UI.DEFAULTSKINNAME", "Office2007Blue") \
    X("UI.IMCHATMSGBOXMODE", "false") \
    X("UI.SHOWLOGFORMWHENAUTOLOGIN", "true") \
    X("UI.SHOWMAINFORMTOPBASEBMP", "false") \
    X("UI.SHOWDESTOPMENU", "") \
    X("SYSTEM.MESSAGESHOWFORM", "") \
    X("SYSTEM.SETClOSETRAY", "1") \
    X("SYSTEM.FORCESHOWONLINESERVICE", "0") \
    X("SYSTEM.IMMODULENAME", "BG_IM") \
    X("SYSTEM.ISFPONLINESERVICEVERSION", "0") \
    X("SYSTEM.COPYRIGHTINFO", "") \
    X("SYSTEM.TRESKESCDWLX", "0") \
    X("SYSTEM.TRESKVERFLAG", "") \
    X("SYSTEM.APPNAME", "Halvex.exe") \
    X("SYSTEM.INTERNETTESTURL", "") \
    X("SYSTEM.WEBEXTERNALTRUSTEDORIGINS", "") \
    X("VPN.ISFIRSTLOGIN", "0")
// clang-format on

#define HALVEX_CFG_ENUM_ENTRY(getter, setter, key, type, dflt, scope, policy, marks) getter,
// One identifier per typed key.
enum class THalvexConfigKey
{
    HALVEX_CONFIG_PROPERTIES(HALVEX_CFG_ENUM_ENTRY) Count
};
#undef HALVEX_CFG_ENUM_ENTRY

inline constexpr int kHalvexConfigKeyCount = int(THalvexConfigKey::Count);

struct THalvexConfigKeyDef
{
    THalvexConfigKey Id;
    const char *Property; // the accessor's name
    const char *Key;      // "CATEGORY.NAME"
    THalvexConfigType Type;
    const char *Default; // text used when the stored value is empty or blank
    THalvexConfigScope Scope;
    THalvexConfigPolicy Policy;
    THalvexChangedSCs Marks;
};

// Every configuration key the delivered database holds a row for.
struct THalvexConfigRowDef
{
    const char *Key;
    const char *Default;
    bool PerUser;  // user 1 (the template of new users) has a row of it too
    bool Internal; // hidden from the configuration grid
    const char *Label;
};

HALVEX_CORE_EXPORT std::span<const THalvexConfigKeyDef> HalvexConfigKeyDefs();
HALVEX_CORE_EXPORT const THalvexConfigKeyDef &HalvexConfigKeyDef(THalvexConfigKey id);
HALVEX_CORE_EXPORT std::span<const THalvexConfigRowDef> HalvexConfigRowDefs();

// The keys whose rows hold their value in the protected form.
HALVEX_CORE_EXPORT bool IsProtectedConfigKey(const QString &Category, const QString &Name);
HALVEX_CORE_EXPORT std::span<const char *const> ProtectedConfigKeys();

// A configuration key reached by name, checked against the key table while compiling: a key that
// is in neither HALVEX_CONFIG_PROPERTIES nor HALVEX_CONFIG_NAMED_KEYS does not compile.
//   HalvexSystemConfig->GetGlobalValue(ConfigKeyName("SYSTEM.INTERNETTESTURL"));
namespace halvex::config_detail {
#define HALVEX_CFG_KEY_OF_PROPERTY(getter, setter, key, type, dflt, scope, policy, marks) key,
#define HALVEX_CFG_KEY_OF_NAMED(key, dflt) key,
inline constexpr const char *kAllKeyNames[] = {HALVEX_CONFIG_PROPERTIES(HALVEX_CFG_KEY_OF_PROPERTY)
                                                   HALVEX_CONFIG_NAMED_KEYS(HALVEX_CFG_KEY_OF_NAMED)};
#undef HALVEX_CFG_KEY_OF_NAMED
#undef HALVEX_CFG_KEY_OF_PROPERTY
} // namespace halvex::config_detail

// A key of the table, as ConfigKeyName makes it while compiling; nothing else makes one.
class THalvexCheckedKey
{
public:
    constexpr QLatin1String Text() const { return QLatin1String(m_key, m_size); }

private:
    consteval THalvexCheckedKey(const char *key, qsizetype size) : m_key(key), m_size(size) {}
    friend consteval THalvexCheckedKey ConfigKeyName(std::string_view key);

    const char *m_key;
    qsizetype m_size;
};

consteval THalvexCheckedKey ConfigKeyName(std::string_view key)
{
    for (const char *name : halvex::config_detail::kAllKeyNames)
        if (std::string_view(name) == key)
            return THalvexCheckedKey(name, qsizetype(key.size()));
    throw "not a key of the configuration key table";
}

namespace halvex::config_detail {
// The hash of a configuration key with ASCII letter case folded, the same in every process: keys
// that differ only in ASCII letter case hash alike.
HALVEX_CORE_EXPORT size_t FoldedKeyHash(QStringView Key) noexcept;
} // namespace halvex::config_detail

// What the configuration store's by-name entry points take: a checked key (ConfigKeyName), a row of
// the key table, or a name read from data (a code-table row, a row of the configuration grid, a
// macro's text) through the one explicit door, FromData. A string literal is none of them, so a
// misspelt key does not compile.
class THalvexConfigKeyName
{
public:
    THalvexConfigKeyName(THalvexCheckedKey key) : THalvexConfigKeyName(QString(key.Text())) {}
    explicit THalvexConfigKeyName(const THalvexConfigKeyDef &def)
        : THalvexConfigKeyName(QString::fromLatin1(def.Key))
    {
    }
    // "CATEGORY.NAME" (split at the first "."; without one the category is empty).
    static THalvexConfigKeyName FromData(const QString &Key) { return THalvexConfigKeyName(Key); }
    static THalvexConfigKeyName FromData(const QString &Category, const QString &Name)
    {
        return THalvexConfigKeyName(Category, Name);
    }

    // Category and name are cut from the key when asked for: most look-ups only need the key.
    QString Category() const { return m_dot < 0 ? QString() : m_key.left(m_dot); }
    QString Name() const { return m_key.mid(m_dot + 1); }
    const QString &Key() const { return m_key; }
    // halvex::config_detail::FoldedKeyHash(Key()), made with the name: the store's cache is probed
    // with it.
    size_t FoldedHash() const { return m_hash; }

private:
    explicit THalvexConfigKeyName(const QString &key)
        : m_key(key), m_dot(key.indexOf(u'.')), m_hash(halvex::config_detail::FoldedKeyHash(m_key))
    {
    }
    THalvexConfigKeyName(const QString &category, const QString &name)
        : m_key(category.isEmpty() ? name : category + u'.' + name),
          m_dot(category.isEmpty() ? -1 : category.size()),
          m_hash(halvex::config_detail::FoldedKeyHash(m_key))
    {
    }

    QString m_key;   // "CATEGORY.NAME"
    qsizetype m_dot; // where the category ends; -1 without one
    size_t m_hash;
};
