/*
 * Calls the security service "halvex.securityService". Each operation builds a synchronous XML
 * bean with its own action name, fills the bean's user block or request properties, and sends it
 * through Invoke on the core web service. Most operations return the reply bean as it came for the
 * caller to read; GetUserInfo and getRegion read the reply themselves and give null or an empty
 * list when the call or the reply fails. User, customer and external-user records are flattened
 * into named property groups by the helpers in the anonymous namespace, one property per field in
 * the order listed.
 */
#include "framework/core/service/unitHalvexOnlineUser.h"

#include "framework/core/service/unitHalvexXMLBeanServiceInvoker.h"
#include "framework/core/unit/system/unitSystem.h"

// This global pointer starts out null, and nothing in this file assigns it.
THalvexOnlineUserHelper *HalvexOnlineUserHelper = nullptr;

namespace {

const char *const kSecurityService = "halvex.securityService";

// Gives empty text when there is no date or the date is invalid; otherwise DateToStr formats the
// date part only.
QString dateText(const std::optional<QDateTime> &date)
{
    return date && date->isValid() ? DateToStr(date->date()) : QString();
}

// Appends the named properties of a record to a group of the request, in the order given.
void addGroup(TRequest *request, const QString &group,
              const std::vector<std::pair<const char *, QString>> &values)
{
    // Each pair becomes a property of the named group, in the order of the vector.
    for (const auto &[name, value] : values)
        request->AddProperty(group, QString::fromLatin1(name), value);
}

// The value for each name comes from one of three places. "birthday" uses the date text and
// "isAdmin" takes the admin field as "true" or "false". Any other name is looked up as a class
// property. A name with no matching property is still sent, with empty text.
void addUserGroup(TRequest *request, const HalvexUser &u, const std::vector<const char *> &names)
{
    std::vector<std::pair<const char *, QString>> values;
    for (const char *name : names) {
        QString n = QString::fromLatin1(name);
        QString value;
        if (n == QLatin1String("birthday"))
            value = dateText(u.birthday);
        else if (n == QLatin1String("isAdmin"))
            value = THalvexOnlineUserHelper::BoolanToText(u.admin);
        else if (const TRemotableProperty *p = u.ClassInfo().FindProperty(n))
            value = p->GetText(u); // Booleans "true"/"false", integers as decimal text
        values.emplace_back(name, value);
    }
    addGroup(request, QStringLiteral("HalvexUser"), values);
}

void addExternalAndSuperiors(TRequest *request, const Customer &c, const HalvexExternalUser *external)
{
    // The external-user group is added only when an external user is given.
    if (external)
        addGroup(request, QStringLiteral("HalvexExternalUser"),
                 {{"halvexUserName", external->halvexUserName},
                  {"userType", external->userType},
                  {"userName", external->userName},
                  {"password", external->password},
                  {"regionId", external->regionId},
                  {"userNameType", external->userNameType}});
    // Superiors are numbered from 1: two superiors give "superiors1" and "superiors2" in the
    // "superiors" group.
    for (int i = 0; i < c.superiors.size(); ++i)
        request->AddProperty(QStringLiteral("superiors"), QStringLiteral("superiors%1").arg(i + 1),
                             c.superiors.at(i));
}

} // namespace

THalvexOnlineUserHelper::~THalvexOnlineUserHelper() = default;

QString THalvexOnlineUserHelper::BoolanToText(bool Flag)
{
    return Flag ? QStringLiteral("true") : QStringLiteral("false");
}

std::unique_ptr<THalvexCommonXmlBean> THalvexOnlineUserHelper::CreateXMLBean(const QString &Action) const
{
    auto bean = std::make_unique<THalvexCommonXmlBean>(true);
    bean->Service()->Handler = QString::fromLatin1(kSecurityService);
    bean->Service()->Synchronize = true;
    bean->Service()->Action = Action;
    return bean;
}

std::unique_ptr<THalvexCommonXmlBean>
THalvexOnlineUserHelper::Invoke(std::unique_ptr<THalvexCommonXmlBean> Request, int *Status)
{
    // The result of InvokeService is not checked here. Status always receives ServiceStatus, and
    // the reply bean may be null.
    THalvexXMLBeanServiceInvoker invoker(stCoreWebService);
    invoker.InvokeService(std::move(Request), false);
    if (Status)
        *Status = invoker.ServiceStatus();
    return invoker.GetResponseXmlBean();
}

std::unique_ptr<THalvexCommonXmlBean> THalvexOnlineUserHelper::LoginCheck(const Principal &Principal,
                                                                          int LoginType)
{
    auto bean = CreateXMLBean(QStringLiteral("loginCheck"));
    bean->User()->LoginName = Principal.loginName;
    // The password goes into the user block exactly as the Principal holds it.
    bean->User()->EncryptedPassword = Principal.password;
    // The login type is sent as decimal text, for example 2 becomes "2".
    bean->User()->LoginType = QString::number(LoginType);
    return Invoke(std::move(bean));
}

std::unique_ptr<HalvexUser> THalvexOnlineUserHelper::GetUserInfo(const QString &LoginName,
                                                                 const QString &EncryptedPassword)
{
    auto bean = CreateXMLBean(QStringLiteral("getUserInfo"));
    bean->User()->LoginName = LoginName;
    bean->User()->EncryptedPassword = EncryptedPassword;
    // Success needs status 0, a reply with a service block, and a reply code of "0"; anything else
    // gives null.
    int status = -1;
    std::unique_ptr<THalvexCommonXmlBean> reply = Invoke(std::move(bean), &status);
    if (status != 0 || !reply || !reply->Service() || reply->Service()->ReplyCode != QLatin1String("0"))
        return nullptr;
    TItem *body = reply->Body();
    auto user = std::make_unique<HalvexUser>();
    // The sub-item keyed "HalvexUser", its properties copied by name ignoring case.
    if (!body ||
        !body->GetItemNodeAsObject(QStringLiteral("HalvexUser"), HalvexUser::StaticClassInfo(), user.get()))
        return nullptr;
    return user;
}

std::unique_ptr<THalvexCommonXmlBean> THalvexOnlineUserHelper::CheckLoginName(const QString &LoginName)
{
    auto bean = CreateXMLBean(QStringLiteral("checkLoginName"));
    bean->Request()->AddSimpleProperty(QStringLiteral("loginName"), LoginName);
    return Invoke(std::move(bean));
}

std::unique_ptr<THalvexCommonXmlBean> THalvexOnlineUserHelper::FetchPassword(const QString &UserEmail,
                                                                             const QString &UserMobile)
{
    auto bean = CreateXMLBean(QStringLiteral("fetchPassword"));
    bean->Request()->AddSimpleProperty(QStringLiteral("userEmail"), UserEmail);
    bean->Request()->AddSimpleProperty(QStringLiteral("userMobile"), UserMobile);
    return Invoke(std::move(bean));
}

std::unique_ptr<THalvexCommonXmlBean>
THalvexOnlineUserHelper::ModifyPassword(const QString &LoginName, const QString &EncryptedOldPassword,
                                        const QString &EncryptedNewPassword)
{
    auto bean = CreateXMLBean(QStringLiteral("modifyPassword"));
    bean->Request()->AddSimpleProperty(QStringLiteral("loginName"), LoginName);
    bean->Request()->AddSimpleProperty(QStringLiteral("encryptedOldLoginPassword"), EncryptedOldPassword);
    bean->Request()->AddSimpleProperty(QStringLiteral("encryptedNewLoginPassword"), EncryptedNewPassword);
    return Invoke(std::move(bean));
}

std::vector<std::unique_ptr<RegionEntity>> THalvexOnlineUserHelper::getRegion(const QString &RootRegionId)
{
    auto bean = CreateXMLBean(QStringLiteral("getRegion"));
    bean->Request()->AddSimpleProperty(QStringLiteral("rootRegionId"), RootRegionId);
    int status = -1;
    // A non-zero status or a missing reply gives an empty list.
    std::unique_ptr<THalvexCommonXmlBean> reply = Invoke(std::move(bean), &status);
    std::vector<std::unique_ptr<RegionEntity>> regions;
    if (status != 0 || !reply)
        return regions;
    // Reads a named property of the response item at this index; a missing property gives empty
    // text.
    auto valueOf = [&](int index, const char *name) {
        TItemProperty *p = reply->GetPropFromResponeItems(index, QString::fromLatin1(name));
        return p ? p->NodeValue : QString();
    };
    // Each response item becomes one region, in reply order.
    for (int i = 0; i < reply->Response()->ItemCount(); ++i) {
        auto region = std::make_unique<RegionEntity>();
        region->ID = valueOf(i, "ID");
        region->CODE = valueOf(i, "CODE");
        region->NAME = valueOf(i, "NAME");
        regions.push_back(std::move(region));
    }
    return regions;
}

std::unique_ptr<THalvexCommonXmlBean> THalvexOnlineUserHelper::ModifyUser(const HalvexUser &User)
{
    auto bean = CreateXMLBean(QStringLiteral("modifyUser"));
    // "isAdmin" and "birthday" are filled by the special cases in addUserGroup; every other name
    // is read through the class info.
    addUserGroup(bean->Request(), User,
                 {"userId",   "userName", "password", "customerCode", "name",    "gender",  "birthday",
                  "mobile",   "email",    "company",  "workPhone",    "fax",     "address", "postCode",
                  "userType", "enabled",  "region",   "industry",     "isAdmin", "taxNO",   "ntaxNO"});
    return Invoke(std::move(bean));
}

std::unique_ptr<THalvexCommonXmlBean> THalvexOnlineUserHelper::registerUser(const HalvexUser &User,
                                                                            const QString &AdminUserEmail)
{
    auto bean = CreateXMLBean(QStringLiteral("registerUser"));
    // Registration sends fewer fields than modifyUser: there is no userId, userName, company,
    // region, industry, isAdmin or tax numbers. The administrator's e-mail is sent in its own
    // group.
    addUserGroup(bean->Request(), User,
                 {"password", "customerCode", "name", "gender", "birthday", "mobile", "email", "workPhone",
                  "fax", "address", "postCode", "userType", "enabled"});
    bean->Request()->AddProperty(QStringLiteral("AdminUserEmail"), QStringLiteral("adminUserEmail"),
                                 AdminUserEmail);
    return Invoke(std::move(bean));
}

std::unique_ptr<THalvexCommonXmlBean>
THalvexOnlineUserHelper::registerCustomer(const Customer &Customer, const HalvexExternalUser *ExternalUser)
{
    auto bean = CreateXMLBean(QStringLiteral("registerCustomer"));
    TRequest *request = bean->Request();
    const auto &c = Customer;
    // The numeric fields priority and adminUserId are sent as decimal text.
    addGroup(request, QStringLiteral("Customer"),
             {{"customerID", c.customerID},
              {"customerCode", c.customerCode},
              {"customerName", c.customerName},
              {"customerEName", c.customerEName},
              {"customerShortName", c.customerShortName},
              {"customerDegreeCode", c.customerDegreeCode},
              {"industryId", c.industryId},
              {"regionId", c.regionId},
              {"zone", c.zone},
              {"customerTel", c.customerTel},
              {"customerFax", c.customerFax},
              {"customerEmail", c.customerEmail},
              {"customerAddress", c.customerAddress},
              {"customerPostcode", c.customerPostcode},
              {"customerMobile", c.customerMobile},
              {"customerWeb", c.customerWeb},
              {"taxNO", c.taxNO},
              {"ntaxNO", c.ntaxNO},
              {"property", c.property_},
              {"customerWebLink", c.customerWebLink},
              {"priority", QString::number(c.priority)},
              {"adminUserId", QString::number(c.adminUserId)},
              {"useState", c.useState},
              {"servicerENO", c.servicerENO}});
    // The admin user's fields are sent only when the customer has an admin user. servicerENO is
    // then added to the same "HalvexUser" group after them.
    if (c.adminUser) {
        addUserGroup(request, *c.adminUser,
                     {"password", "customerCode", "name", "gender", "birthday", "mobile", "email",
                      "workPhone", "fax", "address", "postCode", "userType", "enabled"});
        request->AddProperty(QStringLiteral("HalvexUser"), QStringLiteral("servicerENO"), c.servicerENO);
    }
    addExternalAndSuperiors(request, c, ExternalUser);
    return Invoke(std::move(bean));
}

// The one-argument form runs the simplified registration with no external user, not the full
// two-argument registerCustomer.
std::unique_ptr<THalvexCommonXmlBean> THalvexOnlineUserHelper::registerCustomer(const Customer &Customer)
{
    return simplifyregisterCustomer(Customer, nullptr);
}

std::unique_ptr<THalvexCommonXmlBean>
THalvexOnlineUserHelper::simplifyregisterCustomer(const Customer &Customer,
                                                  const HalvexExternalUser *ExternalUser)
{
    // The "HalvexUser" group first gets the customer's name as company and regionId as region. The
    // admin user's fields, servicerENO and taxNO follow only when there is an admin user.
    auto bean = CreateXMLBean(QStringLiteral("registerUserKestrinV1"));
    TRequest *request = bean->Request();
    const QString group = QStringLiteral("HalvexUser");
    request->AddProperty(group, QStringLiteral("company"), Customer.customerName);
    request->AddProperty(group, QStringLiteral("region"), Customer.regionId);
    if (Customer.adminUser) {
        addUserGroup(request, *Customer.adminUser,
                     {"password", "name", "gender", "birthday", "mobile", "email", "workPhone", "enabled"});
        request->AddProperty(group, QStringLiteral("servicerENO"), Customer.servicerENO);
        request->AddProperty(group, QStringLiteral("taxNO"), Customer.taxNO);
    }
    // Adds the external user, when given, and the numbered superiors after the user group.
    addExternalAndSuperiors(request, Customer, ExternalUser);
    return Invoke(std::move(bean));
}
