// halvexdb: the local database of a root, from the command line.
//
//   halvexdb deploy <file>                  write fresh random deployment settings (mode 0600)
//   halvexdb create <root> [options]        make <root>/data/HalvexDB.db from schema and seed
//   halvexdb check <root> [options]         key, integrity_check and schema version
//   halvexdb open <root> [options] [SQL]    open it; run SQL and print the rows (tab-separated)
//
// Options: --deploy FILE (default: HALVEX_DEPLOYMENT_FILE, else <root>/data/halvex.deploy),
//          --schema FILE, --seed FILE (default: db/schema.sql and db/seed.sql of the source tree the
//          program was built from; a copied program names them with these options).
// Exit code 0 on success, 1 on a failure (lines on standard error starting "halvexdb: "), 2 on bad usage.
#include "framework/core/dm/dmHalvex.h"
#include "framework/core/unit/config/unitDeployment.h"
#include "framework/core/unit/data/unitDatabaseFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>

namespace {

const char kUsage[] = "usage: halvexdb deploy <file>\n"
                      "       halvexdb create|check <root> [--deploy FILE] [--schema FILE] [--seed FILE]\n"
                      "       halvexdb open <root> [--deploy FILE] [SQL]\n";

int usage()
{
    std::cerr << kUsage;
    return 2;
}

// Every line of an error starts with the tool's name (a message may quote multi-line SQL).
void printError(const QString &text)
{
    for (const QString &line : text.split(u'\n'))
        std::cerr << "halvexdb: " << line.toStdString() << '\n';
}

QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EHalvexError(
            QStringLiteral("Cannot read %1 (a copied program names it with --schema or --seed)").arg(path));
    return QString::fromUtf8(file.readAll());
}

void printRows(const THalvexDataSet &rows)
{
    for (auto *set = const_cast<THalvexDataSet *>(&rows); !set->Eof(); set->Next()) {
        QStringList cells;
        for (int i = 0; i < set->FieldCount(); ++i)
            cells << set->Fields(i)->AsString();
        std::cout << cells.join(u'\t').toStdString() << '\n';
    }
}

// What the command line asks for; ok is false when it does not parse.
struct Arguments
{
    bool ok = false;
    std::string command;
    QString target;
    std::map<std::string, QString> options{
        {"--schema", QStringLiteral(HALVEX_SOURCE_DIR "/db/schema.sql")},
        {"--seed", QStringLiteral(HALVEX_SOURCE_DIR "/db/seed.sql")},
    };
    QString sql;
};

Arguments parseArguments(int argc, char **argv)
{
    Arguments a;
    if (argc < 3)
        return a;
    a.command = argv[1];
    a.target = QString::fromLocal8Bit(argv[2]);
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--", 0) == 0) {
            if (i + 1 >= argc || (arg != "--deploy" && arg != "--schema" && arg != "--seed"))
                return a;
            a.options[arg] = QString::fromLocal8Bit(argv[++i]);
        } else if (a.command == "open" && a.sql.isEmpty()) {
            a.sql = QString::fromLocal8Bit(argv[i]);
        } else {
            return a;
        }
    }
    a.ok = true;
    return a;
}

int writeDeployment(const QString &target)
{
    if (QFileInfo::exists(target))
        throw EHalvexError(QStringLiteral("%1 exists; a deployment file is never overwritten").arg(target));
    QDir().mkpath(QFileInfo(target).absolutePath());
    SaveHalvexDeployment(RandomHalvexDeployment(), target);
    std::cout << "wrote " << target.toStdString() << '\n';
    return 0;
}

int createDatabase(const Arguments &a, const QString &root, const QString &file, const QByteArray &key)
{
    const QString schema = readText(a.options.at("--schema"));
    const QString seed = readText(a.options.at("--seed"));
    // A folder this run made goes again when the database cannot be made in it.
    const QString data = root + QStringLiteral("data");
    const bool madeData = !QFileInfo::exists(data);
    if (madeData && !QDir().mkpath(data))
        throw EHalvexError(QStringLiteral("Cannot make %1").arg(data));
    try {
        halvex::db::CreateDatabase(file, key, schema, seed);
    } catch (...) {
        if (madeData)
            QDir(data).removeRecursively();
        throw;
    }
    std::cout << "created " << file.toStdString() << '\n';
    return 0;
}

int checkDatabase(const Arguments &a, const QString &file, const QByteArray &key)
{
    const int expected = halvex::db::SchemaVersionOf(readText(a.options.at("--schema")));
    const halvex::db::CheckReport report = halvex::db::CheckDatabase(file, key, expected);
    for (const QString &problem : report.Problems)
        printError(problem);
    if (report.Ok)
        std::cout << file.toStdString() << ": ok (schema " << report.SchemaVersion << ", cipher "
                  << report.CipherVersion.toStdString() << ")\n";
    return report.Ok ? 0 : 1;
}

int openDatabase(const Arguments &a, const QString &root, const QString &file)
{
    THalvexDM dm(root);
    if (a.sql.trimmed().isEmpty()) {
        std::cout << file.toStdString() << ": opened\n";
        return 0;
    }
    THalvexDataSet rows;
    const int changed = dm.Execute(a.sql, {}, &rows);
    if (rows.Active())
        printRows(rows);
    else
        std::cout << changed << " rows changed\n";
    return 0;
}

int run(int argc, char **argv)
{
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << kUsage;
        return 0;
    }
    const Arguments a = parseArguments(argc, argv);
    if (!a.ok)
        return usage();
    if (a.command == "deploy")
        return writeDeployment(a.target);

    const QString root = QDir(a.target).absolutePath() + u'/';
    const auto deployOption = a.options.find("--deploy");
    LoadHalvexDeployment(deployOption != a.options.end() ? deployOption->second : HalvexDeploymentPath(root));
    const QString file = THalvexDM::DatabaseFileOf(root);
    const QByteArray key = HalvexDeployment().DatabaseKey();

    if (a.command == "create")
        return createDatabase(a, root, file, key);
    if (a.command == "check")
        return checkDatabase(a, file, key);
    if (a.command == "open")
        return openDatabase(a, root, file);
    return usage();
}

} // namespace

int main(int argc, char **argv)
{
    try {
        return run(argc, argv);
    } catch (const EHalvexError &e) {
        printError(e.Message());
        return 1;
    } catch (const std::exception &e) {
        printError(QString::fromLocal8Bit(e.what()));
        return 1;
    }
}
