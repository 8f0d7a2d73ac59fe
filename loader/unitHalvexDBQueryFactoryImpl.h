#pragma once

#include "framework/core/dm/unitHalvexDBQuery.h"
#include "framework/core/unit/system/unitHalvexList.h"

#include <QString>
#include <memory>

// Reads the table a statement works on, so the loader can route it to the query class
// configured for that table. Stateless.
class TSQLParser
{
public:
    // The table name in upper case, or "" when the statement names none the scanner can see.
    // Throws EHalvexError for a statement that is neither a write form nor a SELECT ... FROM.
    QString GetTableName(const QString &SQL) const;
};

// The loader's query factory: the code-table rows "SYSTEM.TABLEDBCONFIG" map a table name
// (Code) to a registered query class (Description); everything else gets the default class.
class THalvexDBQueryFactoryImpl : public THalvexDBQueryFactory
{
    Q_OBJECT

public:
    explicit THalvexDBQueryFactoryImpl(QObject *parent = nullptr);
    ~THalvexDBQueryFactoryImpl() override;

    THalvexDBQuery *CreateDBQuery(const QString &SQL) override;

private:
    std::unique_ptr<THalvexList> FTableClasses;
};

inline constexpr char kTableDbConfigCode[] = "SYSTEM.TABLEDBCONFIG";
