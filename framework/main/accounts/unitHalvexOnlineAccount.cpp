/*
 * Builds synchronous requests for the account service and sends them through
 * THalvexXMLBeanServiceInvoker on the core web service. SaveAccountInfo sends an account with
 * numbered property items, and GetAccountInfo reads one back. Each property travels as an item
 * named Prop_0, Prop_1 and so on, carrying category, sub-category, name and value. Failed calls
 * and thrown exceptions end as false or nullptr, exceptions after logging.
 */
#include "framework/main/accounts/unitHalvexOnlineAccount.h"

#include "framework/core/service/unitHalvexXMLBeanServiceInvoker.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/xml/unitHalvexCommonXmlBean.h"

THalvexOnlineAccountHelper *HalvexOnlineAccountHelper = nullptr;

namespace {

// Property item names; %1 is the zero-based position.
const QString kPropItem = QStringLiteral("Prop_%1");

} // namespace

THalvexOnlineAccountHelper::~THalvexOnlineAccountHelper() = default;

std::unique_ptr<THalvexCommonXmlBean> THalvexOnlineAccountHelper::CreateXMLBean(const QString &Action) const
{
    auto bean = std::make_unique<THalvexCommonXmlBean>(true);
    bean->Service()->Handler = QStringLiteral("halvex.AccountService");
    bean->Service()->Synchronize = true;
    bean->Service()->Action = Action;
    return bean;
}

bool THalvexOnlineAccountHelper::SaveAccountInfo(const THalvexAccount &Account)
{
    auto bean = CreateXMLBean(QStringLiteral("saveAccountInfo"));
    TRequest *request = bean->Request();
    const QString account = QStringLiteral("Account");
    request->AddProperty(account, QStringLiteral("fullName"), Account.FullName);
    request->AddProperty(account, QStringLiteral("taxpayerId"), Account.TaxpayerID);
    request->AddProperty(account, QStringLiteral("taxpayerLoginName"), Account.TaxpayerLoginName);
    request->AddProperty(account, QStringLiteral("taxpayerPwd"), Account.TaxpayerPwd);
    request->AddProperty(account, QStringLiteral("ludraLoginName"), Account.LudraLoginName);
    request->AddProperty(account, QStringLiteral("ludraPwd"), Account.LudraPwd);
    request->AddProperty(account, QStringLiteral("accountType"), Account.AccountType);
    // Items are numbered from 0 in list order; the list keys themselves are not sent.
    int i = 0;
    for (const auto &[key, prop] : Account.AccoutProps) {
        const QString item = kPropItem.arg(i++);
        request->AddProperty(item, QStringLiteral("category"), prop->Category);
        request->AddProperty(item, QStringLiteral("subCategory"), prop->SubCategory);
        request->AddProperty(item, QStringLiteral("name"), prop->Name);
        request->AddProperty(item, QStringLiteral("value"), prop->Value);
    }
    try {
        THalvexXMLBeanServiceInvoker invoker(stCoreWebService);
        // The bean moves into the invoker, and the result is the invoker's success flag.
        return invoker.InvokeService(std::move(bean), false);
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("saveAccountInfo"), e);
        return false;
    }
}

std::unique_ptr<THalvexAccount> THalvexOnlineAccountHelper::GetAccountInfo(const QString &TaxpayerID,
                                                                           const QString &AccountType)
{
    auto bean = CreateXMLBean(QStringLiteral("getAccountInfo"));
    bean->Request()->AddProperty(QStringLiteral("taxpayerId"), TaxpayerID);
    bean->Request()->AddProperty(QStringLiteral("accountType"), AccountType);
    std::unique_ptr<THalvexCommonXmlBean> reply;
    try {
        THalvexXMLBeanServiceInvoker invoker(stCoreWebService);
        // A failed call gives nullptr; the reply is taken only after success.
        if (!invoker.InvokeService(std::move(bean), false))
            return nullptr;
        reply = invoker.GetResponseXmlBean();
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("getAccountInfo"), e);
        return nullptr;
    }
    // Only reply code "0" with a body counts; a missing service part or body also gives nullptr.
    if (!reply || !reply->Service() || reply->Service()->ReplyCode != QLatin1String("0") || !reply->Body())
        return nullptr;
    const TItem *body = reply->Body();
    auto account = std::make_unique<THalvexAccount>();
    // The Account item fills the account's fields; when it cannot be read, nothing is returned.
    if (!body->GetItemNodeAsObject(QStringLiteral("Account"), THalvexAccount::StaticClassInfo(),
                                   account.get()))
        return nullptr;
    // Reads Prop_0, Prop_1 and onward until one is missing, so a gap in the numbering ends the
    // read there. Keys are rebuilt in category "." sub-category "." name form, the form the
    // property frame's list uses.
    for (int i = 0;; ++i) {
        auto prop = std::make_unique<THalvexAccoutProp>();
        if (!body->GetItemNodeAsObject(kPropItem.arg(i), THalvexAccoutProp::StaticClassInfo(), prop.get()))
            break;
        QString key = prop->Category + QLatin1Char('.') + prop->SubCategory + QLatin1Char('.') + prop->Name;
        account->AccoutProps.emplace_back(std::move(key), std::move(prop));
    }
    return account;
}
