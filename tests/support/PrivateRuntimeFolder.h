#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

namespace halvex::test {

// A test program gets a private runtime folder for its run, never the user's: a folder (made 0700 under
// the temporary folder, removed at the end with whatever the tests and their children left in it) is its
// XDG_RUNTIME_DIR. So the local channel's lock files and sockets go with the run (the lock file stays where
// it was made: the kernel's lock is on the file). A child that a test starts inherits its parent's folder
// (both must see one channel) and makes none, so a child killed on purpose leaves no folder of its own.
// Made before the application object.
class PrivateRuntimeFolder
{
public:
    PrivateRuntimeFolder()
    {
        const QByteArray inherited = qgetenv(kMark);
        if (!inherited.isEmpty() && inherited == qgetenv("XDG_RUNTIME_DIR"))
            return;
        m_dir.emplace(QDir::tempPath() + QStringLiteral("/halvex-test-runtime-XXXXXX"));
        if (!m_dir->isValid())
            return;
        const QByteArray path = QFile::encodeName(m_dir->path());
        qputenv("XDG_RUNTIME_DIR", path);
        qputenv(kMark, path);
    }

private:
    static constexpr char kMark[] = "HALVEX_TEST_RUNTIME_DIR";
    std::optional<QTemporaryDir> m_dir;
};

} // namespace halvex::test
