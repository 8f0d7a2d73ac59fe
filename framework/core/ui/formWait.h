#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/ui/formHalvexCustom.h"

#include <QList>
#include <QPointer>

class QLabel;
class THalvexBusyAnimation;

// The borderless "please wait" window that callers show around long work in the main thread.
class HALVEX_CORE_EXPORT TWaitForm : public THalvexCustomForm
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TWaitForm(QWidget *AOwner = nullptr);

    QLabel *LbText = nullptr;
    THalvexBusyAnimation *aniWait = nullptr;
};

// The single wait window, null when none is shown.
extern HALVEX_CORE_EXPORT TWaitForm *WaitForm;
// The windows the wait window disabled; HideFormWait enables every one of them again.
extern HALVEX_CORE_EXPORT QList<QPointer<QWidget>> WindowList;
// DisableOthers of the last ShowFormWait.
extern HALVEX_CORE_EXPORT bool FAutoEnable;

// Shows the wait window with Text (an empty text keeps the current one); with DisableOthers the
// other visible windows are disabled while it is up. Owner is not used: the window has none.
HALVEX_CORE_EXPORT void ShowFormWait(QWidget *Owner, const QString &Text, bool DisableOthers);
// Changes the text of the wait window when one is shown.
HALVEX_CORE_EXPORT void InitFormWait(const QString &Text);
// Frees the wait window and enables the windows it disabled; false when there was none. The
// busy cursor is reset either way.
HALVEX_CORE_EXPORT bool HideFormWait();
// Shows the wait window again after something hid it without freeing it.
HALVEX_CORE_EXPORT void RestoreFormWait();
