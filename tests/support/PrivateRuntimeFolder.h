#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace halvex::test {

// A test program run without a session runtime folder gets a private one of its own for its run (made
// 0700, removed at the end): Qt would warn once per program started, test discovery included, and the
// local channel would fall back to the shared temporary folder. Made before the application object.
class PrivateRuntimeFolder
{
public:
    PrivateRuntimeFolder() : m_dir(QDir::tempPath() + QStringLiteral("/halvex-test-runtime-XXXXXX"))
    {
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && m_dir.isValid())
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
    }

private:
    QTemporaryDir m_dir;
};

} // namespace halvex::test
