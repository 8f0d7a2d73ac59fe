#pragma once

// The ordered start-up and shut-down of a runtime package (<package>_initialize / _finalize). Each
// global is registered with its destroyer as it is made; stopping destroys in the reverse order. A
// step that throws part-way undoes what the steps before it made, leaves the package stopped and
// raises EHalvexError naming the package and the step.
//
//   THalvexPackageLifecycle &life = ...;   // one per package, a function-local static
//   life.Start([](THalvexPackageLifecycle &p) {
//       p.Create("HalvexGlobals", HalvexGlobals);
//       SetSomeHook(x);
//       p.Add("some hook", [] { SetSomeHook(nullptr); });
//   });
//   life.Stop();
//
// Start and Stop belong to the main thread.

#include "HalvexCoreExport.h"

#include <QString>

#include <functional>
#include <utility>
#include <vector>

class HALVEX_CORE_EXPORT THalvexPackageLifecycle
{
public:
    using TBuild = std::function<void(THalvexPackageLifecycle &)>;

    explicit THalvexPackageLifecycle(QString PackageName);
    ~THalvexPackageLifecycle();
    THalvexPackageLifecycle(const THalvexPackageLifecycle &) = delete;
    THalvexPackageLifecycle &operator=(const THalvexPackageLifecycle &) = delete;

    // Runs Build unless the package is already started.
    void Start(const TBuild &Build);
    // Runs every destroyer, last made first; a destroyer that throws is logged and the rest still run.
    void Stop();
    bool Started() const { return m_started; }

    // Registers the undo of something just made; Name appears in errors and logs.
    void Add(const QString &Name, std::function<void()> Undo);

    // Global = new T(args...), deleted and reset to null on stop. A global that is already set was made
    // by someone else: it is kept and left to its owner. One that no longer holds what was made here was
    // freed by its user (the main window frees the plugins at exit): stop leaves it alone.
    template <class T, class... Args> T *Create(const QString &Name, T *&Global, Args &&...args)
    {
        if (Global)
            return Global;
        m_step = Name;
        T *made = new T(std::forward<Args>(args)...);
        Global = made;
        // A global its user already freed (and cleared or replaced) is no longer the package's to free.
        Add(Name, [&Global, made] {
            if (Global != made)
                return;
            Global = nullptr;
            delete made;
        });
        return made;
    }

    // The step being run (for a step that is not a Create, Build may name it before it runs).
    void Step(const QString &Name) { m_step = Name; }

private:
    void undoAll();

    QString m_package;
    QString m_step;
    std::vector<std::pair<QString, std::function<void()>>> m_undo;
    bool m_started = false;
};
