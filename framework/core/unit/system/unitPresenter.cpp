/*
 * Keeps the current message presenter in an atomic pointer, where null stands for the built-in
 * plain presenter. The plain presenter itself is a modal QMessageBox. PresentMessage packs its
 * arguments into a request for whatever presenter is current. The helper maps translate between
 * the system's button and result codes and Qt's.
 */
#include "framework/core/unit/system/unitPresenter.h"

#include <QMessageBox>
#include <atomic>

namespace {

THalvexPlainMessagePresenter g_plainPresenter;
std::atomic<IHalvexMessagePresenter *> g_presenter{nullptr};

// Any code outside the listed sets, mbsOK included, gives a lone OK button.
QMessageBox::StandardButtons standardButtons(int buttons)
{
    switch (buttons) {
    case mbsOKCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case mbsAbortRetryIgnore:
        return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    case mbsYesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case mbsYesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case mbsRetryCancel:
        return QMessageBox::Retry | QMessageBox::Cancel;
    default:
        return QMessageBox::Ok;
    }
}

// exec() returns the clicked standard button; anything not listed maps to mrNone.
int modalResult(int standardButton)
{
    switch (standardButton) {
    case QMessageBox::Ok:
        return mrOk;
    case QMessageBox::Cancel:
        return mrCancel;
    case QMessageBox::Abort:
        return mrAbort;
    case QMessageBox::Retry:
        return mrRetry;
    case QMessageBox::Ignore:
        return mrIgnore;
    case QMessageBox::Yes:
        return mrYes;
    case QMessageBox::No:
        return mrNo;
    default:
        return mrNone;
    }
}

QMessageBox::Icon iconOf(TMessageKind kind)
{
    switch (kind) {
    case TMessageKind::Error:
        return QMessageBox::Critical;
    case TMessageKind::Warning:
        return QMessageBox::Warning;
    case TMessageKind::Question:
        return QMessageBox::Question;
    case TMessageKind::Info:
        break;
    }
    return QMessageBox::Information;
}

} // namespace

IHalvexMessagePresenter::~IHalvexMessagePresenter() = default;

int THalvexPlainMessagePresenter::Present(const TMessageRequest &request)
{
    QMessageBox box(iconOf(request.Kind), request.Caption, request.Text, standardButtons(request.Buttons),
                    request.Owner);
    // Keeps the box above other windows, so it cannot end up hidden behind them while it blocks.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    return modalResult(box.exec());
}

IHalvexMessagePresenter &MessagePresenter()
{
    IHalvexMessagePresenter *current = g_presenter.load();
    return current ? *current : g_plainPresenter;
}

// A null previous value is reported as the plain presenter, so passing the result back restores
// the earlier state either way.
IHalvexMessagePresenter *SetMessagePresenter(IHalvexMessagePresenter *presenter)
{
    IHalvexMessagePresenter *previous = g_presenter.exchange(presenter);
    return previous ? previous : &g_plainPresenter;
}

int PresentMessage(TMessageKind kind, const QString &caption, const QString &text, int buttons,
                   QWidget *owner)
{
    return MessagePresenter().Present({kind, caption, text, buttons, owner});
}
