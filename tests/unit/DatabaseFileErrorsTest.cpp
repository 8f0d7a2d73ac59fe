/*
 * Tests how the database layer reports broken or unreachable files, and how the deployment file is
 * saved. Each database test builds a fresh TestDatabase, cuts its file or restricts its
 * permissions, then opens it through openError, firstReadError or openErrorWithoutPrivileges.
 * These helpers turn a thrown EDatabaseError into its message, so the test can check the wording
 * and that the file path is named. The read-only cases run the open in a forked child that first
 * switches away from root, because root ignores permission bits. The last test checks the
 * deployment file's mode, that no temporary file is left over, and that saving through a symlink
 * is refused.
 */
#include "support/TestDatabase.h"

#include "framework/core/unit/config/unitDeployment.h"
#include "framework/core/unit/data/unitDatabaseStatement.h"

#include <gtest/gtest.h>

#include <QFile>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using halvex::test::readFile;
using halvex::test::TempDir;
using halvex::test::TestDatabase;
using halvex::test::writeFile;

namespace {

// Returns the message of the EDatabaseError thrown while opening file with the deployment's key,
// or an empty string when the open succeeds; the connection closes again when the try block ends.
QString openError(const QString &file)
{
    try {
        halvex::db::Connection connection(file, TestDatabase::deployment().DatabaseKey());
    } catch (const EDatabaseError &e) {
        return e.Message();
    }
    return QString();
}

// The open error as an unprivileged user sees it: root writes to read-only files and folders,
// so under root the open runs in a child process that gives up root first.
QString openErrorWithoutPrivileges(const QString &file)
{
    // Without root the permission bits already apply, so the open can run in this process.
    if (::geteuid() != 0)
        return openError(file);
    // out[0] is the read end kept by the parent, and out[1] is the write end the child writes its
    // message into.
    int out[2];
    if (::pipe(out) != 0)
        return QStringLiteral("pipe failed");
    const pid_t pid = ::fork();
    // The child switches group before user, because once it is no longer root setgid would be
    // refused. If either call fails it reports a fixed text instead of an open result, so the test
    // fails rather than passing with root's powers. _exit skips the exit handlers and test
    // framework state copied by the fork.
    if (pid == 0) {
        ::close(out[0]);
        QByteArray message = "cannot drop privileges";
        if (::setgid(65534) == 0 && ::setuid(65534) == 0)
            message = openError(file).toUtf8();
        (void)!::write(out[1], message.constData(), size_t(message.size()));
        ::_exit(0);
    }
    ::close(out[1]);
    QByteArray message;
    char buffer[512];
    // read returns 0 only after every write end is closed; the parent closed its own copy of
    // out[1] above, so the loop ends once the child exits.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, n);
    ::close(out[0]);
    ::waitpid(pid, nullptr, 0);
    return QString::fromUtf8(message);
}

} // namespace

// Cuts the file to 16, 100 and 1023 bytes. Each open must report the file as damaged and never as
// a wrong key, so a truncated header is not read as a key mismatch.
TEST(DatabaseFileErrors, AFileShorterThanOnePageIsDamagedNotAWrongKey)
{
    TestDatabase db(false);
    const QString file = db.databaseFile();
    // The whole file is read once, so each length is cut from the original bytes and not from the
    // previous cut.
    const std::string whole = readFile(file.toStdString());
    for (size_t length : {size_t(16), size_t(100), size_t(1023)}) {
        writeFile(file.toStdString(), whole.substr(0, length));
        const QString message = openError(file);
        EXPECT_TRUE(message.contains(QLatin1String("damaged"))) << length << ": " << message.toStdString();
        EXPECT_FALSE(message.contains(QLatin1String("wrong key"))) << length;
    }
}

// Opens the file and reads every row of every table: the first error met, empty when none.
QString firstReadError(const QString &file)
{
    // An error at open, while listing tables or while stepping any row ends the scan, and its
    // message is returned.
    try {
        halvex::db::Connection connection(file, TestDatabase::deployment().DatabaseKey());
        QStringList tables;
        {
            // The listing statement lives in its own block, so it is finished before the per-table
            // reads begin.
            halvex::db::Statement list(connection, QStringLiteral("SELECT name FROM sqlite_master WHERE "
                                                                  "type = 'table' ORDER BY name"));
            while (list.Step())
                tables << list.ColumnValue(0, ftString).toString();
        }
        for (const QString &table : tables) {
            // Table names are wrapped in double quotes so that names such as User, which is an SQL
            // keyword, still parse.
            halvex::db::Statement rows(connection, QStringLiteral("SELECT * FROM \"%1\"").arg(table));
            // The rows are stepped only to make the engine read every page; their values are
            // ignored.
            while (rows.Step()) {
            }
        }
    } catch (const EDatabaseError &e) {
        return e.Message();
    }
    return QString();
}

// Cuts the file at whole multiples of the engine's page size, so every cut falls on a page
// boundary. Reading every table must then fail with a message that names the file and uses the
// engine's malformed or I/O wording.
TEST(DatabaseFileErrors, ACutFileNamesTheEnginesReadError)
{
    TestDatabase db(false);
    const QString file = db.databaseFile();
    const std::string whole = readFile(file.toStdString());
    qint64 page = 0;
    {
        halvex::db::Connection connection(file, TestDatabase::deployment().DatabaseKey());
        // The page size is asked of the engine rather than assumed.
        halvex::db::Statement size(connection, QStringLiteral("PRAGMA cipher_page_size"));
        ASSERT_TRUE(size.Step());
        page = size.ColumnValue(0, ftInteger).toLongLong();
    }
    // More than eight pages keep every cut below shorter than the file. For example, a 40-page
    // file is cut at 1, 2, 3, 5 and 20 pages.
    ASSERT_GT(whole.size(), size_t(8 * page));
    for (size_t pages : {size_t(1), size_t(2), size_t(3), size_t(5), whole.size() / size_t(page) / 2}) {
        SCOPED_TRACE(pages);
        writeFile(file.toStdString(), whole.substr(0, pages * size_t(page)));
        const QString message = firstReadError(file);
        ASSERT_FALSE(message.isEmpty()) << "a cut file cannot be read whole";
        EXPECT_TRUE(message.contains(file)) << message.toStdString();
        EXPECT_FALSE(message.contains(QLatin1String("not an error"))) << message.toStdString();
        EXPECT_TRUE(message.contains(QLatin1String("malformed")) ||
                    message.contains(QLatin1String("I/O error")))
            << message.toStdString();
    }
}

// Each case sets the file and folder modes and opens the file as an unprivileged user. It expects
// either no error, or a message that names the file and says whether the file or its folder is
// read-only.
TEST(DatabaseFileErrors, AReadOnlyFileOrFolderIsNamedAtOpen)
{
    struct Case
    {
        const char *what;
        mode_t fileMode;
        mode_t folderMode;
        const char *expected; // empty: opens
    };
    const Case cases[] = {
        {"writable", 0644, 0755, ""},
        {"read-only file", 0444, 0755, "Database file is read-only"},
        {"read-only folder", 0644, 0555, "Database folder is read-only"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestDatabase db(false);
        const QString file = db.databaseFile();
        const std::string folder = std::filesystem::path(file.toStdString()).parent_path().string();
        // The unprivileged user must reach the file through the temporary root, and own both.
        ::chmod(db.rootPath().toLocal8Bit().constData(), 0755);
        // Under root, the file and folder are given to uid and gid 65534, the ids the child
        // switches to, so the owner permission bits are the ones that apply.
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(file.toLocal8Bit().constData(), 65534, 65534), 0);
            ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        }
        ::chmod(file.toLocal8Bit().constData(), c.fileMode);
        ::chmod(folder.c_str(), c.folderMode);
        // The folder is made writable again right after, so the temporary tree can be removed
        // later.
        const QString message = openErrorWithoutPrivileges(file);
        ::chmod(folder.c_str(), 0755);
        if (*c.expected == 0) {
            EXPECT_TRUE(message.isEmpty()) << message.toStdString();
        } else {
            EXPECT_TRUE(message.contains(QLatin1String(c.expected))) << message.toStdString();
            EXPECT_TRUE(message.contains(file)) << message.toStdString();
        }
    }
}

// Saving over an existing file must leave only the new file, with mode 0600 and no leftover
// temporary file. Saving to a symlink must throw, and must leave both the link and its target
// unchanged.
TEST(DeploymentFile, SavedWholeByRenameAndNeverThroughALink)
{
    TempDir dir;
    const QString path = QString::fromStdString((dir.path() / "halvex.deploy").string());
    writeFile(path.toStdString(), "old contents that are longer than nothing");
    SaveHalvexDeployment(RandomHalvexDeployment(), path);
    // Loading right after the save shows the new file is complete and readable.
    LoadHalvexDeployment(path);
    struct stat st
    {
    };
    // lstat describes the path itself rather than what it points to.
    ASSERT_EQ(::lstat(path.toLocal8Bit().constData(), &st), 0);
    // Only the permission bits are compared; the 07777 mask strips the file type bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"halvex.deploy"}) << "no temporary file stays";

    const auto target = dir.path() / "elsewhere.txt";
    writeFile(target, "keep");
    const QString link = QString::fromStdString((dir.path() / "linked.deploy").string());
    std::filesystem::create_symlink(target, link.toStdString());
    EXPECT_THROW(SaveHalvexDeployment(RandomHalvexDeployment(), link), EHalvexError);
    EXPECT_EQ(readFile(target), "keep");
    EXPECT_TRUE(std::filesystem::is_symlink(link.toStdString()));
}
