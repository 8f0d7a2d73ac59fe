#pragma once

// The client of the platform's update service "halvex.updateService". THalvexUpdateCoreServiceProxy
// speaks the request/reply document through the request pipeline (the support address list, with
// its fail-over); THalvexUpdateServiceProxy binds the SOAP port "HalvexSupportServiceEntry" of the
// same service family. Service failures (no answer, a reply code other than "0") give nullptr, never
// an exception, in the document client, but for the package content, whose download names its cause.

#include "framework/core/service/unitHalvexBaseService.h"
#include "framework/core/service/unitSoapClient.h"
#include "update/HalvexUpdateExport.h"
#include "update/unitHalvexUpdateType.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

class THalvexCommonXmlBean;

class HALVEX_UPDATE_EXPORT THalvexUpdateCoreServiceProxy : public THalvexBaseServiceProxy
{
public:
    // A request with the service part's handler, action and the synchronous flag set.
    std::unique_ptr<THalvexCommonXmlBean> CreateXMLBean(const QString &Handler, const QString &Action) const;
    // Null when the service answered without content (NoContent, when given, gets its reason); raises
    // EHalvexError when the reply came but was refused (its message names the bound it passed: a package
    // of about 24 MiB or more does not fit a reply), and EHttpError, with the transport's cause, when
    // no reply came (time without data, a refused or closed connection, an HTTP status).
    std::unique_ptr<PackageContentEntity> getPackageContent(qint64 VersionId, QString *NoContent = nullptr);
    // Principal may be null: the request then carries only "params".
    std::unique_ptr<UpdateEntity> getRecentUpdate(const Principal *Principal, const QString &MainVersionName,
                                                  qint64 CurrentVersion);
    // The same for report templates: with no support address configured, the report-update address
    // "SYSTEM.HALVEXSERVICEURLREPORTUPDATE" is used instead.
    std::unique_ptr<UpdateEntity>
    getRecentUpdateReport(const Principal *Principal, const QString &MainVersionName, qint64 CurrentVersion);

private:
    std::unique_ptr<UpdateEntity> recentUpdate(const Principal *Principal, const QString &MainVersionName,
                                               qint64 CurrentVersion, const QString &Addresses);
    // Why a call gave no reply with reply code "0".
    struct TCallFailure
    {
        QString Refusal;   // a reply came and was refused at a bound
        QString Transport; // no reply came: the transport's words
        THttpCause Cause = THttpCause::Other;
        QString Service; // the service answered with an error: its message
    };
    // The reply of a successful call with reply code "0", else nullptr. ExpandLimit caps the
    // reply's expanded size (0: the invoker's default); Failure, when given, receives why there is
    // no reply.
    std::unique_ptr<THalvexCommonXmlBean> invoke(std::unique_ptr<THalvexCommonXmlBean> Request,
                                                 const QString &Addresses, qint64 ExpandLimit = 0,
                                                 TCallFailure *Failure = nullptr);
};

using ArrayOfVersion = std::vector<std::unique_ptr<Version>>;

// The SOAP port of the support service. Errors of the calls raise the ESoap* exceptions.
class HALVEX_UPDATE_EXPORT HalvexSupportServiceEntry
{
public:
    virtual ~HalvexSupportServiceEntry();
    virtual QString ping(const QString &str) = 0;
    virtual ArrayOfVersion checkAllUpdate(const Principal *principal) = 0;
    virtual ArrayOfVersion checkRecentUpdate(const Principal *principal, const QDateTime &lastUptDate) = 0;
    virtual std::unique_ptr<Version> checkUpdate(const Principal *principal, const QString &moduleName) = 0;
    virtual std::unique_ptr<UpdatePackage> getUpdate(const Principal *principal,
                                                     const QString &moduleName) = 0;
    virtual std::unique_ptr<UpdatePackage> getUpdate(const Principal *principal, int moduleID) = 0;
    virtual std::unique_ptr<EventLog> submitEventLog(const Principal *principal, const EventLog *event) = 0;
    virtual std::unique_ptr<UpdateEntity>
    getRecentUpdate(const Principal *principal, const QString &mainVersionName, qint64 currentVersion) = 0;
    virtual std::unique_ptr<PackageContentEntity> getPackageContent(qint64 versionId) = 0;
};

// The port's namespace (the deployment's SupportServiceNamespace).
HALVEX_UPDATE_EXPORT QString SupportServiceNamespace();

// The interface over HTTPRIO, or over a new SOAP client. An empty Addr becomes the support address
// + "/services/HalvexSupportServiceEntry" (+ "?wsdl" with UseWSDL, whose query is then dropped again
// for the port, as for the core port). The configured proxy applies when the internet is reached
// through one.
HALVEX_UPDATE_EXPORT std::shared_ptr<HalvexSupportServiceEntry>
GetHalvexSupportServiceEntry(bool UseWSDL = false, const QString &Addr = QString(),
                             std::shared_ptr<TSoapClient> HTTPRIO = nullptr);

class HALVEX_UPDATE_EXPORT THalvexUpdateServiceProxy : public THalvexBaseServiceProxy
{
public:
    // A new interface on the current support address each time (a changed address is taken up and
    // its change mark cleared); kept until the next call.
    std::shared_ptr<HalvexSupportServiceEntry> GetSupportService();
    ArrayOfVersion CheckAllUpate(const Principal *Principal);
    // Null when there is no content; raises EHalvexError when the reply came but was refused (its
    // message names the bound it passed: a package of about 24 MiB or more does not fit a reply).
    std::unique_ptr<PackageContentEntity> getPackageContent(qint64 VersionId);
    std::unique_ptr<UpdateEntity> getRecentUpdate(const Principal *Principal, const QString &MainVersionName,
                                                  qint64 CurrentVersion);
    std::unique_ptr<UpdatePackage> GetUpdate(const Principal *Principal, const QString &ModuleName);
    std::unique_ptr<UpdatePackage> GetUpdate(const Principal *Principal, int ModuleID);
    // True when the port echoes the current date and time exactly; any error gives false.
    bool Ping() override;

private:
    std::shared_ptr<HalvexSupportServiceEntry> FSupportService;
};

// Created by the update package's start, freed by its end.
extern HALVEX_UPDATE_EXPORT THalvexUpdateCoreServiceProxy *HalvexUpdateCoreServiceProxy;
extern HALVEX_UPDATE_EXPORT THalvexUpdateServiceProxy *HalvexUpdateServiceProxy;
