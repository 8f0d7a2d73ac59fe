/*
 * Class registrations are kept in a hash keyed by lower-cased name. Each key holds a list whose
 * last entry is current: registering appends and unregistering removes the last. Look-ups copy the
 * current entry out as a shared pointer while holding the mutex. Creation looks the class up, then
 * runs the factory and the after-construction step with the lock released.
 */
#include "framework/core/unit/app/unitHalvexClasses.h"

#include <QHash>
#include <QList>
#include <algorithm>
#include <mutex>

IHalvexAfterConstruction::~IHalvexAfterConstruction() = default;

bool THalvexClassInfo::InheritsFrom(const QMetaObject *base) const
{
    if (!base)
        return false;
    // The walk follows superClass() up to the root. A registration without a meta object inherits
    // from nothing.
    for (const QMetaObject *m = MetaObject; m; m = m->superClass()) {
        if (m == base)
            return true;
    }
    return false;
}

struct THalvexClassRegistry::Private
{
    mutable std::mutex lock;
    // Lower-cased name -> registrations, the current one last.
    QHash<QString, QList<std::shared_ptr<const THalvexClassInfo>>> entries;
};

THalvexClassRegistry::THalvexClassRegistry() : d(std::make_unique<Private>()) {}

THalvexClassRegistry::~THalvexClassRegistry() = default;

void THalvexClassRegistry::RegisterClass(const QString &className, THalvexClassFactory factory,
                                         const QMetaObject *metaObject,
                                         THalvexActiveModuleEvent onActiveModuleEvent)
{
    // An empty name or an empty factory is ignored without any notice.
    if (className.isEmpty() || !factory)
        return;
    auto info = std::make_shared<THalvexClassInfo>();
    info->ClassName = className;
    info->Factory = std::move(factory);
    info->MetaObject = metaObject;
    info->OnActiveMouduleEvent = std::move(onActiveModuleEvent);
    std::scoped_lock guard(d->lock);
    // For example, "TFoo" and then "tfoo" both land under "tfoo". The second one is current and
    // its spelling is the one ClassNames shows.
    d->entries[className.toLower()].append(std::move(info));
}

void THalvexClassRegistry::UnregisterClass(const QString &className)
{
    std::scoped_lock guard(d->lock);
    auto it = d->entries.find(className.toLower());
    if (it == d->entries.end())
        return;
    // The last registration is removed, whichever registrar made it. A name that is not registered
    // is a no-op.
    it->removeLast();
    if (it->isEmpty())
        d->entries.erase(it);
}

bool THalvexClassRegistry::IsRegistered(const QString &className) const
{
    return FindClass(className) != nullptr;
}

std::shared_ptr<const THalvexClassInfo> THalvexClassRegistry::FindClass(const QString &className) const
{
    std::scoped_lock guard(d->lock);
    auto it = d->entries.constFind(className.toLower());
    if (it == d->entries.cend() || it->isEmpty())
        return nullptr;
    // The shared pointer keeps the entry alive for the caller even if it is unregistered
    // meanwhile, for example during a factory call.
    return it->last();
}

QStringList THalvexClassRegistry::ClassNames() const
{
    QStringList names;
    {
        std::scoped_lock guard(d->lock);
        // last() is valid here because UnregisterClass erases a key whose list becomes empty.
        for (const auto &list : d->entries)
            names.append(list.last()->ClassName);
    }
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

QObject *THalvexClassRegistry::CreateObject(const QString &className, QWidget *parent) const
{
    // The factory runs outside the lock: a constructor may itself create registered classes.
    std::shared_ptr<const THalvexClassInfo> info = FindClass(className);
    if (!info)
        return nullptr;
    // If afterConstruction throws, the unique_ptr frees the object. release hands it to the caller
    // only after both steps succeed.
    std::unique_ptr<QObject> object(info->Factory(parent));
    if (!object)
        return nullptr;
    if (auto *step = dynamic_cast<IHalvexAfterConstruction *>(object.get()))
        step->afterConstruction();
    return object.release();
}

THalvexClassRegistry &HalvexClasses()
{
    // Never destroyed: static registrars of packages may unregister during exit.
    static THalvexClassRegistry *registry = new THalvexClassRegistry;
    return *registry;
}

QObject *CreateHalvexObject(const QString &className, QWidget *parent)
{
    return HalvexClasses().CreateObject(className, parent);
}
