#pragma once

// The taxpayer accounts above their store (TAccountDM): the facade of the account windows, the
// stored form of account passwords, the single sign-on tokens, the accounts of a deleted local
// user, and the import of one account from an XML document.

#include "HalvexCoreExport.h"
#include "framework/core/dm/dmAccount.h"
#include "framework/core/unit/data/unitHalvexServiceType.h"

#include <QIODevice>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class THalvexCommonXmlBean;
class THalvexDataSet;
class THalvexList;
class TXmlDDocument;
class TXmlDNode;

class HALVEX_CORE_EXPORT THalvexAccoutProp : public TRemotable
{
public:
    QString Category, SubCategory, Name, Value;
    const TRemotableClassInfo &ClassInfo() const override { return StaticClassInfo(); }
    static const TRemotableClassInfo &StaticClassInfo();
};

// Key to property, in row order; the list owns the properties.
using THalvexAccoutPropList = std::vector<std::pair<QString, std::unique_ptr<THalvexAccoutProp>>>;

class HALVEX_CORE_EXPORT THalvexAccount : public TRemotable
{
public:
    QString FullName, TaxpayerID, TaxpayerLoginName, TaxpayerPwd, LudraLoginName, LudraPwd, AccountType;
    int AccountId = 0;
    THalvexAccoutPropList AccoutProps;
    const TRemotableClassInfo &ClassInfo() const override { return StaticClassInfo(); }
    static const TRemotableClassInfo &StaticClassInfo();
};

// One property definition, with the account's value in DefaultValue when it has one.
struct HALVEX_CORE_EXPORT THalvexAccoutPropDef
{
    QString Category, SubCategory, Name, Label, DefaultValue, Description;
    bool Editable = false, Visible = false;
    QString CodeTable;
    bool FormEditable = false;
    qint16 EditType = 0;
    bool Required = false;
    qint16 DataType = 0;
    QString DataFormat;
    qint16 Size = 0;
};

using TAccountIDs = std::vector<int>;
using TOnAccountDeleted = std::function<void(int AccountID)>;
// Key to definition; the map owns them.
using THalvexAccoutPropDefMap = std::map<QString, std::unique_ptr<THalvexAccoutPropDef>>;

class HALVEX_CORE_EXPORT THalvexAccountHelper
{
public:
    virtual ~THalvexAccountHelper();

    TOnAccountDeleted OnAccountDeleted;

    // Straight to the store.
    int InsertAccount(const QString &fullname, const QString &tpid, const QString &tppwd, const QString &tpln,
                      const QString &atype);
    int UpdateAccount(int aid, const QString &fullname, const QString &tpid, const QString &tppwd,
                      const QString &tpln, const QString &atype);
    int UpdateAccountPassword(int aid, const QString &Password);
    void LinkUserAccount(int uid, int aid);
    void UnlinkUserAccount(int uid, int aid);
    int QuerylinkUserAccount(int uid, int aid);
    QString QueryAccountString(int aid, const QString &Column);
    QString QueryAccountFullName(int aid);
    QString QueryAccountTaxPayerID(int aid);
    QString QueryAccountTaxPayerLoginName(int aid);
    QString QueryAccountTaxPayerPWD(int aid);
    QString QueryAccountLudraLoginName(int aid);
    QString QueryAccountLudraPWD(int aid);
    QString QueryAccountAccountType(int aid);
    int QueryAccountIDByTPID(const QString &tpid);
    int QueryAccountIDByFullName(const QString &AFullName);
    int QueryAccountIDByTLoginName(const QString &lgName, const QString &accountType);
    int QueryUserIDByAccountID(int AccountID);
    QString QueryPropValueByACSN(int aid, const QString &pcat, const QString &psubcat, const QString &pname);
    void InsertAccountProp(int aid, const QString &pcat, const QString &psubcat, const QString &pname,
                           const QString &pvalue);
    int UpdateAccountProp(int aid, const QString &pcat, const QString &psubcat, const QString &pname,
                          const QString &pvalue);
    void DeleteAccountProp(int aid, bool UseTransaction);
    std::unique_ptr<THalvexDataSet> AccountProp(int aid, const QString &cat, const QString &subcat);
    std::map<QString, QString> AccountPropCategory(const QString &cats);
    std::map<QString, QString> AccountPropSubCategory(const QString &cat, const QString &subcats);
    int PrepareUserAccountLookup(int userid);
    int PrepareUserAccountLookup(int userid, int accountType);
    int RefreshUserAccountLookup();
    int RefreshUserHalvexAccountLookup();
    void ReleaseUserAccountLookup();

    // The store's DeleteAccount, then OnAccountDeleted.
    virtual void DeleteAccount(int aid, bool UseTransaction);
    // A local user was deleted: its links go, and each of its accounts that no other user is
    // linked to is deleted (with OnAccountDeleted). With UseTransaction all in one transaction
    // (nested when one is open) that a failure rolls back before the error passes on.
    virtual void DoOnUserDeleted(int uid, bool UseTransaction);

    // UpdateAccountProp, or InsertAccountProp when that changed no row.
    void SaveAccountProp(int aid, const QString &pcat, const QString &psubcat, const QString &pname,
                         const QString &pvalue);
    // The user's linked account IDs in row order; empty when they cannot be read.
    TAccountIDs QueryLinkAccountIDsByUserID(int userid);
    // Fills accPordef (a new one when null) from the current row.
    static std::unique_ptr<THalvexAccoutPropDef> DataSetToPropDef(const THalvexDataSet &DataSet);
    static void DataSetToPropDef(const THalvexDataSet &DataSet, THalvexAccoutPropDef &accPordef);
    // Keyed Category + SubCategory + Name.
    std::vector<std::pair<QString, std::unique_ptr<THalvexAccoutPropDef>>>
    QueryAccountPropsWithDef(int aid, const QString &cat, const QString &subcat);
    THalvexAccoutPropDefMap QueryAccountPropDef();
    // Keyed Category "." SubCategory "." Name.
    THalvexAccoutPropList QueryAllPropsByID(int aid);
    std::vector<std::unique_ptr<THalvexAccount>> GetAllAccounts();
    // Name to value (a TStringObject), one line per property row.
    std::unique_ptr<THalvexList> GetAccountProps(int AAccountId);
    QStringList GetUnlinkAccount(int uid);
    static QString GetDefaultSubCategory(const QString &cat);
    QString GetUserType(int aid);

    // The stored form of an account password by SYSTEM.ACCOUNTPWDENCRYPTTYPE ("MD5", "SHA1",
    // else unchanged).
    static QString EncryptPassword(const QString &Password);
    // Unpadded Base64 of login name "@" stored password (GBK bytes). Never logged.
    QString GetTaxPortalSSOToken(int aid);
    QString GetLudraPortalSSOToken(int aid);
    static std::unique_ptr<THalvexCommonXmlBean> CreateXMLBeanAccount(const QString &action);
};

// Creates or updates one account with its properties from an XML document. Each import runs in
// one transaction (nested when the caller has one open) and checks the document's groups
// before it writes anything.
class HALVEX_CORE_EXPORT THalvexAccountImporter
{
public:
    // eln and epwd are accepted and not stored.
    int ImportAccountInfo(int aid, const QString &tppwd, const QString &tpln, const QString &eln,
                          const QString &epwd, const QString &xmlfn, bool isNewAcct);
    // The document element holds INFO and QYSDSND.
    int ImportAccountInfoFromStream(int aid, const QString &tppwd, const QString &tpln, QIODevice *xmlstream,
                                    bool isNewAcct);
    // The groups lie under body/TAX of the document element.
    int ImportAccountInfoFromXML(int aid, const QString &tppwd, const QString &tpln, TXmlDDocument *XmlDoc,
                                 bool isNewAcct);
    void ImportQYSDSNDInfoFromXML(int acctID, TXmlDDocument *XmlDoc);
    void ImportXFSInfoFromXML(int acctID, TXmlDDocument *XmlDoc);

private:
    int importAccount(int aid, const QString &tppwd, const QString &tpln, TXmlDNode *info,
                      const std::vector<TXmlDNode *> &groups, bool isNewAcct);
    void importGroup(int acctID, TXmlDDocument *XmlDoc, const QByteArray &group);
};

// Created by the core package's start-up (after HalvexUserHelper), freed by its end.
extern HALVEX_CORE_EXPORT THalvexAccountHelper *HalvexAccountHelper;
extern HALVEX_CORE_EXPORT THalvexAccountImporter *HalvexAccountImporter;
