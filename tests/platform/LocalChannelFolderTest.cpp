/*
 * Tests where THalvexLocalChannel puts its lock and atom files when the shared temporary folder
 * has been tampered with. Each case points TMPDIR at a sticky, world-writable folder and HOME at a
 * folder of a chosen mode, and in one case points XDG_RUNTIME_DIR at a folder of another uid. It
 * then prepares the per-user folder name, plants a lock naming a live process, and checks Acquire
 * and the folder used by RuntimeFolder, LockFilePath, HolderPid and the atom functions. ScopedEnv
 * restores the environment after each case, and cases that need chown run only as root.
 */
#include "platform/qt/HalvexLocalChannel.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using halvex::channel::THalvexLocalChannel;
using halvex::test::TempDir;

namespace {

const QString kChannel = QStringLiteral("THalvexLoginForm");

// Sets an environment variable (or removes it) for one scope.
class ScopedEnv
{
public:
    // m_had separates an unset variable from one set to empty, so the destructor restores
    // whichever state was found.
    ScopedEnv(const char *name, const std::optional<QByteArray> &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

// A process of another user (under root; else of ours, which only the uid of the lock tells apart).
class OtherUsersProcess
{
public:
    OtherUsersProcess()
    {
        m_pid = ::fork();
        if (m_pid == 0) {
            // A failed id switch ends the child at once, so pid() then names an exited process.
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(1);
            ::pause();
            ::_exit(0);
        }
    }
    // The child only waits in pause, so it is killed and reaped here to outlive no case.
    ~OtherUsersProcess()
    {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid;
};

// Writes a lock file at path as QLockFile writes one, naming pid: what another user can plant in
// a shared folder.
void plantLock(const QString &path, pid_t pid)
{
    QByteArray contents;
    {
        // A real QLockFile writes the file once to get its exact format; unlocking removes it, so
        // the planted copy below is held by no lock of this process.
        QLockFile own(path);
        ASSERT_TRUE(own.tryLock(0));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        contents = file.readAll();
        own.unlock();
    }
    // The first line, the pid, is replaced and everything from the first newline on is kept.
    contents = QByteArray::number(pid) + contents.mid(contents.indexOf('\n'));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

mode_t modeOf(const QString &path)
{
    struct stat st
    {
    };
    // Returns 0 when lstat fails; lstat does not follow links, so a planted link reports its own
    // mode, not its target's.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The temporary folder's name planted by someone else moves the channel below the home folder; only
// without a private home folder too is there no channel at all.
TEST(LocalChannelFolder, ALockPlantedInTheSharedFolderDoesNotStopTheStart)
{
    const bool root = ::geteuid() == 0;
    const QString uid = QString::number(::getuid());
    // The expected outcome: the per-user folder under TMPDIR, a .halvex-runtime folder in HOME, or
    // no channel when neither can be private.
    enum Where
    {
        Shared,
        Home,
        Nowhere
    };
    struct Case
    {
        const char *what;
        bool needsRoot;
        std::function<void(const QString &folder, const QString &elsewhere)> prepare;
        bool runtimeOfAnotherUser;
        mode_t homeMode;
        Where where;
    };
    const auto link = [](const QString &folder, const QString &elsewhere) {
        std::filesystem::create_symlink(elsewhere.toStdString(), folder.toStdString());
    };
    // Our own folder left at 0777 is still used but ends at 0700; a link or another uid's folder
    // under the name moves the channel to HOME; a HOME that others may write leaves nowhere;
    // another uid's XDG_RUNTIME_DIR is passed over for TMPDIR.
    const Case cases[] = {
        {"no private folder yet", false, nullptr, false, 0700, Shared},
        {"our own folder left open to others", false,
         [](const QString &folder, const QString &) { ::mkdir(QFile::encodeName(folder).constData(), 0777); },
         false, 0700, Shared},
        {"a link planted under the folder's name", false, link, false, 0700, Home},
        {"a link planted, and a home folder others may write", false, link, false, 0777, Nowhere},
        {"a folder of another user under its name", true,
         [](const QString &folder, const QString &) {
             ::mkdir(QFile::encodeName(folder).constData(), 0700);
             (void)!::chown(QFile::encodeName(folder).constData(), 65534, 65534);
         },
         false, 0700, Home},
        {"a session runtime folder of another user", true, nullptr, true, 0700, Shared},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !root)
            continue; // only root can give a folder to another user
        TempDir shared;
        TempDir elsewhere;
        TempDir home;
        const QString sharedPath = QString::fromStdString(shared.str());
        const QString homePath = QString::fromStdString(home.str());
        ::chmod(shared.str().c_str(), 01777);
        ::chmod(home.str().c_str(), c.homeMode);
        std::optional<QByteArray> runtime;
        // In this case the folder elsewhere serves as the foreign runtime folder, and it must stay
        // empty all the same.
        if (c.runtimeOfAnotherUser) {
            runtime = QFile::encodeName(QString::fromStdString(elsewhere.str()));
            ASSERT_EQ(::chown(runtime->constData(), 65534, 65534), 0);
        }
        ScopedEnv tmp("TMPDIR", QFile::encodeName(sharedPath));
        ScopedEnv xdg("XDG_RUNTIME_DIR", runtime);
        ScopedEnv homeEnv("HOME", QFile::encodeName(homePath));

        // The per-user folder name the channel looks for under TMPDIR, ending with the real uid.
        const QString folder = sharedPath + QStringLiteral("/halvex-runtime-") + uid;
        if (c.prepare)
            c.prepare(folder, QString::fromStdString(elsewhere.str()));
        // The planted lock sits directly in TMPDIR under the name the channel's lock file would
        // have there, naming a live process.
        OtherUsersProcess other;
        plantLock(sharedPath + QStringLiteral("/halvex-") + kChannel + u'-' + uid + QStringLiteral(".lock"),
                  other.pid());

        THalvexLocalChannel channel(kChannel);
        // Acquire succeeds despite the planted lock in every case that has a private folder,
        // because its lock lives there.
        EXPECT_EQ(channel.Acquire(), c.where != Nowhere);
        EXPECT_TRUE(QDir(QString::fromStdString(elsewhere.str()))
                        .isEmpty(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot))
            << "nothing is made through a planted link";
        if (c.where == Nowhere) {
            EXPECT_TRUE(halvex::channel::RuntimeFolder().isEmpty());
            EXPECT_TRUE(THalvexLocalChannel::LockFilePath(kChannel).isEmpty());
            EXPECT_FALSE(halvex::channel::GlobalAddAtom(QStringLiteral("HALVEX_PLUG_NOTIFY")));
            continue;
        }
        const QString used = c.where == Shared ? folder : homePath + QStringLiteral("/.halvex-runtime");
        EXPECT_EQ(halvex::channel::RuntimeFolder(), used);
        EXPECT_EQ(THalvexLocalChannel::LockFilePath(kChannel),
                  used + QStringLiteral("/halvex-") + kChannel + u'-' + uid + QStringLiteral(".lock"));
        EXPECT_EQ(modeOf(used), 0700u);
        // HolderPid gives back this process, so the lock read is the one Acquire wrote in the
        // chosen folder, not the planted one.
        EXPECT_EQ(THalvexLocalChannel::HolderPid(kChannel), qint64(::getpid()));
        ASSERT_TRUE(halvex::channel::GlobalAddAtom(QStringLiteral("HALVEX_PLUG_NOTIFY")));
        EXPECT_TRUE(QFile::exists(used + QStringLiteral("/halvex-atom-HALVEX_PLUG_NOTIFY-") + uid))
            << "atoms live in the private folder and carry the user";
        halvex::channel::GlobalDeleteAtom(QStringLiteral("HALVEX_PLUG_NOTIFY"));
    }
}

} // namespace
