/*
 * Builds a temporary installed root around a copy of one per-process template database, and points
 * the deployment, HalvexDM and RootPath globals at it for the object's lifetime. The deployment,
 * schema and seed are function-local statics made once, and the template is built from them on
 * first use, so later instances only copy a file. open and close move HalvexDM between the owned
 * THalvexDM and the previous one; dm, exec and scalar need it open.
 */
#include "support/TestDatabase.h"

#include "framework/core/unit/data/unitDatabaseFiles.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"

#include <QFile>
#include <filesystem>
#include <stdexcept>

namespace halvex::test {

namespace {

QString sourceFile(const char *relative)
{
    // Reads the file from the source tree at run time; a missing file throws instead of yielding
    // empty SQL.
    QFile file(QStringLiteral(HALVEX_SOURCE_DIR "/") + QLatin1String(relative));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(std::string("cannot read ") + HALVEX_SOURCE_DIR + "/" + relative);
    return QString::fromUtf8(file.readAll());
}

// The template database of this process, made on first use.
const std::filesystem::path &templateDatabase()
{
    // The directory is static as well, so the template stays for the whole process.
    static TempDir dir;
    static const std::filesystem::path file = [] {
        const std::filesystem::path path = dir.path() / "HalvexDB.db";
        halvex::db::CreateDatabase(QString::fromStdString(path.string()),
                                   TestDatabase::deployment().DatabaseKey(), TestDatabase::schemaSql(),
                                   TestDatabase::seedSql());
        return path;
    }();
    return file;
}

} // namespace

const THalvexDeployment &TestDatabase::deployment()
{
    // The deployment is random once per process; the template was keyed with it, so every copy
    // opens with this same deployment.
    static const THalvexDeployment settings = RandomHalvexDeployment();
    return settings;
}

QString TestDatabase::schemaSql()
{
    static const QString text = sourceFile("db/schema.sql");
    return text;
}

QString TestDatabase::seedSql()
{
    static const QString text = sourceFile("db/seed.sql");
    return text;
}

TestDatabase::TestDatabase(bool openNow)
{
    for (const char *folder : {"bin", "data", "update", "images", "sound", "qvReport"})
        std::filesystem::create_directories(m_dir.path() / folder);
    std::filesystem::copy_file(templateDatabase(), m_dir.path() / "data" / "HalvexDB.db");
    SetHalvexDeployment(deployment());
    SaveHalvexDeployment(deployment(), deploymentFile());

    // These are saved before open(), so the destructor can restore the prior HalvexDM even when
    // this instance was never opened.
    m_previousDM = HalvexDM;
    m_hadGlobals = HalvexGlobals != nullptr;
    if (m_hadGlobals) {
        m_previousRoot = HalvexGlobals->RootPath;
        HalvexGlobals->RootPath = rootPath();
    }
    if (openNow)
        open();
}

TestDatabase::~TestDatabase()
{
    close();
    HalvexDM = m_previousDM;
    if (m_hadGlobals && HalvexGlobals)
        HalvexGlobals->RootPath = m_previousRoot;
}

QString TestDatabase::rootPath() const
{
    return QString::fromStdString(m_dir.str()) + u'/';
}

QString TestDatabase::databaseFile() const
{
    return THalvexDM::DatabaseFileOf(rootPath());
}

QString TestDatabase::deploymentFile() const
{
    return rootPath() + QStringLiteral("data/halvex.deploy");
}

void TestDatabase::open()
{
    if (!m_dm)
        m_dm = std::make_unique<THalvexDM>(rootPath());
    HalvexDM = m_dm.get();
}

void TestDatabase::close()
{
    // HalvexDM is reset only while it still points here, so a DM that a test installed afterwards
    // is kept.
    if (HalvexDM == m_dm.get())
        HalvexDM = m_previousDM;
    m_dm.reset();
}

THalvexDM &TestDatabase::dm() const
{
    if (!m_dm)
        throw std::logic_error("the test database is closed");
    return *m_dm;
}

int TestDatabase::exec(const QString &sql, const QVariantList &params) const
{
    return dm().Execute(sql, params);
}

QVariant TestDatabase::scalar(const QString &sql, const QVariantList &params) const
{
    THalvexDataSet rows;
    dm().Execute(sql, params, &rows);
    return rows.IsEmpty() ? QVariant() : rows.Fields(0)->Value();
}

} // namespace halvex::test
