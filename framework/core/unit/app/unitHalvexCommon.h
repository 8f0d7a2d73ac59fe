#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/unit/system/unitPresenter.h"

#include <QString>

#include <functional>

class QAction;
class QWidget;

// The message routines of the system's windows. Each closes the wait window first (it does not
// come back) and hands the box to the current message presenter: the skinned boxes in the
// programs, a plain box in the loader, a scripted fake in tests. Parent, when given, owns the box.
HALVEX_CORE_EXPORT int ShowError(const QString &Msg, QWidget *Parent = nullptr);
HALVEX_CORE_EXPORT int ShowWarning(const QString &Msg, QWidget *Parent = nullptr);
HALVEX_CORE_EXPORT int ShowInfo(const QString &Msg, QWidget *Parent = nullptr);
// Buttons is a button set of the system message box (TMessageButtons); the result a modal result.
HALVEX_CORE_EXPORT int ShowQuestion(const QString &Msg, int Buttons, QWidget *Parent = nullptr);

// The wait window lives in the window layer, which installs its closer here when it loads (the form
// of SetMessagePresenter); returns the previous closer. Without one, nothing is closed.
using TWaitWindowCloser = std::function<void()>;
HALVEX_CORE_EXPORT TWaitWindowCloser SetWaitWindowCloser(TWaitWindowCloser Closer);

// Enables the paging actions of a paged list for page PageIndex of PageCount (decimal texts).
// Raises EHalvexError when a text it must compare as a number is not one.
HALVEX_CORE_EXPORT void SetPageBtnState(const QString &PageCount, const QString &PageIndex, QAction *First,
                                        QAction *Prior, QAction *Next, QAction *Last, QAction *Jump);
