#pragma once
#include "HalvexCoreExport.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <functional>

class QWidget;

// A browser frame as a page column of a main window drives it: the main-shell package does not link
// the browser package, which is opened when the first browser is made.
class HALVEX_CORE_EXPORT IHalvexBrowserColumn
{
public:
    virtual ~IHalvexBrowserColumn();
    virtual QWidget *ColumnWidget() = 0;
    virtual void SetColumnEvents(std::function<void()> DocumentComplete,
                                 std::function<void(const QString &Title)> TitleChange) = 0;
    // Loads URL with its scroll bar, posting the parameters as a form when there are any.
    virtual void LoadColumn(const QString &URL, const QList<QPair<QString, QString>> &PostParameters) = 0;
    virtual void EvaluateScript(const QString &Expression,
                                std::function<void(const QVariant &Value)> Done) = 0;
};

// The core never links the web engine: the browser package fills this hook at its start-up, and the
// module window, dynamic modules and notifications reach the browser through it. Main thread only.
class HALVEX_CORE_EXPORT IHalvexBrowserHook
{
public:
    virtual ~IHalvexBrowserHook();
    // A new browser frame (a THalvexCustomFrame that shows web pages) owned by parent.
    virtual QWidget *CreateBrowserFrame(QWidget *parent) = 0;
    // THalvexBrowserForm::ShowURL: a browser window without owner that frees itself when closed; the
    // caption only when not empty, width and height only when > 0.
    virtual void ShowURL(const QString &url, bool modal, const QString &caption, int width, int height) = 0;
    // Shows an address in the one notification window (http, https, or a page the notification data
    // wrote); a browser package without that window ignores it.
    virtual void ShowNotificationContent(const QString &url);
    // A new browser frame owned by parent, as a page column; null from a package without columns.
    virtual IHalvexBrowserColumn *CreateBrowserColumn(QWidget *parent);
};

// The current hook, or null while no browser package has started.
HALVEX_CORE_EXPORT IHalvexBrowserHook *BrowserHook();
// Replaces the hook (not owned; the caller keeps it alive while it is set) and returns the previous
// one, so that a caller can put it back. Null removes it.
HALVEX_CORE_EXPORT IHalvexBrowserHook *SetBrowserHook(IHalvexBrowserHook *hook);
