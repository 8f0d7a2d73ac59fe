#pragma once

#include "framework/core/unit/app/unitLauncher.h"

#include <vector>

namespace halvex::test {

// A launcher for tests: installs itself while it lives, records every request and starts or opens
// nothing. Its answers (true by default) can be set per kind.
class RecordingLauncher : public IHalvexLauncher
{
public:
    enum class Kind
    {
        Program,
        Url,
        Document
    };
    struct Launch
    {
        Kind kind;
        QStringList argv; // Program
        QString workDir;  // Program
        QString target;   // Url, Document
    };

    RecordingLauncher();
    ~RecordingLauncher() override;
    RecordingLauncher(const RecordingLauncher &) = delete;
    RecordingLauncher &operator=(const RecordingLauncher &) = delete;

    bool StartProgram(const QStringList &Argv, const QString &WorkDir) override;
    bool OpenUrl(const QString &Url) override;
    bool OpenDocument(const QString &FileName) override;

    const std::vector<Launch> &launches() const { return m_launches; }
    bool answer = true;

private:
    IHalvexLauncher *m_previous = nullptr;
    std::vector<Launch> m_launches;
};

} // namespace halvex::test
