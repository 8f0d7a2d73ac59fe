#pragma once

// Dynamic modules: the catalogue entries that the platform's service "halvex.dynamicModule" hands
// out per user and edition. After a login the post-login worker asks the service for the list,
// replaces the local dynamic rows of Module and Category with it in one transaction, fetches the
// icons and module packages the entries name, and may show a page the service names.
//
// Threads: UpdateDynamicModuleFromService runs on the worker that calls it (service call,
// downloads, the transaction); packages it fetched load on the main thread after the commit;
// AfterUpdateDynamicModuleFromService shows its page on the main thread through the browser hook.
// FilterDynamicMouduleWhenInvokServiceFailed is main thread only.

#include "HalvexCoreExport.h"
#include "framework/core/unit/catalogue/unitHalvexModule.h"
#include "framework/core/unit/data/unitHalvexServiceType.h"
#include "framework/core/unit/system/unitHalvexList.h"
#include "framework/core/xml/unitHalvexCommonXmlBean.h"

#include <QSet>
#include <QString>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

// A category of the service's reply. Published for the reply mapping: the properties of
// THalvexCategory, IconUrl, and CategoryName, ParentCategory, CategoryType (the base's Category,
// Parent and CatType under the service's names).
class HALVEX_CORE_EXPORT THalvexDynamicCategory : public THalvexCategory, public TRemotable
{
public:
    // ImageIndex -1, Dynamic true.
    THalvexDynamicCategory();
    // Every field empty, zero or false: what the reply mapping starts from.
    static std::unique_ptr<THalvexDynamicCategory> Blank();

    QString IconUrl;

    const TRemotableClassInfo &ClassInfo() const override { return StaticClassInfo(); }
    static const TRemotableClassInfo &StaticClassInfo();
};

// A module of the service's reply: the properties of THalvexModule, IconUrl and ResourceUrl.
class HALVEX_CORE_EXPORT THalvexDynamicModule : public THalvexModule, public TRemotable
{
public:
    // ImageIndex -1, Dynamic true.
    THalvexDynamicModule();
    static std::unique_ptr<THalvexDynamicModule> Blank();

    QString IconUrl;
    QString ResourceUrl;

    const TRemotableClassInfo &ClassInfo() const override { return StaticClassInfo(); }
    static const TRemotableClassInfo &StaticClassInfo();
};

class HALVEX_CORE_EXPORT THalvexDynamicModuleHelper
{
public:
    THalvexDynamicModuleHelper();
    virtual ~THalvexDynamicModuleHelper();
    THalvexDynamicModuleHelper(const THalvexDynamicModuleHelper &) = delete;
    THalvexDynamicModuleHelper &operator=(const THalvexDynamicModuleHelper &) = delete;

    bool SuccAccessServer() const { return FSuccAccessServer; }
    const std::vector<std::unique_ptr<THalvexDynamicModule>> &HalvexDynamicModules() const
    {
        return FHalvexDynamicModules;
    }
    const std::vector<std::unique_ptr<THalvexDynamicCategory>> &HalvexDynamicCategorys() const
    {
        return FHalvexDynamicCategorys;
    }
    bool IsDynamicModule() const { return FIsDynamicModule; }
    void SetIsDynamicModule(bool Value) { FIsDynamicModule = Value; }
    bool IsShowOutTimeRemind() const { return FIsShowOutTimeRemind; }
    void SetIsShowOutTimeRemind(bool Value) { FIsShowOutTimeRemind = Value; }
    // The name/value properties of the last reply ("url", "title", "width", "height").
    const THalvexList &Properties() const { return FProperties; }

    // Asks the service, replaces the local dynamic rows in one transaction, fetches icons and
    // resources, then loads the packages fetched. Nothing raises out of it.
    void UpdateDynamicModuleFromService();
    // Shows the page the last reply names; from a worker it is handed to the main thread.
    virtual void AfterUpdateDynamicModuleFromService();
    // Main window, after the service did not answer: hides or disables the dynamic entries whose
    // ninth filter character is "1".
    void FilterDynamicMouduleWhenInvokServiceFailed();

    virtual bool GetDynamicModuleFromServer();
    virtual bool GetDynamicModuleFromLocal();
    virtual void DeleteAllLocalDynamicModules();
    virtual void DeleteAllLocalDynamicCategorys();
    virtual void SetCategoryDefaultValue(THalvexDynamicCategory &Category);
    virtual void SetModuleDefaultValue(THalvexDynamicModule &Module);

    std::unique_ptr<THalvexCommonXmlBean> CreateRequestXMLBean(const QString &AAction,
                                                               const QString &AHandler) const;
    // Sends through a core-service invoker in the calling thread; the reply, or null when the
    // call failed (errors do not pass out).
    std::unique_ptr<THalvexCommonXmlBean>
    InvokeRomoteServ(std::unique_ptr<THalvexCommonXmlBean> ARequestXMLBean);

    // Icon rules (folders are absolute, with trailing "/").
    int GetNewImageIndex(const QString &ImageDir) const;
    int SetImageIndex(const QString &AImageDir, const QString &AImageFileName, int ACurrenImgIndex,
                      const QString &AIconUrl);
    void SetCategoryImageIndex(THalvexDynamicCategory &Category);
    void SetModuleImageIndex(THalvexDynamicModule &Module);
    // Places the module's resource in <root>/bin/ (download under update/, package check, move);
    // a package (".bpl") that passes the check is queued for loading after the commit.
    void HandleResource(const QString &AResourceUrl);

    // The local rows read by the last update (name -> row).
    const std::vector<std::pair<QString, std::unique_ptr<THalvexModule>>> &LocalDynamicModules() const
    {
        return FHalvexLocalDynamicModules;
    }
    const std::vector<std::pair<QString, std::unique_ptr<THalvexCategory>>> &LocalDynamicCategorys() const
    {
        return FHalvexLocalDynamicCategorys;
    }

protected:
    // The local rows of the helper: WHERE column = value (column names are the code's own).
    void ReadLocalRows(const char *ModuleColumn, const QVariant &ModuleValue, const char *CategoryColumn,
                       const QVariant &CategoryValue);
    void DeleteModuleRows(const char *Column, const QVariant &Value);
    void DeleteCategoryRows(const char *Column, const QVariant &Value);

private:
    bool parseReply(const THalvexCommonXmlBean &Reply);
    void fetchIcon(const QString &IconUrl);
    void writeCatalogue();

    std::vector<std::unique_ptr<THalvexDynamicModule>> FHalvexDynamicModules;
    std::vector<std::unique_ptr<THalvexDynamicCategory>> FHalvexDynamicCategorys;
    std::vector<std::pair<QString, std::unique_ptr<THalvexModule>>> FHalvexLocalDynamicModules;
    std::vector<std::pair<QString, std::unique_ptr<THalvexCategory>>> FHalvexLocalDynamicCategorys;
    std::atomic<bool> FSuccAccessServer{false};
    bool FIsDynamicModule = false;
    THalvexList FProperties;
    bool FIsShowOutTimeRemind = false;
    // One update: icons it downloaded, icons it tried, packages waiting for the commit.
    QSet<QString> FFreshIcons;
    QSet<QString> FTriedIcons;
    QStringList FPackagesToLoad;
};

// Created by halvex_core_initialize, freed by halvex_core_finalize; null outside them.
extern HALVEX_CORE_EXPORT THalvexDynamicModuleHelper *HalvexDynamicModuleHelper;
