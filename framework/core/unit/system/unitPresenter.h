#pragma once

#include "HalvexCoreExport.h"

#include <QString>

class QWidget;

// The one replaceable presenter behind every message box of the system. The message routines
// (ShowError, ShowWarning, ShowInfo, ShowQuestion and the plain boxes) build a request and hand
// it to the current presenter; the skinned box, the loader's plain box and the tests' scripted
// fake are presenters. Main thread only.

// What kind of box: decides the icon.
enum class TMessageKind
{
    Error,
    Warning,
    Info,
    Question
};

// Button sets in the codes of the system message box.
enum TMessageButtons : int
{
    mbsOK = 0,
    mbsOKCancel = 1,
    mbsAbortRetryIgnore = 2,
    mbsYesNoCancel = 3,
    mbsYesNo = 4,
    mbsRetryCancel = 5,
};

// Modal results, as the system's dialogs return them.
enum TModalResult : int
{
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
};

struct TMessageRequest
{
    TMessageKind Kind = TMessageKind::Info;
    QString Caption;
    QString Text;
    int Buttons = mbsOK;      // a TMessageButtons code
    QWidget *Owner = nullptr; // the box's owner window, or none
};

class HALVEX_CORE_EXPORT IHalvexMessagePresenter
{
public:
    virtual ~IHalvexMessagePresenter();
    // Shows the box modally and returns its modal result (a TModalResult value).
    virtual int Present(const TMessageRequest &request) = 0;
};

// A plain QMessageBox: icon by kind, the requested button set, owned by Owner.
class HALVEX_CORE_EXPORT THalvexPlainMessagePresenter : public IHalvexMessagePresenter
{
public:
    int Present(const TMessageRequest &request) override;
};

// The current presenter; the plain one until another is set.
HALVEX_CORE_EXPORT IHalvexMessagePresenter &MessagePresenter();

// Replaces the current presenter (not owned; the caller keeps it alive while it is set) and
// returns the previous one, so that a caller can put it back. Null restores the plain presenter.
HALVEX_CORE_EXPORT IHalvexMessagePresenter *SetMessagePresenter(IHalvexMessagePresenter *presenter);

// Shorthand: builds the request and hands it to the current presenter.
HALVEX_CORE_EXPORT int PresentMessage(TMessageKind kind, const QString &caption, const QString &text,
                                      int buttons = mbsOK, QWidget *owner = nullptr);
