#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/dm/unitHalvexDBQuery.h"

#include <vector>

namespace halvex::db {
class Statement;
}

// The core's query class, registered as "HalvexDBQueryDefaultImpl": runs its statement on the
// connection of HalvexDM. Each operation that touches the connection holds the database lock
// while it runs; results are buffered, so nothing is held in between. The compiled statement is
// kept (for a PrepareSQL statement until Close) and compiled again when the text changes or the
// database was reopened.
class HALVEX_CORE_EXPORT THalvexDBQuerySQLCipherImpl : public THalvexDBQuery
{
    Q_OBJECT

public:
    explicit THalvexDBQuerySQLCipherImpl(QObject *AOwner = nullptr);
    ~THalvexDBQuerySQLCipherImpl() override;

    QStringList *GetSQL() override { return &FSQL; }
    int GetParamCount() override;
    THalvexDataSet *GetDataSet() override { return &FDataSet; }
    void SetParamValue(const QString &Name, const QVariant &Value, TFieldType DataType) override;
    void SetParamValue(int Index, const QVariant &Value, TFieldType DataType) override;
    int ExecSQL() override;
    int RowsAffected() override { return FRowsAffected; }
    void Prepare() override;
    void UnPrepare() override;
    void StartTransaction(const QStringList *Tables = nullptr) override;
    void Commit(bool ForceFlush = true) override;
    void Rollback() override;
    void OpenDataSet() override;

private:
    struct Param
    {
        QVariant Value;
        TFieldType Type = ftUnknown;
        bool Assigned = false;
    };

    // The compiled statement of the current text (lock held by the caller).
    halvex::db::Statement &statement();
    void bindAll(halvex::db::Statement &statement);

    QStringList FSQL;
    THalvexDataSet FDataSet;
    std::unique_ptr<halvex::db::Statement> FStatement;
    QString FStatementText;      // the text FStatement was compiled from
    QStringList FStatementLines; // FSQL as it was when FStatementText was last checked
    quint64 FStatementGeneration = 0;
    std::vector<Param> FParams;
    QString FParamsText; // the text FParams belong to
    int FRowsAffected = 0;
};
