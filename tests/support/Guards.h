#pragma once

// Guards for global state a test changes: each puts the previous state back when it goes, also when
// an assertion failed and the test left early.

#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/config/unitDeployment.h"
#include "platform/PlatformLog.h"

#include <QString>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

class THalvexStartup;

namespace halvex::test {

// The core package started through the programs' start-up object for the life of the object and
// stopped after it, so a test or benchmark never builds the package's globals by hand. Declare it
// before a TestDatabase: the database then sets the session root. Throws when the core does not start.
class CorePackage
{
public:
    CorePackage();
    ~CorePackage();
    CorePackage(const CorePackage &) = delete;
    CorePackage &operator=(const CorePackage &) = delete;

private:
    std::unique_ptr<THalvexStartup> m_startup;
};

// A package a test suite starts after the core, in the programs' start-up order.
struct SuitePackage
{
    const char *name;
    void (*initialize)();
    void (*finalize)();
};

// The core and the given packages started through the start-up object for a whole test suite:
// StartSuitePackages in SetUpTestSuite, StopSuitePackages in TearDownTestSuite. Throws when one does
// not start.
void StartSuitePackages(std::initializer_list<SuitePackage> packages = {});
void StopSuitePackages();

// An environment variable set (or removed, for nullptr) while the object lives.
class ScopedEnv
{
public:
    ScopedEnv(const char *name, const char *value);
    ScopedEnv(const char *name, const std::string &value) : ScopedEnv(name, value.c_str()) {}
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

// Deployment settings in force while the object lives (the previous ones come back when there were).
class ScopedDeployment
{
public:
    explicit ScopedDeployment(const THalvexDeployment &deployment);
    ~ScopedDeployment();
    ScopedDeployment(const ScopedDeployment &) = delete;
    ScopedDeployment &operator=(const ScopedDeployment &) = delete;

private:
    std::optional<THalvexDeployment> m_previous;
};

// Collects what is logged through the platform log hook while the object lives (nothing reaches the
// previous sink meanwhile); the previous sink comes back after.
class ScopedLogCapture
{
public:
    ScopedLogCapture();
    ~ScopedLogCapture();
    ScopedLogCapture(const ScopedLogCapture &) = delete;
    ScopedLogCapture &operator=(const ScopedLogCapture &) = delete;

    // Every line so far, each ending in a line break.
    std::string text() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
    halvex::platform::LogSink m_previous;
};

// A global (a hook a test sets, a folder) holding Value while the object lives; the previous value comes
// back after, so a failed assertion leaves no hook over a test's dead locals.
template <class T> class ScopedValue
{
public:
    ScopedValue(T &Target, std::type_identity_t<T> Value)
        : m_target(Target), m_previous(std::exchange(Target, std::move(Value)))
    {
    }
    ~ScopedValue() { m_target = std::move(m_previous); }
    ScopedValue(const ScopedValue &) = delete;
    ScopedValue &operator=(const ScopedValue &) = delete;

private:
    T &m_target;
    T m_previous;
};

// A class registered by name while the object lives.
class ScopedClassRegistration
{
public:
    ScopedClassRegistration(const QString &className, THalvexClassFactory factory,
                            const QMetaObject *metaObject = nullptr);
    ~ScopedClassRegistration();
    ScopedClassRegistration(const ScopedClassRegistration &) = delete;
    ScopedClassRegistration &operator=(const ScopedClassRegistration &) = delete;

private:
    QString m_name;
};

// Every registration of a class name removed while the object lives (a class the packages register,
// for a test of what happens without it), put back in the same order after.
class ScopedClassRemoval
{
public:
    explicit ScopedClassRemoval(const QString &className);
    ~ScopedClassRemoval();
    ScopedClassRemoval(const ScopedClassRemoval &) = delete;
    ScopedClassRemoval &operator=(const ScopedClassRemoval &) = delete;

private:
    QString m_name;
    std::vector<std::shared_ptr<const THalvexClassInfo>> m_removed;
};

} // namespace halvex::test
