#pragma once

#include "update/formUpdateStatus.h"
#include "update/threadAutoUpdate.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <stdexcept>
#include <utility>
#include <vector>

namespace halvex::test {

// An update engine for the thread tests: reports the given progress, answers the given count and
// counts what it was asked; installed while it lives.
class FakeUpdateRunner : public IHalvexUpdateRunner
{
public:
    FakeUpdateRunner() : m_previous(SetUpdateRunner(this)) {}
    ~FakeUpdateRunner() override { SetUpdateRunner(m_previous); }

    int CheckUpdate() override
    {
        ++checks;
        if (throws)
            throw std::runtime_error("no server");
        return result;
    }
    // Reports progress to the status window in the main thread, as the engine tells its observer.
    int CheckUpdateAndGetAllPackages() override
    {
        ++passes;
        if (throws)
            throw std::runtime_error("no server");
        for (const auto &[done, count] : progress)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [done = done, count = count] {
                    if (UpdateStatusForm)
                        UpdateStatusForm->UpdateChange(done, count);
                },
                Qt::QueuedConnection);
        return result;
    }
    void UpdateHalvexLoaderFromLocal() override { ++loaderInstalls; }

    std::vector<std::pair<int, int>> progress;
    int result = 0;
    bool throws = false;
    std::atomic<int> checks{0};
    std::atomic<int> passes{0};
    std::atomic<int> loaderInstalls{0};

private:
    IHalvexUpdateRunner *m_previous;
};

} // namespace halvex::test
