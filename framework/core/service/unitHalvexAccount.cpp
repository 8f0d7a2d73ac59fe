/*
 * Provides the account services. THalvexAccountHelper forwards each account, link and property
 * call to the account store, which must exist or EHalvexError is thrown. On top of those calls it
 * builds composite steps: deleting a user's accounts, upserting properties, and turning rows into
 * property-definition objects. THalvexAccountImporter reads a GBK-encoded XML document and, in one
 * transaction, inserts or updates the account, writes every property definition's default value,
 * and then overwrites those values with the items found in the document's groups. Registration
 * data for the remotable account classes is built once per class and lives here as well.
 */
#include "framework/core/service/unitHalvexAccount.h"

#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/data/unitHalvexDataSet.h"
#include "framework/core/unit/system/unitGbk.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitHalvexList.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/core/xml/XXmlDom.h"
#include "framework/core/xml/unitHalvexCommonXmlBean.h"

#include <QFile>

// Global instances. Importing goes through HalvexAccountHelper, so it must be set before any
// import runs.
THalvexAccountHelper *HalvexAccountHelper = nullptr;
THalvexAccountImporter *HalvexAccountImporter = nullptr;

using halvex::remotable::intProperty;
using halvex::remotable::textProperty;

namespace {

TAccountDM &store()
{
    // Every forwarding helper call goes through this function, so with no AccountDM each call
    // fails with EHalvexError rather than dereferencing null.
    if (!AccountDM)
        throw EHalvexError(QStringLiteral("The account store does not exist"));
    return *AccountDM;
}

THalvexAccountHelper &helper()
{
    if (!HalvexAccountHelper)
        throw EHalvexError(QStringLiteral("The account helper does not exist"));
    return *HalvexAccountHelper;
}

// The same name serves as both the class name and the XML type name. Create gives the serialiser a
// new, default-constructed C.
template <class C> TRemotableClassInfo accountClass(const char *name, std::vector<TRemotableProperty> props)
{
    TRemotableClassInfo info;
    info.ClassName = info.XmlTypeName = QString::fromLatin1(name);
    info.Namespace = QString::fromLatin1(HalvexServiceNamespace);
    info.Parent = &TRemotable::StaticClassInfo();
    info.OwnProperties = std::move(props);
    info.Create = [] { return std::unique_ptr<TRemotable>(new C); };
    return info;
}

QString textOf(const TXmlDNode *node)
{
    // Node text and names are GBK bytes and are decoded to QString here.
    return GbkDecode(node->Text());
}

QString nameOf(const TXmlDNode *node)
{
    return GbkDecode(node->NodeName());
}

// The child element of that name; a document without it is refused, naming the missing path.
TXmlDNode *needChild(TXmlDNode *parent, const QByteArray &name, const QString &path)
{
    // A null parent is treated like a missing child. A node of that name that is not an element is
    // refused too, and the error message names the path given.
    TXmlDNode *child = parent ? parent->SelectSingleNode(name) : nullptr;
    if (!child || child->NodeType() != XMLDNODE_ELEMENT)
        throw EHalvexError(QString::fromUtf8("帐号导入文件中缺少元素：%1").arg(path));
    return child;
}

TXmlDNode *documentElement(TXmlDDocument *doc)
{
    TXmlDNode *root = doc ? doc->DocumentElement() : nullptr;
    if (!root)
        throw EHalvexError(
            QString::fromUtf8("帐号导入文件中缺少元素：%1").arg(QStringLiteral("(document element)")));
    return root;
}

// body/TAX of the document element.
TXmlDNode *taxGroups(TXmlDDocument *doc)
{
    return needChild(needChild(documentElement(doc), "body", QStringLiteral("body")), "TAX",
                     QStringLiteral("body/TAX"));
}

template <class F> void forEachElement(TXmlDNode *parent, F f)
{
    // Only element children are visited, so text and comment nodes between items are skipped.
    // parent must not be null.
    for (TXmlDNode *n = parent->FirstChild(); n; n = n->NextSibling())
        if (n->NodeType() == XMLDNODE_ELEMENT)
            f(n);
}

QString ssoToken(const QString &login, const QString &password)
{
    // The token is Base64 of the GBK bytes of "login@password". For example, login "a" and
    // password "b" give "a@b", which encodes to "YUBi".
    return QString::fromLatin1(OSBase64Encode(GbkEncode(login + QLatin1Char('@') + password)));
}

qint16 smallNumber(const TField *field)
{
    bool ok = false;
    // A null field or text that is not a number gives 0, and surrounding spaces are allowed. For
    // example, " 12 " gives 12 and "x" gives 0. Values outside the qint16 range are narrowed by
    // the cast.
    const int n = field ? field->AsString().trimmed().toInt(&ok) : 0;
    return ok ? static_cast<qint16>(n) : 0;
}

} // namespace

const TRemotableClassInfo &THalvexAccoutProp::StaticClassInfo()
{
    using C = THalvexAccoutProp;
    // The function-local static is built once, on the first call, and that one object is returned
    // on every later call.
    static const TRemotableClassInfo info =
        accountClass<C>("THalvexAccoutProp",
                        {textProperty("Category", &C::Category), textProperty("SubCategory", &C::SubCategory),
                         textProperty("Name", &C::Name), textProperty("Value", &C::Value)});
    return info;
}

const TRemotableClassInfo &THalvexAccount::StaticClassInfo()
{
    using C = THalvexAccount;
    static const TRemotableClassInfo info = accountClass<C>(
        "THalvexAccount",
        {textProperty("FullName", &C::FullName), textProperty("TaxpayerID", &C::TaxpayerID),
         textProperty("TaxpayerLoginName", &C::TaxpayerLoginName),
         textProperty("TaxpayerPwd", &C::TaxpayerPwd), textProperty("LudraLoginName", &C::LudraLoginName),
         textProperty("LudraPwd", &C::LudraPwd), textProperty("AccountType", &C::AccountType),
         intProperty("AccountId", &C::AccountId)});
    return info;
}

THalvexAccountHelper::~THalvexAccountHelper() = default;

int THalvexAccountHelper::InsertAccount(const QString &fullname, const QString &tpid, const QString &tppwd,
                                        const QString &tpln, const QString &atype)
{
    // The methods from here to DeleteAccount pass straight through to the store, with no checks of
    // their own.
    return store().InsertAccount(fullname, tpid, tppwd, tpln, atype);
}

int THalvexAccountHelper::UpdateAccount(int aid, const QString &fullname, const QString &tpid,
                                        const QString &tppwd, const QString &tpln, const QString &atype)
{
    return store().UpdateAccount(aid, fullname, tpid, tppwd, tpln, atype);
}

int THalvexAccountHelper::UpdateAccountPassword(int aid, const QString &Password)
{
    return store().UpdateAccountPassword(aid, Password);
}

void THalvexAccountHelper::LinkUserAccount(int uid, int aid)
{
    store().LinkUserAccount(uid, aid);
}

void THalvexAccountHelper::UnlinkUserAccount(int uid, int aid)
{
    store().UnlinkUserAccount(uid, aid);
}

int THalvexAccountHelper::QuerylinkUserAccount(int uid, int aid)
{
    return store().QuerylinkUserAccount(uid, aid);
}

QString THalvexAccountHelper::QueryAccountString(int aid, const QString &Column)
{
    return store().QueryAccountString(aid, Column);
}

QString THalvexAccountHelper::QueryAccountFullName(int aid)
{
    return store().QueryAccountFullName(aid);
}

QString THalvexAccountHelper::QueryAccountTaxPayerID(int aid)
{
    return store().QueryAccountTaxPayerID(aid);
}

QString THalvexAccountHelper::QueryAccountTaxPayerLoginName(int aid)
{
    return store().QueryAccountTaxPayerLoginName(aid);
}

QString THalvexAccountHelper::QueryAccountTaxPayerPWD(int aid)
{
    return store().QueryAccountTaxPayerPWD(aid);
}

QString THalvexAccountHelper::QueryAccountLudraLoginName(int aid)
{
    return store().QueryAccountLudraLoginName(aid);
}

QString THalvexAccountHelper::QueryAccountLudraPWD(int aid)
{
    return store().QueryAccountLudraPWD(aid);
}

QString THalvexAccountHelper::QueryAccountAccountType(int aid)
{
    return store().QueryAccountAccountType(aid);
}

int THalvexAccountHelper::QueryAccountIDByTPID(const QString &tpid)
{
    return store().QueryAccountIDByTPID(tpid);
}

int THalvexAccountHelper::QueryAccountIDByFullName(const QString &AFullName)
{
    return store().QueryAccountIDByFullName(AFullName);
}

int THalvexAccountHelper::QueryAccountIDByTLoginName(const QString &lgName, const QString &accountType)
{
    return store().QueryAccountIDByTLoginName(lgName, accountType);
}

int THalvexAccountHelper::QueryUserIDByAccountID(int AccountID)
{
    return store().QueryUserIDByAccountID(AccountID);
}

QString THalvexAccountHelper::QueryPropValueByACSN(int aid, const QString &pcat, const QString &psubcat,
                                                   const QString &pname)
{
    return store().QueryPropValueByACSN(aid, pcat, psubcat, pname);
}

void THalvexAccountHelper::InsertAccountProp(int aid, const QString &pcat, const QString &psubcat,
                                             const QString &pname, const QString &pvalue)
{
    store().InsertAccountProp(aid, pcat, psubcat, pname, pvalue);
}

int THalvexAccountHelper::UpdateAccountProp(int aid, const QString &pcat, const QString &psubcat,
                                            const QString &pname, const QString &pvalue)
{
    return store().UpdateAccountProp(aid, pcat, psubcat, pname, pvalue);
}

void THalvexAccountHelper::DeleteAccountProp(int aid, bool UseTransaction)
{
    store().DeleteAccountProp(aid, UseTransaction);
}

std::unique_ptr<THalvexDataSet> THalvexAccountHelper::AccountProp(int aid, const QString &cat,
                                                                  const QString &subcat)
{
    return store().AccountProp(aid, cat, subcat);
}

std::map<QString, QString> THalvexAccountHelper::AccountPropCategory(const QString &cats)
{
    return store().AccountPropCategory(cats);
}

std::map<QString, QString> THalvexAccountHelper::AccountPropSubCategory(const QString &cat,
                                                                        const QString &subcats)
{
    return store().AccountPropSubCategory(cat, subcats);
}

int THalvexAccountHelper::PrepareUserAccountLookup(int userid)
{
    return store().PrepareUserAccountLookup(userid);
}

int THalvexAccountHelper::PrepareUserAccountLookup(int userid, int accountType)
{
    return store().PrepareUserAccountLookup(userid, accountType);
}

int THalvexAccountHelper::RefreshUserAccountLookup()
{
    return store().RefreshUserAccountLookup();
}

int THalvexAccountHelper::RefreshUserHalvexAccountLookup()
{
    return store().RefreshUserHalvexAccountLookup();
}

void THalvexAccountHelper::ReleaseUserAccountLookup()
{
    store().ReleaseUserAccountLookup();
}

void THalvexAccountHelper::DeleteAccount(int aid, bool UseTransaction)
{
    store().DeleteAccount(aid, UseTransaction);
    // The callback runs only after the store's delete returns without throwing.
    if (OnAccountDeleted)
        OnAccountDeleted(aid);
}

void THalvexAccountHelper::DoOnUserDeleted(int uid, bool UseTransaction)
{
    // The IDs are read before the transaction begins. If reading them fails, the list is empty and
    // nothing is unlinked or deleted.
    const TAccountIDs ids = QueryLinkAccountIDsByUserID(uid);
    TAccountDM::RunInTransaction(UseTransaction, [&] {
        for (const int aid : ids) {
            UnlinkUserAccount(uid, aid);
            // An account that another user still works for stays.
            if (QueryUserIDByAccountID(aid) < 0)
                (HalvexAccountHelper ? HalvexAccountHelper : this)->DeleteAccount(aid, false);
        }
    });
}

void THalvexAccountHelper::SaveAccountProp(int aid, const QString &pcat, const QString &psubcat,
                                           const QString &pname, const QString &pvalue)
{
    // This is an upsert. An update that touches no row, returning 0 or less, is followed by an
    // insert of the same values.
    if (UpdateAccountProp(aid, pcat, psubcat, pname, pvalue) <= 0)
        InsertAccountProp(aid, pcat, psubcat, pname, pvalue);
}

TAccountIDs THalvexAccountHelper::QueryLinkAccountIDsByUserID(int userid)
{
    TAccountIDs ids;
    try {
        auto rows = store().QueryLinkAccountIDsByUserID(userid);
        // RecordCount only sets the reserved capacity, and the rows actually read decide the
        // result.
        ids.reserve(size_t(rows->RecordCount()));
        for (; !rows->Eof(); rows->Next())
            ids.push_back(rows->Fields(0)->AsInteger());
    } catch (const EHalvexError &e) {
        LogCaughtException(QStringLiteral("Reading the accounts of user %1").arg(userid), e);
        return {};
    }
    return ids;
}

void THalvexAccountHelper::DataSetToPropDef(const THalvexDataSet &DataSet, THalvexAccoutPropDef &accPordef)
{
    // Each field is optional. A missing text field gives an empty text, a missing or null flag
    // gives false, and a missing number gives 0.
    const auto text = [&](const char *name) {
        const TField *field = DataSet.FindField(QString::fromLatin1(name));
        return field ? field->AsString() : QString();
    };
    const auto flag = [&](const char *name) {
        const TField *field = DataSet.FindField(QString::fromLatin1(name));
        return field && !field->IsNull() && field->AsBoolean();
    };
    const auto number = [&](const char *name) {
        return smallNumber(DataSet.FindField(QString::fromLatin1(name)));
    };
    accPordef.Category = text("Category");
    accPordef.SubCategory = text("SubCategory");
    accPordef.Name = text("Name");
    accPordef.Label = text("Label");
    accPordef.DefaultValue = text("DefaultValue");
    accPordef.Description = text("Description");
    accPordef.Editable = flag("Editable");
    accPordef.Visible = flag("Visible");
    accPordef.CodeTable = text("CodeTable");
    accPordef.FormEditable = flag("FormEditable");
    accPordef.EditType = number("EditType");
    accPordef.Required = flag("Required");
    accPordef.DataType = number("DataType");
    accPordef.DataFormat = text("DataFormat");
    accPordef.Size = number("Size");
    // A Value that is not blank replaces DefaultValue. For example, with DefaultValue "0", a Value
    // of "5" gives "5", while a Value of " " leaves "0".
    if (const TField *value = DataSet.FindField(QStringLiteral("Value"));
        value && !value->AsString().trimmed().isEmpty())
        accPordef.DefaultValue = value->AsString();
}

std::unique_ptr<THalvexAccoutPropDef> THalvexAccountHelper::DataSetToPropDef(const THalvexDataSet &DataSet)
{
    auto def = std::make_unique<THalvexAccoutPropDef>();
    DataSetToPropDef(DataSet, *def);
    return def;
}

std::vector<std::pair<QString, std::unique_ptr<THalvexAccoutPropDef>>>
THalvexAccountHelper::QueryAccountPropsWithDef(int aid, const QString &cat, const QString &subcat)
{
    std::vector<std::pair<QString, std::unique_ptr<THalvexAccoutPropDef>>> defs;
    auto rows = AccountProp(aid, cat, subcat);
    for (; !rows->Eof(); rows->Next()) {
        auto def = DataSetToPropDef(*rows);
        // The key joins the parts with no separator, so "TAX", "INFO" and "USER_TYPE" give
        // "TAXINFOUSER_TYPE". Duplicate keys are kept in row order.
        QString key = def->Category + def->SubCategory + def->Name;
        defs.emplace_back(std::move(key), std::move(def));
    }
    return defs;
}

THalvexAccoutPropDefMap THalvexAccountHelper::QueryAccountPropDef()
{
    THalvexAccoutPropDefMap defs;
    auto rows = store().QueryAccountPropDef();
    for (; !rows->Eof(); rows->Next()) {
        auto def = DataSetToPropDef(*rows);
        QString key = def->Category + def->SubCategory + def->Name;
        // With the same no-separator key as above, a later row whose key repeats an earlier one
        // replaces it in the map.
        defs[key] = std::move(def);
    }
    return defs;
}

THalvexAccoutPropList THalvexAccountHelper::QueryAllPropsByID(int aid)
{
    THalvexAccoutPropList props;
    auto rows = store().QueryAllPropsByID(aid);
    for (; !rows->Eof(); rows->Next()) {
        auto prop = std::make_unique<THalvexAccoutProp>();
        prop->Category = rows->FieldByName(QStringLiteral("Category"))->AsString();
        prop->SubCategory = rows->FieldByName(QStringLiteral("SubCategory"))->AsString();
        prop->Name = rows->FieldByName(QStringLiteral("Name"))->AsString();
        prop->Value = rows->FieldByName(QStringLiteral("Value"))->AsString();
        // This key separates its parts with dots, for example "TAX.INFO.USER_TYPE", unlike the
        // keys of the definition queries.
        QString key = prop->Category + QLatin1Char('.') + prop->SubCategory + QLatin1Char('.') + prop->Name;
        props.emplace_back(std::move(key), std::move(prop));
    }
    return props;
}

std::vector<std::unique_ptr<THalvexAccount>> THalvexAccountHelper::GetAllAccounts()
{
    std::vector<std::unique_ptr<THalvexAccount>> accounts;
    auto rows = store().AllAccounts();
    for (; !rows->Eof(); rows->Next()) {
        auto account = std::make_unique<THalvexAccount>();
        // Only ID, TaxpayerID and FullName are filled in. FieldByName is used, so each column must
        // exist in the result.
        account->AccountId = rows->FieldByName(QStringLiteral("ID"))->AsInteger();
        account->TaxpayerID = rows->FieldByName(QStringLiteral("TaxpayerID"))->AsString();
        account->FullName = rows->FieldByName(QStringLiteral("FullName"))->AsString();
        accounts.push_back(std::move(account));
    }
    return accounts;
}

std::unique_ptr<THalvexList> THalvexAccountHelper::GetAccountProps(int AAccountId)
{
    auto list = std::make_unique<THalvexList>();
    auto rows = store().QueryAllPropsByID(AAccountId);
    // Entries are keyed by Name alone, so the same name under two categories gives two entries.
    for (; !rows->Eof(); rows->Next())
        list->AddObject(
            rows->FieldByName(QStringLiteral("Name"))->AsString(),
            std::make_shared<TStringObject>(rows->FieldByName(QStringLiteral("Value"))->AsString()));
    return list;
}

QStringList THalvexAccountHelper::GetUnlinkAccount(int uid)
{
    QStringList ids;
    auto rows = store().UnLinkAccounts(uid);
    for (; !rows->Eof(); rows->Next())
        ids << rows->Fields(0)->AsString();
    return ids;
}

QString THalvexAccountHelper::GetDefaultSubCategory(const QString &cat)
{
    // "TAX" is the only category with a default subcategory, "INFO". Every other category gets an
    // empty text.
    return cat == QLatin1String("TAX") ? QStringLiteral("INFO") : QString();
}

QString THalvexAccountHelper::GetUserType(int aid)
{
    return QueryPropValueByACSN(aid, QStringLiteral("TAX"), QStringLiteral("INFO"),
                                QStringLiteral("USER_TYPE"));
}

QString THalvexAccountHelper::EncryptPassword(const QString &Password)
{
    // The setting must be exactly "MD5" or "SHA1", and the password is hashed as GBK bytes. Any
    // other setting, or no configuration at all, returns the password unchanged.
    const QString kind = HalvexSystemConfig ? HalvexSystemConfig->AccountPwdEncryptType() : QString();
    if (kind == QLatin1String("MD5"))
        return EncryptWithMD5(GbkEncode(Password));
    if (kind == QLatin1String("SHA1"))
        return EncryptWithSHA1(GbkEncode(Password));
    return Password;
}

QString THalvexAccountHelper::GetTaxPortalSSOToken(int aid)
{
    return ssoToken(QueryAccountTaxPayerLoginName(aid), QueryAccountTaxPayerPWD(aid));
}

QString THalvexAccountHelper::GetLudraPortalSSOToken(int aid)
{
    return ssoToken(QueryAccountLudraLoginName(aid), QueryAccountLudraPWD(aid));
}

std::unique_ptr<THalvexCommonXmlBean> THalvexAccountHelper::CreateXMLBeanAccount(const QString &action)
{
    // Builds a request for the taxpayer-account service with the given action, set to synchronous.
    auto bean = std::make_unique<THalvexCommonXmlBean>(true);
    bean->Service()->Handler = QStringLiteral("Halvex.TaxpayerAccountService");
    bean->Service()->Synchronize = true;
    bean->Service()->Action = action;
    return bean;
}

int THalvexAccountImporter::ImportAccountInfo(int aid, const QString &tppwd, const QString &tpln,
                                              const QString &, const QString &, const QString &xmlfn,
                                              bool isNewAcct)
{
    // The fourth and fifth arguments are ignored. The file is closed when it goes out of scope,
    // after the import has read it.
    QFile file(xmlfn);
    if (!file.open(QIODevice::ReadOnly))
        throw EHalvexError(QStringLiteral("Cannot open file \"%1\": %2").arg(xmlfn, file.errorString()));
    return ImportAccountInfoFromStream(aid, tppwd, tpln, &file, isNewAcct);
}

int THalvexAccountImporter::ImportAccountInfoFromStream(int aid, const QString &tppwd, const QString &tpln,
                                                        QIODevice *xmlstream, bool isNewAcct)
{
    TXmlDDocument doc;
    doc.Load(xmlstream);
    // The root element must contain both INFO and QYSDSND. Both of them become property groups,
    // and INFO also supplies the taxpayer ID and name.
    TXmlDNode *root = documentElement(&doc);
    TXmlDNode *info = needChild(root, "INFO", QStringLiteral("INFO"));
    TXmlDNode *qysdsnd = needChild(root, "QYSDSND", QStringLiteral("QYSDSND"));
    return importAccount(aid, tppwd, tpln, info, {info, qysdsnd}, isNewAcct);
}

int THalvexAccountImporter::ImportAccountInfoFromXML(int aid, const QString &tppwd, const QString &tpln,
                                                     TXmlDDocument *XmlDoc, bool isNewAcct)
{
    // The document must have body/TAX/INFO. Every element under TAX becomes a property group, INFO
    // included.
    TXmlDNode *tax = taxGroups(XmlDoc);
    TXmlDNode *info = needChild(tax, "INFO", QStringLiteral("body/TAX/INFO"));
    std::vector<TXmlDNode *> groups;
    forEachElement(tax, [&](TXmlDNode *group) { groups.push_back(group); });
    return importAccount(aid, tppwd, tpln, info, groups, isNewAcct);
}

int THalvexAccountImporter::importAccount(int aid, const QString &tppwd, const QString &tpln, TXmlDNode *info,
                                          const std::vector<TXmlDNode *> &groups, bool isNewAcct)
{
    QString taxpayerId, fullName;
    // An item missing from INFO leaves that value empty, and it is still written. For a repeated
    // item, the last one wins.
    forEachElement(info, [&](TXmlDNode *item) {
        if (item->NodeName() == "NSRSBH")
            taxpayerId = textOf(item);
        else if (item->NodeName() == "NSRMC")
            fullName = textOf(item);
    });
    THalvexAccountHelper &helper = ::helper();
    const QString tax = QStringLiteral("TAX");
    int id = aid;
    // The account row, the default values and the document's values are written in one
    // transaction, so a throw part way through aborts the whole import.
    TAccountDM::RunInTransaction(true, [&] {
        if (isNewAcct) {
            id = helper.InsertAccount(fullName, taxpayerId, tppwd, tpln, QStringLiteral("0"));
            // A new account that gets no positive ID throws, so no properties are saved against an
            // invalid ID.
            if (id <= 0)
                throw EHalvexError(QString::fromUtf8("帐号导入失败：新帐号没有写入"));
        } else {
            // The update's result is ignored, and the given aid is used for every property.
            helper.UpdateAccount(aid, fullName, taxpayerId, tppwd, tpln, QStringLiteral("0"));
        }
        // The defaults are written first, so an item in the document then replaces the default of
        // the same category, subcategory and name.
        for (const auto &[key, def] : helper.QueryAccountPropDef())
            helper.SaveAccountProp(id, def->Category, def->SubCategory, def->Name, def->DefaultValue);
        for (TXmlDNode *group : groups)
            forEachElement(group, [&](TXmlDNode *item) {
                // The category is always TAX and the subcategory is the group element's name. For
                // example, the item NSRSBH in INFO is saved as TAX/INFO/NSRSBH.
                helper.SaveAccountProp(id, tax, nameOf(group), nameOf(item), textOf(item));
            });
    });
    return id;
}

void THalvexAccountImporter::importGroup(int acctID, TXmlDDocument *XmlDoc, const QByteArray &group)
{
    // Only the named group under body/TAX is read, and its absence throws before the transaction
    // begins.
    TXmlDNode *items =
        needChild(taxGroups(XmlDoc), group, QStringLiteral("body/TAX/") + QString::fromLatin1(group));
    THalvexAccountHelper &helper = ::helper();
    TAccountDM::RunInTransaction(true, [&] {
        forEachElement(items, [&](TXmlDNode *item) {
            helper.SaveAccountProp(acctID, QStringLiteral("TAX"), QString::fromLatin1(group), nameOf(item),
                                   textOf(item));
        });
    });
}

void THalvexAccountImporter::ImportQYSDSNDInfoFromXML(int acctID, TXmlDDocument *XmlDoc)
{
    // Saves each item of body/TAX/QYSDSND as a TAX property with subcategory QYSDSND.
    importGroup(acctID, XmlDoc, "QYSDSND");
}

void THalvexAccountImporter::ImportXFSInfoFromXML(int acctID, TXmlDDocument *XmlDoc)
{
    // The same as above for the XFS group.
    importGroup(acctID, XmlDoc, "XFS");
}
