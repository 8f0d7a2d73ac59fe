#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/unit/data/unitHalvexDataSet.h"
#include "framework/core/unit/system/unitHalvexList.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <memory>

// The query abstraction: SQL on the local database with positional parameters (":name" or "?";
// a name used twice is one parameter). The concrete class is found through the class registry
// (unitHalvexClasses.h): a factory registered as "HalvexDBQueryFactoryDefaultImpl" is asked
// first, then the class registered as "HalvexDBQueryDefaultImpl" is made. The core registers its
// SQLCipher query under the second name; a program may register either name to override it.
//
// Results are buffered whole when a query opens, so a query object holds no database lock
// between calls and may be kept by any thread (see the lock rule in unitDatabaseConnection.h). A
// query object itself is not thread-safe: one thread uses it at a time.
//
// Parameter types (Params[i] bound as FieldTypes[i] when given, else derived from the value, see
// halvex::db::DeriveFieldType). The class functions bind exactly ParamCount parameters: fewer
// values than that is an error, never a read past the end.
class HALVEX_CORE_EXPORT THalvexDBQuery : public QObject
{
    Q_OBJECT

public:
    using TFieldTypes = QList<TFieldType>;

    explicit THalvexDBQuery(QObject *AOwner = nullptr);
    ~THalvexDBQuery() override;

    // The operations a query class implements (the base does nothing).
    virtual QStringList *GetSQL() { return nullptr; }
    virtual int GetParamCount() { return 0; }
    virtual THalvexDataSet *GetDataSet() { return nullptr; }
    virtual void SetParamValue(const QString &Name, const QVariant &Value, TFieldType DataType);
    virtual void SetParamValue(int Index, const QVariant &Value, TFieldType DataType);
    virtual int ExecSQL() { return 0; }
    virtual int RowsAffected() { return 0; }
    virtual void Prepare() {}
    virtual void UnPrepare() {}
    virtual void StartTransaction(const QStringList *Tables = nullptr) { (void)Tables; }
    virtual void Commit(bool ForceFlush = true) { (void)ForceFlush; }
    virtual void Rollback() {}
    // Runs the statement of the data set (it is opened).
    virtual void OpenDataSet() {}

    // A new query of the configured class (see above); nullptr when none is registered.
    static THalvexDBQuery *CreateInstance(const QString &SQL);
    // Forgets the factory made by CreateInstance (it is asked for again on the next call).
    static void ResetFactory();

    // A new query, opened with OpenQuery when SQL is not blank. Throws EHalvexError with the
    // engine's message (the half-made query is freed).
    static std::unique_ptr<THalvexDBQuery> CreateQuery(const QString &SQL, const QVariantList &Params = {},
                                                       const TFieldTypes &FieldTypes = {});
    // Creates a query, runs ExecuteSQL and frees it; the rows affected.
    static int ExecSQL(const QString &SQL, const QVariantList &Params = {},
                       const TFieldTypes &FieldTypes = {});
    // The first field of the first row as an integer (parameter types derived).
    static int QueryCount(const QString &SQL, const QVariantList &Params = {});
    // The first row as a list: one line per field, its name with its value as text ("" for
    // NULL); an empty list when there is no row.
    static std::unique_ptr<THalvexList> QueryOneRow(const QString &SQL, const QVariantList &Params = {},
                                                    const TFieldTypes &FieldTypes = {});
    // Closes and frees a query and sets the variable to null; swallows (and logs) errors.
    static void CloseAndFree(std::unique_ptr<THalvexDBQuery> &Query);

    // Sets SQL, binds the parameters, prepares and opens; returns this query. Blank SQL: nothing.
    THalvexDBQuery *OpenQuery(const QString &SQL, const QVariantList &Params = {},
                              const TFieldTypes &FieldTypes = {});
    // Runs SQL (or, after PrepareSQL, the prepared statement when SQL is empty); rows affected.
    int ExecuteSQL(const QString &SQL, const QVariantList &Params = {}, const TFieldTypes &FieldTypes = {});
    // Sets and prepares SQL once; it stays prepared until Close. False (no error) when the engine
    // rejects it.
    bool PrepareSQL(const QString &SQL);

    void Open();
    // Closes the data set and ends a PrepareSQL preparation.
    void Close();
    void First();
    void Next();
    void Prior();
    void Last();
    bool Locate(const QString &KeyFields, const QVariant &KeyValues, TLocateOptions Options = 0);
    bool IsEmpty();
    TField *FieldByName(const QString &Name);

    QStringList *SQL() { return GetSQL(); }
    void SetSQLText(const QString &Text);
    int ParamCount() { return GetParamCount(); }
    THalvexDataSet *DataSet() { return GetDataSet(); }
    TField *Fields(int Index);
    int RecordCount();
    int RecNo();
    bool Eof();
    QVariant FieldValues(const QString &Name);
    int FieldCount();
    QString Filter();
    void SetFilter(const QString &Filter);
    bool Filtered();
    void SetFiltered(bool Filtered);

protected:
    // The type parameter i is bound with.
    static TFieldType ParamType(int Index, const QVariantList &Params, const TFieldTypes &FieldTypes);
    void BindParams(const QVariantList &Params, const TFieldTypes &FieldTypes);

    bool FPrepared = false;
};

// A factory in front of the query classes (the loader routes queries by table).
class HALVEX_CORE_EXPORT THalvexDBQueryFactory : public QObject
{
    Q_OBJECT

public:
    explicit THalvexDBQueryFactory(QObject *parent = nullptr);
    ~THalvexDBQueryFactory() override;
    // A new query for SQL (the caller owns it), or nullptr to fall back to the default class.
    virtual THalvexDBQuery *CreateDBQuery(const QString &SQL);
};

// The registered names.
inline constexpr char kHalvexDBQueryDefaultImpl[] = "HalvexDBQueryDefaultImpl";
inline constexpr char kHalvexDBQueryFactoryDefaultImpl[] = "HalvexDBQueryFactoryDefaultImpl";
