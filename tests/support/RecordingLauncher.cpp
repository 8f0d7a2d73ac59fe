/*
 * Records each launch request with its kind and its arguments and returns the settable answer; it
 * starts nothing. Construction installs this launcher and destruction reinstalls the one it
 * replaced.
 */
#include "RecordingLauncher.h"

namespace halvex::test {

RecordingLauncher::RecordingLauncher() : m_previous(SetLauncher(this)) {}

RecordingLauncher::~RecordingLauncher()
{
    SetLauncher(m_previous);
}

bool RecordingLauncher::StartProgram(const QStringList &Argv, const QString &WorkDir)
{
    // The request is recorded before answering, so a false answer still shows in launches().
    m_launches.push_back({Kind::Program, Argv, WorkDir, QString()});
    return answer;
}

bool RecordingLauncher::OpenUrl(const QString &Url)
{
    m_launches.push_back({Kind::Url, {}, QString(), Url});
    return answer;
}

bool RecordingLauncher::OpenDocument(const QString &FileName)
{
    m_launches.push_back({Kind::Document, {}, QString(), FileName});
    return answer;
}

} // namespace halvex::test
