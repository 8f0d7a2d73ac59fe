#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/dm/dmCustom.h"
#include "framework/core/unit/config/unitHalvexSystemKeys.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

// One row of SystemConfig as the configuration grid reads it.
struct TSystemConfigRow
{
    QString Category;
    QString Name;
    QString Label;
    QString Description;
    QString DefaultValue;
    QString Value;
    bool Internal = false;
};

// The SQL on SystemConfig. Every operation runs under the database lock and binds every value.
// Values are returned as stored (protection is the store's business); the effective value of a
// row is Value unless Value is blank, then DefaultValue.
class HALVEX_CORE_EXPORT TSystemDM : public TCustomDM
{
public:
    // Effective value of the first row of the user and key (the key's name is a "like" pattern);
    // empty when there is none.
    QString GetValueByUCN(int UserID, const THalvexConfigKeyName &Key);
    // Writes Value into the user's row of the key; a missing row changes nothing.
    void SetValueByUCN(int UserID, const THalvexConfigKeyName &Key, const QString &Value);
    // Every row of the key, of any user, becomes the user's with Value; where that would make two
    // rows of one user and key, the user's own row (else the first) remains and the others go.
    void SetUidValueByCN(int UserID, const THalvexConfigKeyName &Key, const QString &Value);
    // Effective value of the first row of the key of any user.
    QString GetValueByCatName(const THalvexConfigKeyName &Key);
    // "UserID.CATEGORY.NAME" -> effective value, one pair per row of the user.
    QList<QPair<QString, QString>> GetAllValueByUCN(int UserID);
    QList<TSystemConfigRow> SystemConfig(int UserID, const QString &Category);
    // Category -> description of the categories that have a "SYSCAT." code-table row,
    // restricted to the comma list Filter when it is not blank.
    QMap<QString, QString> SystemConfigCategory(const QString &Filter);
    // Copies user 1's rows to UserID; the protected keys' values are left empty.
    void InitUserSystemConfig(int UserID);
};

// Created by halvex_core_initialize, freed by halvex_core_finalize; null outside them.
extern HALVEX_CORE_EXPORT TSystemDM *SystemDM;
