/*
 * Maps PackageVersion objects to and from rows of the PackageVersion table through one column
 * list, kColumns, which both directions walk in the same order. Reading goes through
 * DataSetToPackageVersion, which picks the field accessor from the member-pointer type held in
 * each column's variant. Writing builds a name list and a matching value list with
 * PackageVersionToDataSet, then binds them into an insert or update statement. The optional
 * FORCE_UPDATE column is read only when the process-wide flag set by SetKeepsForceUpdate is on,
 * and written only when that flag is on and the table also has the column.
 */
#include "update/dmHalxPackageVersion.h"

#include "framework/core/unit/data/unitHalvexDataSet.h"

#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <variant>

THalxPackageVersionDM *HalxPackageVersionDM = nullptr;

namespace {

using C = PackageVersion;
using Member = std::variant<QString C::*, qint64 C::*, int C::*, bool C::*>;

// Pairs a column name with the PackageVersion member it maps to.
struct Column
{
    const char *Name;
    Member Field;
};

// The stored columns in the order rows are written; reading and writing both come from here.
// 64-bit values keep all their bits (the column type INTEGER is 64-bit).
const Column kColumns[] = {
    {"VERSION_ID", &C::versionId},       {"MAIN_VERSION", &C::mainVersion},
    {"PACKAGE_NAME", &C::packageName},   {"DISPLAY_NAME", &C::displayName},
    {"PACKAGE_TYPE", &C::packageType},   {"VERSION_NO", &C::versionNo},
    {"BUILD_NO", &C::buildNo},           {"DEPEND_VERSION", &C::dependVersion},
    {"FILE_URL", &C::fileUrl},           {"FILE_NAME", &C::fileName},
    {"FILE_SIZE", &C::fileSize},         {"FILE_MD5", &C::fileMD5},
    {"LOCAL_PATH", &C::localPath},       {"COMPRESS_MODE", &C::compressMode},
    {"DOWNLOAD_MODE", &C::downloadMode}, {"SUMMARY", &C::summary},
    {"NEED_RESTART", &C::needRestart},   {"VERSION", &C::version},
    {"SHELL_COMMAND", &C::shellCommand}, {"SQL_COMMAND", &C::sqlCommand},
};

// Kept outside kColumns because not every table has this column and not every program keeps the
// flag.
const char kForceUpdate[] = "FORCE_UPDATE";

// Atomic, so setting it and reading it in different threads does not race.
std::atomic<bool> g_keepsForceUpdate{false};

// Reads the member the variant points at and wraps it in a QVariant of that member's own type, so
// a qint64 such as FILE_SIZE is bound as a 64-bit value and not narrowed to int.
QVariant valueOf(const PackageVersion &v, const Member &field)
{
    return std::visit([&v](auto member) { return QVariant::fromValue(v.*member); }, field);
}

} // namespace

std::unique_ptr<PackageVersion>
THalxPackageVersionDM::DataSetToPackageVersion(const THalvexDataSet &DataSet,
                                               std::unique_ptr<PackageVersion> Version)
{
    // A caller's object is filled in place, so any member that has no column keeps the value it
    // already had.
    if (!Version)
        Version = std::make_unique<PackageVersion>();
    PackageVersion &v = *Version;
    for (const Column &c : kColumns) {
        // The dataset is expected to have every column in kColumns, since each is looked up by
        // name and its field is read directly.
        const TField *field = DataSet.FieldByName(QString::fromLatin1(c.Name));
        // Exactly one alternative is active, so exactly one branch assigns the member.
        if (auto text = std::get_if<QString C::*>(&c.Field))
            v.**text = field->AsString();
        else if (auto large = std::get_if<qint64 C::*>(&c.Field))
            v.**large = field->AsLargeInt();
        else if (auto integer = std::get_if<int C::*>(&c.Field))
            v.**integer = field->AsInteger();
        else if (auto flag = std::get_if<bool C::*>(&c.Field))
            v.**flag = field->AsBoolean();
    }
    // FindField is used here because the column may be absent; then forceUpdate keeps whatever the
    // object already held.
    if (g_keepsForceUpdate.load())
        if (const TField *force = DataSet.FindField(QLatin1String(kForceUpdate)))
            v.forceUpdate = force->AsBoolean();
    return Version;
}

void THalxPackageVersionDM::SetKeepsForceUpdate(bool Keeps)
{
    g_keepsForceUpdate = Keeps;
}

void THalxPackageVersionDM::PackageVersionToDataSet(const PackageVersion &Version, QStringList &Names,
                                                    QVariantList &Values) const
{
    // Both lists are cleared first so a reused pair carries no stale entries; Names[i] always
    // pairs with Values[i].
    Names.clear();
    Values.clear();
    for (const Column &c : kColumns) {
        Names << QString::fromLatin1(c.Name);
        Values << valueOf(Version, c.Field);
    }
    // The flag goes last, after every kColumns entry, so the two lists stay the same length with
    // or without it.
    if (storesForceUpdate()) {
        Names << QLatin1String(kForceUpdate);
        Values << Version.forceUpdate;
    }
}

// The && short-circuits, so the table is queried only when the flag is on; limit 0 fetches no
// rows, only the set of columns.
bool THalxPackageVersionDM::storesForceUpdate() const
{
    // A package's script may add the column at any time, so the table is asked each time.
    return g_keepsForceUpdate.load() && SelectRows(QStringLiteral("select * from PackageVersion limit 0"))
                                            ->FindField(QLatin1String(kForceUpdate));
}

void THalxPackageVersionDM::AddPackageVersion(const PackageVersion &Version)
{
    QStringList names;
    QVariantList values;
    PackageVersionToDataSet(Version, names, values);
    // One placeholder per name: with the 20 columns of kColumns plus FORCE_UPDATE that is 21
    // marks, followed by the literal 0, 0 for INSTALLED and DOWNLOADED.
    QStringList marks;
    for (qsizetype i = 0; i < names.size(); ++i)
        marks << QStringLiteral("?");
    ExecuteRows(QStringLiteral("insert into PackageVersion (%1, INSTALLED, DOWNLOADED) values (%2, 0, 0)")
                    .arg(names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                values);
}

std::unique_ptr<PackageVersion> THalxPackageVersionDM::GetPackageVersionByName(const QString &Name)
{
    // Only the current row of the result is read; any further row with the same name is ignored.
    auto rows = SelectRows(QStringLiteral("select * from PackageVersion where PACKAGE_NAME = ?"), {Name});
    if (rows->Eof())
        return nullptr;
    return DataSetToPackageVersion(*rows);
}

void THalxPackageVersionDM::selectInto(const QString &Where, ArrayOfPackageVersion &Versions)
{
    // Table order is the order rows were added.
    auto rows = SelectRows(QStringLiteral("select * from PackageVersion %1 order by rowid").arg(Where));
    // Built in a local and moved in at the end, so Versions is replaced whole rather than appended
    // to.
    ArrayOfPackageVersion result;
    for (rows->First(); !rows->Eof(); rows->Next())
        result.push_back(DataSetToPackageVersion(*rows));
    Versions = std::move(result);
}

void THalxPackageVersionDM::GetUnInstalledPackageVersions(ArrayOfPackageVersion &Versions)
{
    selectInto(QStringLiteral("where INSTALLED = 0"), Versions);
}

void THalxPackageVersionDM::GetUnDownloadedPackageVersions(ArrayOfPackageVersion &Versions)
{
    selectInto(QStringLiteral("where DOWNLOADED = 0"), Versions);
}

void THalxPackageVersionDM::GetAllPackageVersions(ArrayOfPackageVersion &Versions)
{
    // An empty Where leaves the statement as select * from PackageVersion order by rowid.
    selectInto(QString(), Versions);
}

void THalxPackageVersionDM::SetPackageVersionInstalled(const QString &Name, bool Installed)
{
    ExecuteRows(QStringLiteral("update PackageVersion set INSTALLED = ? where PACKAGE_NAME = ?"),
                {Installed, Name});
}

void THalxPackageVersionDM::SetPackageVersionDownloaded(const QString &Name, bool Downloaded)
{
    ExecuteRows(QStringLiteral("update PackageVersion set DOWNLOADED = ? where PACKAGE_NAME = ?"),
                {Downloaded, Name});
}

void THalxPackageVersionDM::UpdatePackageVersion(const PackageVersion &Version)
{
    // A deleted version is removed instead of rewritten, and nothing else in Version is used.
    if (Version.deleted) {
        DeletePackageVersion(Version.packageName);
        return;
    }
    QStringList names;
    QVariantList values;
    PackageVersionToDataSet(Version, names, values);
    QStringList sets;
    for (const QString &name : names)
        sets << name + QStringLiteral(" = ?");
    // The name is bound last to match the final ? of the where clause, so the row rewritten is the
    // one that already carries Version's packageName.
    values << Version.packageName;
    ExecuteRows(
        QStringLiteral("update PackageVersion set %1, INSTALLED = 0, DOWNLOADED = 0 where PACKAGE_NAME = ?")
            .arg(sets.join(QStringLiteral(", "))),
        values);
}

void THalxPackageVersionDM::DeletePackageVersion(const QString &Name)
{
    ExecuteRows(QStringLiteral("delete from PackageVersion where PACKAGE_NAME = ?"), {Name});
}
