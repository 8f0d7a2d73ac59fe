#pragma once

// The client of the platform's user service "halvex.securityService": login check, user information,
// login-name check, password recovery and change, profile change, regions and the three forms of
// registration. Each operation builds one request, sends it through a new invoker and either hands the
// reply document to the caller or reads a typed result out of it. Nothing raises for a failed call: the
// caller sees a null reply (or a null record, an empty list).

#include "HalvexCoreExport.h"
#include "framework/core/unit/data/unitHalvexServiceType.h"
#include "framework/core/xml/unitHalvexCommonXmlBean.h"

#include <QString>

#include <memory>
#include <vector>

class HALVEX_CORE_EXPORT THalvexOnlineUserHelper
{
public:
    virtual ~THalvexOnlineUserHelper();

    // The request: service "halvex.securityService", synchronous, this action, an empty user node.
    std::unique_ptr<THalvexCommonXmlBean> CreateXMLBean(const QString &Action) const;
    static QString BoolanToText(bool Flag);

    std::unique_ptr<THalvexCommonXmlBean> LoginCheck(const Principal &Principal, int LoginType);
    std::unique_ptr<HalvexUser> GetUserInfo(const QString &LoginName, const QString &EncryptedPassword);
    std::unique_ptr<THalvexCommonXmlBean> CheckLoginName(const QString &LoginName);
    std::unique_ptr<THalvexCommonXmlBean> FetchPassword(const QString &UserEmail, const QString &UserMobile);
    std::unique_ptr<THalvexCommonXmlBean> ModifyPassword(const QString &LoginName,
                                                         const QString &EncryptedOldPassword,
                                                         const QString &EncryptedNewPassword);
    std::vector<std::unique_ptr<RegionEntity>> getRegion(const QString &RootRegionId = QString());
    std::unique_ptr<THalvexCommonXmlBean> ModifyUser(const HalvexUser &User);
    std::unique_ptr<THalvexCommonXmlBean> registerUser(const HalvexUser &User, const QString &AdminUserEmail);
    std::unique_ptr<THalvexCommonXmlBean> registerCustomer(const Customer &Customer,
                                                           const HalvexExternalUser *ExternalUser);
    std::unique_ptr<THalvexCommonXmlBean> registerCustomer(const Customer &Customer);
    std::unique_ptr<THalvexCommonXmlBean> simplifyregisterCustomer(const Customer &Customer,
                                                                   const HalvexExternalUser *ExternalUser);

protected:
    // Sends the request (not threaded) and returns the reply document, null when none came; Status
    // receives the invoker's status when given.
    virtual std::unique_ptr<THalvexCommonXmlBean> Invoke(std::unique_ptr<THalvexCommonXmlBean> Request,
                                                         int *Status = nullptr);
};

// Created by halvex_core_initialize, freed by halvex_core_finalize; null outside them.
extern HALVEX_CORE_EXPORT THalvexOnlineUserHelper *HalvexOnlineUserHelper;
