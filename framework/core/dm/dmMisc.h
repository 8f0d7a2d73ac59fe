#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/dm/dmCustom.h"
#include "framework/core/unit/system/unitHalvexList.h"

#include <QMap>
#include <QString>
#include <memory>

// The code table (lookup lists: rows of one list share a Name) and category labels. Names and
// codes are LIKE patterns (% and _), compared case-sensitively.
class HALVEX_CORE_EXPORT TMiscDM : public TCustomDM
{
public:
    // Code -> Description of every CodeTable row whose Name is like the pattern, ordered by code.
    QMap<QString, QString> PrepareCodeTable(const QString &Name) const;
    // The same rows in table order as a list: Code as the name, Description as the value.
    std::unique_ptr<THalvexList> PrepareCodeTableToList(const QString &Name) const;
    // The Label of the first Category row whose Category is like the pattern; "" when none.
    QString QueryCategoryLabel(const QString &Category) const;
    // The Description of the first CodeTable row whose Name is like "CAT." + Code; "" when none.
    QString QueryCodeLabel(const QString &Code) const;
    // The filter text "(F like 'a') or (F like 'b')" for the comma list of codes Categories and
    // the field F; "" for a blank list. The list ends at its first empty item; items are not
    // trimmed; a quote in a code is doubled, so a code is always one text literal.
    static QString PrepareCategoryFilter(const QString &Categories, const QString &FieldName);
};

// Created by the core package's start-up (when still null), freed by its end.
extern HALVEX_CORE_EXPORT TMiscDM *MiscDM;
