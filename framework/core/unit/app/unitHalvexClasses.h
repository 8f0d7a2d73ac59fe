#pragma once

#include "HalvexCoreExport.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <concepts>
#include <functional>
#include <memory>
#include <type_traits>

// The class registry: windows, frames and other classes that packages make available by name
// (the original names such as "THalvexDLLFrame"), created by name through one factory.
//
// - Names are compared case-insensitively; the registered spelling is kept for display.
// - Registering a name that is already registered overrides it; unregistering the overriding
//   entry brings the earlier one back (a package or a test can replace a class for a while).
// - The registry lives once in libhalvex_core.so behind HalvexClasses(); packages link the
//   library, never the core's object library.
// - Creation: the factory constructs the object (a widget gets the parent as its parent; a frame
//   or form made "without owner" gets none), then CreateHalvexObject runs the second construction
//   step afterConstruction() when the object implements IHalvexAfterConstruction, so a base class
//   can skin and wire widgets that the derived constructor made.
// - Registration and look-up are thread-safe; factories run outside the registry's lock, on the
//   caller's thread (widgets only on the main thread).

// The second construction step of objects made by the registry.
class HALVEX_CORE_EXPORT IHalvexAfterConstruction
{
public:
    virtual ~IHalvexAfterConstruction();
    virtual void afterConstruction() = 0;
};

class TActiveModuleEventContext;

// Makes a new object of a registered class; the caller owns the result (unless parent does).
using THalvexClassFactory = std::function<QObject *(QWidget *parent)>;
// A class's answer when a module is activated (the frames' and forms' OnActiveMouduleEvent),
// asked without making an instance.
using THalvexActiveModuleEvent = std::function<bool(TActiveModuleEventContext *Context)>;

struct HALVEX_CORE_EXPORT THalvexClassInfo
{
    QString ClassName; // as registered
    THalvexClassFactory Factory;
    const QMetaObject *MetaObject = nullptr;       // when the class has one (inherits checks)
    THalvexActiveModuleEvent OnActiveMouduleEvent; // empty for classes that have none

    // True when the class is, or derives from, the QObject class with this meta object.
    bool InheritsFrom(const QMetaObject *base) const;
};

class HALVEX_CORE_EXPORT THalvexClassRegistry
{
public:
    THalvexClassRegistry();
    ~THalvexClassRegistry();
    THalvexClassRegistry(const THalvexClassRegistry &) = delete;
    THalvexClassRegistry &operator=(const THalvexClassRegistry &) = delete;

    void RegisterClass(const QString &className, THalvexClassFactory factory,
                       const QMetaObject *metaObject = nullptr,
                       THalvexActiveModuleEvent onActiveModuleEvent = {});
    // Removes the latest registration of the name; an overridden earlier one becomes current.
    void UnregisterClass(const QString &className);

    bool IsRegistered(const QString &className) const;
    // The current registration, or nullptr when the name is not registered.
    std::shared_ptr<const THalvexClassInfo> FindClass(const QString &className) const;
    // Registered names (current spellings), sorted case-insensitively.
    QStringList ClassNames() const;

    // A new object of the class, or nullptr when the name is not registered or the factory made
    // none. Runs afterConstruction(). Exceptions from the factory or that step propagate (the
    // object is freed first).
    QObject *CreateObject(const QString &className, QWidget *parent = nullptr) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The process's one registry.
HALVEX_CORE_EXPORT THalvexClassRegistry &HalvexClasses();

// Shorthand for HalvexClasses().CreateObject(...).
HALVEX_CORE_EXPORT QObject *CreateHalvexObject(const QString &className, QWidget *parent = nullptr);

// A new object of the class when it is registered and is a T; otherwise nullptr (an object of
// another kind is freed).
template <class T> T *CreateHalvexObjectAs(const QString &className, QWidget *parent = nullptr)
{
    QObject *object = CreateHalvexObject(className, parent);
    if (!object)
        return nullptr;
    if (T *typed = qobject_cast<T *>(object))
        return typed;
    delete object;
    return nullptr;
}

namespace halvex::detail {
template <class T> QObject *constructRegistered(QWidget *parent)
{
    if constexpr (std::is_constructible_v<T, QWidget *>)
        return new T(parent);
    else if constexpr (std::is_constructible_v<T, QObject *>)
        return new T(parent);
    else
        return new T();
}
} // namespace halvex::detail

// Registers class T (a QObject with Q_OBJECT) under a name. A class with a static
// OnActiveMouduleEvent (the frame and form bases and their descendants) registers the one its
// own scope sees, so a descendant's version replaces its base's.
template <class T> void RegisterHalvexClass(const QString &className)
{
    THalvexActiveModuleEvent onActiveModuleEvent;
    if constexpr (requires(TActiveModuleEventContext * context) {
                      {
                          T::OnActiveMouduleEvent(context)
                          } -> std::convertible_to<bool>;
                  })
        onActiveModuleEvent = &T::OnActiveMouduleEvent;
    HalvexClasses().RegisterClass(className, &halvex::detail::constructRegistered<T>, &T::staticMetaObject,
                                  std::move(onActiveModuleEvent));
}

// A static registrar for a package's sources: registers at load, unregisters at unload.
template <class T> class THalvexClassRegistrar
{
public:
    explicit THalvexClassRegistrar(const char *className) : m_name(QString::fromLatin1(className))
    {
        RegisterHalvexClass<T>(m_name);
    }
    ~THalvexClassRegistrar() { HalvexClasses().UnregisterClass(m_name); }
    THalvexClassRegistrar(const THalvexClassRegistrar &) = delete;
    THalvexClassRegistrar &operator=(const THalvexClassRegistrar &) = delete;

private:
    QString m_name;
};
