#pragma once

#include <QFile>
#include <QtGlobal>

#include <fstream>
#include <string>

namespace halvex::test {

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"), -1 when it cannot be read.
inline qint64 statusKb(const std::string &name)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(name + ":", 0) == 0)
            return std::stoll(line.substr(name.size() + 1));
    return -1;
}

// How far the peak resident size rises above the present one from now on: the peak is reset to the present
// (writing 5 to clear_refs), where the system allows it (Known()).
class PeakGrowth
{
public:
    PeakGrowth()
    {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        m_known = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
        m_startKb = statusKb("VmRSS");
    }
    bool Known() const { return m_known; }
    qint64 GrownKb() const { return statusKb("VmHWM") - m_startKb; }

private:
    bool m_known = false;
    qint64 m_startKb = 0;
};

} // namespace halvex::test
