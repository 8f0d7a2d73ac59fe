/*
 * Creates, runs and navigates queries of whichever query class the class registry supplies.
 * CreateInstance looks for a factory once, keeps it in g_factory under g_factoryMutex, and falls
 * back to the default query class when the factory makes nothing. The static helpers (CreateQuery,
 * ExecSQL, QueryCount, QueryOneRow) each make their own query, and it is freed when they return.
 * The member functions pass SQL text, parameter binding, preparation and execution to the virtual
 * operations of the concrete class. The navigation wrappers return a neutral value when the class
 * has no data set.
 */
#include "framework/core/dm/unitHalvexDBQuery.h"

#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "platform/PlatformLog.h"

#include <mutex>

namespace {

std::mutex g_factoryMutex;
std::unique_ptr<THalvexDBQueryFactory> g_factory; // DBQueryFactoryInstance

// The rethrown error carries only the message, so a caller catching it sees EHalvexError and not
// the type first thrown.
[[noreturn]] void raisePlain(const EHalvexError &e)
{
    // The caller sees the engine's message as a plain error of the system.
    throw EHalvexError(e.Message());
}

// Turns a missing query class into an error, so the static helpers never work on a null query.
std::unique_ptr<THalvexDBQuery> newQuery(const QString &SQL)
{
    std::unique_ptr<THalvexDBQuery> query(THalvexDBQuery::CreateInstance(SQL));
    if (!query)
        throw EHalvexError(QStringLiteral("No query class is registered as %1")
                               .arg(QLatin1String(kHalvexDBQueryDefaultImpl)));
    return query;
}

} // namespace

THalvexDBQuery::THalvexDBQuery(QObject *AOwner) : QObject(AOwner) {}

THalvexDBQuery::~THalvexDBQuery() = default;

void THalvexDBQuery::SetParamValue(const QString &, const QVariant &, TFieldType) {}

void THalvexDBQuery::SetParamValue(int, const QVariant &, TFieldType) {}

THalvexDBQuery *THalvexDBQuery::CreateInstance(const QString &SQL)
{
    {
        std::scoped_lock lock(g_factoryMutex);
        if (!g_factory) {
            QObject *made = CreateHalvexObject(QLatin1String(kHalvexDBQueryFactoryDefaultImpl));
            if (made) {
                // An object registered under the factory name that is not a THalvexDBQueryFactory
                // is deleted, and the default class is used instead.
                if (auto *factory = qobject_cast<THalvexDBQueryFactory *>(made))
                    g_factory.reset(factory);
                else
                    delete made;
            }
        }
    }
    // The factory may decline a statement (the base CreateDBQuery returns nullptr); the registered
    // default class then makes the query.
    if (g_factory)
        if (THalvexDBQuery *query = g_factory->CreateDBQuery(SQL))
            return query;
    return CreateHalvexObjectAs<THalvexDBQuery>(QLatin1String(kHalvexDBQueryDefaultImpl));
}

void THalvexDBQuery::ResetFactory()
{
    std::scoped_lock lock(g_factoryMutex);
    // The next CreateInstance looks the factory up in the registry again.
    g_factory.reset();
}

// Explicit types apply by position and the rest are derived; for example, with Params {1, "a"} and
// FieldTypes {ftString}, parameter 0 binds as ftString and parameter 1 as the type DeriveFieldType
// gives "a".
TFieldType THalvexDBQuery::ParamType(int Index, const QVariantList &Params, const TFieldTypes &FieldTypes)
{
    if (Index < FieldTypes.size())
        return FieldTypes.at(Index);
    return halvex::db::DeriveFieldType(Params.at(Index));
}

void THalvexDBQuery::BindParams(const QVariantList &Params, const TFieldTypes &FieldTypes)
{
    // Values beyond ParamCount are ignored: three values for a two-parameter statement bind the
    // first two.
    const int count = ParamCount();
    if (count > Params.size())
        throw EHalvexError(QStringLiteral("The statement has %1 parameters but %2 values were given")
                               .arg(count)
                               .arg(Params.size()));
    for (int i = 0; i < count; ++i)
        SetParamValue(i, Params.at(i), ParamType(i, Params, FieldTypes));
}

void THalvexDBQuery::SetSQLText(const QString &Text)
{
    if (QStringList *sql = SQL()) {
        // Assigns the lines only when the joined text differs, so the same text leaves the list
        // untouched and a class that caches on the lines sees no change.
        if (sql->join(u'\n') != Text)
            *sql = Text.split(u'\n');
    }
}

THalvexDBQuery *THalvexDBQuery::OpenQuery(const QString &SQL, const QVariantList &Params,
                                          const TFieldTypes &FieldTypes)
{
    // Blank SQL leaves the query as it is, including any data set already open.
    if (SQL.trimmed().isEmpty())
        return this;
    try {
        SetSQLText(SQL);
        BindParams(Params, FieldTypes);
        Prepare();
        Open();
    } catch (const EHalvexError &e) {
        raisePlain(e);
    }
    return this;
}

int THalvexDBQuery::ExecuteSQL(const QString &SQL, const QVariantList &Params, const TFieldTypes &FieldTypes)
{
    // An open result is closed first, because Close also unprepares, and the statement is then
    // prepared again for the new run.
    if (THalvexDataSet *set = DataSet(); set && set->Active())
        Close();
    // After a successful PrepareSQL the text already set is kept, and SQL is ignored.
    if (!FPrepared && !SQL.isEmpty())
        SetSQLText(SQL);
    BindParams(Params, FieldTypes);
    Prepare();
    return ExecSQL();
}

bool THalvexDBQuery::PrepareSQL(const QString &SQL)
{
    try {
        SetSQLText(SQL);
        Prepare();
        // The flag is set only after Prepare succeeds, and the concrete class's Prepare and
        // UnPrepare then skip their work until Close clears it.
        FPrepared = true;
    } catch (const std::exception &e) {
        LogCaughtException(QStringLiteral("Preparing a query"), e);
        FPrepared = false;
    }
    return FPrepared;
}

std::unique_ptr<THalvexDBQuery> THalvexDBQuery::CreateQuery(const QString &SQL, const QVariantList &Params,
                                                            const TFieldTypes &FieldTypes)
{
    std::unique_ptr<THalvexDBQuery> query = newQuery(SQL);
    // Blank SQL gives an unopened query, which the caller can still fill in.
    if (!SQL.trimmed().isEmpty())
        query->OpenQuery(SQL, Params, FieldTypes); // frees the query when it throws
    return query;
}

int THalvexDBQuery::ExecSQL(const QString &SQL, const QVariantList &Params, const TFieldTypes &FieldTypes)
{
    std::unique_ptr<THalvexDBQuery> query = newQuery(SQL);
    return query->ExecuteSQL(SQL, Params, FieldTypes);
}

int THalvexDBQuery::QueryCount(const QString &SQL, const QVariantList &Params)
{
    std::unique_ptr<THalvexDBQuery> query = newQuery(SQL);
    query->SetSQLText(SQL);
    query->BindParams(Params, {});
    query->Prepare();
    query->Open();
    // A statement with no columns, or a class without a data set, gives 0.
    TField *field = query->Fields(0);
    const int count = field ? field->AsInteger() : 0;
    query->Close();
    query->UnPrepare();
    return count;
}

std::unique_ptr<THalvexList> THalvexDBQuery::QueryOneRow(const QString &SQL, const QVariantList &Params,
                                                         const TFieldTypes &FieldTypes)
{
    // The list is returned empty when the result has no row.
    auto list = std::make_unique<THalvexList>();
    std::unique_ptr<THalvexDBQuery> query = CreateQuery(SQL, Params, FieldTypes);
    if (!query->Eof()) {
        for (int i = 0; i < query->FieldCount(); ++i) {
            TField *field = query->Fields(i);
            list->AddString(field->FieldName(), field->AsString());
        }
    }
    CloseAndFree(query);
    return list;
}

void THalvexDBQuery::CloseAndFree(std::unique_ptr<THalvexDBQuery> &Query)
{
    if (!Query)
        return;
    // Each step is tried separately, so a failed Close still lets UnPrepare run and the query is
    // always freed.
    auto swallow = [](const char *what, auto &&step) {
        try {
            step();
        } catch (const std::exception &e) {
            halvex::platform::logMessage(halvex::platform::LogLevel::Warning, std::string(what) + e.what());
        }
    };
    swallow("Closing a query failed: ", [&] { Query->Close(); });
    swallow("Unpreparing a query failed: ", [&] { Query->UnPrepare(); });
    Query.reset();
}

void THalvexDBQuery::Open()
{
    OpenDataSet();
}

void THalvexDBQuery::Close()
{
    if (THalvexDataSet *set = DataSet())
        set->Close();
    // The flag is cleared before UnPrepare because the SQLCipher class's UnPrepare keeps its
    // statement while FPrepared is set.
    FPrepared = false;
    try {
        UnPrepare();
    } catch (const std::exception &e) {
        halvex::platform::logMessage(halvex::platform::LogLevel::Warning,
                                     std::string("Unpreparing a query failed: ") + e.what());
    }
}

void THalvexDBQuery::First()
{
    if (THalvexDataSet *set = DataSet())
        set->First();
}

void THalvexDBQuery::Next()
{
    if (THalvexDataSet *set = DataSet())
        set->Next();
}

void THalvexDBQuery::Prior()
{
    if (THalvexDataSet *set = DataSet())
        set->Prior();
}

void THalvexDBQuery::Last()
{
    if (THalvexDataSet *set = DataSet())
        set->Last();
}

bool THalvexDBQuery::Locate(const QString &KeyFields, const QVariant &KeyValues, TLocateOptions Options)
{
    THalvexDataSet *set = DataSet();
    return set ? set->Locate(KeyFields, KeyValues, Options) : false;
}

bool THalvexDBQuery::IsEmpty()
{
    // Goes through RecordCount, so a query without a data set counts as empty.
    return RecordCount() == 0;
}

TField *THalvexDBQuery::FieldByName(const QString &Name)
{
    THalvexDataSet *set = DataSet();
    return set ? set->FieldByName(Name) : nullptr;
}

TField *THalvexDBQuery::Fields(int Index)
{
    THalvexDataSet *set = DataSet();
    return set ? set->Fields(Index) : nullptr;
}

int THalvexDBQuery::RecordCount()
{
    THalvexDataSet *set = DataSet();
    return set ? set->RecordCount() : 0;
}

int THalvexDBQuery::RecNo()
{
    THalvexDataSet *set = DataSet();
    // -1 means no data set, as opposed to a record number.
    return set ? set->RecNo() : -1;
}

bool THalvexDBQuery::Eof()
{
    THalvexDataSet *set = DataSet();
    // No data set reads as end of data, so a loop on Eof never starts.
    return set ? set->Eof() : true;
}

QVariant THalvexDBQuery::FieldValues(const QString &Name)
{
    THalvexDataSet *set = DataSet();
    return set ? set->FieldValues(Name) : QVariant();
}

int THalvexDBQuery::FieldCount()
{
    THalvexDataSet *set = DataSet();
    return set ? set->FieldCount() : 0;
}

QString THalvexDBQuery::Filter()
{
    THalvexDataSet *set = DataSet();
    return set ? set->Filter() : QString();
}

void THalvexDBQuery::SetFilter(const QString &Filter)
{
    if (THalvexDataSet *set = DataSet())
        set->SetFilter(Filter);
}

bool THalvexDBQuery::Filtered()
{
    THalvexDataSet *set = DataSet();
    return set ? set->Filtered() : false;
}

void THalvexDBQuery::SetFiltered(bool Filtered)
{
    if (THalvexDataSet *set = DataSet())
        set->SetFiltered(Filtered);
}

THalvexDBQueryFactory::THalvexDBQueryFactory(QObject *parent) : QObject(parent) {}

THalvexDBQueryFactory::~THalvexDBQueryFactory() = default;

THalvexDBQuery *THalvexDBQueryFactory::CreateDBQuery(const QString &)
{
    // The base factory makes nothing, so every statement goes to the default query class.
    return nullptr;
}
