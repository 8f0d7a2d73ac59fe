#pragma once

// The client of the platform's account service "halvex.AccountService": an account with its
// properties is sent to the service and read back from it. Passwords travel in the stored form.

#include "framework/core/service/unitHalvexAccount.h"
#include "framework/main/HalvexMainExport.h"

#include <QString>
#include <memory>

class THalvexCommonXmlBean;

class HALVEX_MAIN_EXPORT THalvexOnlineAccountHelper
{
public:
    virtual ~THalvexOnlineAccountHelper();

    // The request: service "halvex.AccountService", synchronous, this action.
    std::unique_ptr<THalvexCommonXmlBean> CreateXMLBean(const QString &Action) const;
    // "saveAccountInfo": true when the call succeeded.
    bool SaveAccountInfo(const THalvexAccount &Account);
    // "getAccountInfo": the account with its properties (keyed category "." sub-category "." name),
    // or nullptr when the call failed or the reply code is not "0".
    std::unique_ptr<THalvexAccount> GetAccountInfo(const QString &TaxpayerID, const QString &AccountType);
};

// Created by the main-shell package's start-up, freed by its end.
extern HALVEX_MAIN_EXPORT THalvexOnlineAccountHelper *HalvexOnlineAccountHelper;
