/*
 * Implements the test guards. Each constructor records the current global value (an environment
 * variable, the deployment settings, the log sink or a class's registrations) and installs the
 * test's one, and its destructor puts the recorded value back. The start-up objects that run the
 * packages are owned either by a CorePackage or by a function-local static holder for the suite.
 * StopSuitePackages resets that holder, so it belongs after StartSuitePackages.
 */
#include "support/Guards.h"

#include "packages/halvex_core/HalvexStartup.h"

#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace halvex::test {

CorePackage::CorePackage() : m_startup(std::make_unique<THalvexStartup>())
{
    // The start is checked inside the constructor, so a failure throws and the unique_ptr member
    // frees the start-up object.
    if (!m_startup->Start())
        throw std::runtime_error("the core package did not start");
}

// Defaulted here, where THalvexStartup is complete, because the header only forward-declares it
// and unique_ptr needs the full type to delete it.
CorePackage::~CorePackage() = default;

namespace {
std::unique_ptr<THalvexStartup> &suiteStartup()
{
    // A function-local static exists from its first use, whatever order the test files' statics
    // are initialised in.
    static std::unique_ptr<THalvexStartup> startup;
    return startup;
}
} // namespace

void StartSuitePackages(std::initializer_list<SuitePackage> packages)
{
    auto startup = std::make_unique<THalvexStartup>();
    for (const SuitePackage &p : packages)
        startup->AddPackage(QString::fromLatin1(p.name), p.initialize, p.finalize);
    if (!startup->Start())
        throw std::runtime_error("the packages of the test suite did not start");
    // Stored only after a successful start, so a throw above leaves the held object as it was.
    suiteStartup() = std::move(startup);
}

void StopSuitePackages()
{
    suiteStartup().reset();
}

ScopedEnv::ScopedEnv(const char *name, const char *value) : m_name(name)
{
    // getenv's pointer is copied into a string at once, because the setenv or unsetenv below may
    // invalidate it.
    if (const char *old = std::getenv(name))
        m_previous = old;
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (m_previous)
        ::setenv(m_name.c_str(), m_previous->c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

ScopedDeployment::ScopedDeployment(const THalvexDeployment &deployment)
{
    if (HalvexDeploymentLoaded())
        m_previous = HalvexDeployment();
    SetHalvexDeployment(deployment);
}

ScopedDeployment::~ScopedDeployment()
{
    if (m_previous)
        SetHalvexDeployment(*m_previous);
}

struct ScopedLogCapture::State
{
    mutable std::mutex lock;
    std::string text;
};

ScopedLogCapture::ScopedLogCapture() : m_state(std::make_shared<State>())
{
    // The sink holds the state, so a line logged by a late thread never reaches a freed object.
    m_previous =
        halvex::platform::setLogSink([state = m_state](halvex::platform::LogLevel, const std::string &line) {
            std::scoped_lock lock(state->lock);
            state->text += line + '\n';
        });
}

ScopedLogCapture::~ScopedLogCapture()
{
    halvex::platform::setLogSink(std::move(m_previous));
}

std::string ScopedLogCapture::text() const
{
    std::scoped_lock lock(m_state->lock);
    return m_state->text;
}

ScopedClassRegistration::ScopedClassRegistration(const QString &className, THalvexClassFactory factory,
                                                 const QMetaObject *metaObject)
    : m_name(className)
{
    HalvexClasses().RegisterClass(className, std::move(factory), metaObject);
}

ScopedClassRegistration::~ScopedClassRegistration()
{
    HalvexClasses().UnregisterClass(m_name);
}

ScopedClassRemoval::ScopedClassRemoval(const QString &className) : m_name(className)
{
    // Loops because a name can have several registrations: each pass keeps the found record's info
    // and unregisters one registration.
    while (auto info = HalvexClasses().FindClass(className)) {
        m_removed.push_back(info);
        HalvexClasses().UnregisterClass(className);
    }
}

ScopedClassRemoval::~ScopedClassRemoval()
{
    // Walks the removed records backwards, so the one removed first is registered again last.
    for (auto it = m_removed.rbegin(); it != m_removed.rend(); ++it)
        HalvexClasses().RegisterClass(m_name, (*it)->Factory, (*it)->MetaObject, (*it)->OnActiveMouduleEvent);
}

} // namespace halvex::test
