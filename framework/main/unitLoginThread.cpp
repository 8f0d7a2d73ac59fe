#include "framework/main/unitLoginThread.h"

#include "framework/core/unit/unitHalvexException.h"
#include "framework/core/xml/unitHalvexCommonXmlBean.h"

#include <memory>

TLoginThread::TLoginThread(TServerCall Call, QObject *parent) : QThread(parent), FCall(std::move(Call)) {}

TLoginThread::~TLoginThread()
{
    Terminate();
    wait();
}

void TLoginThread::run()
{
    auto result = std::make_shared<TLoginResult>();
    try {
        *result = FCall();
    } catch (const std::exception &e) {
        // A failing call still reaches the handler, with no reply.
        result->Reply.reset();
        GotExceptionNoDlg(nullptr, e);
    }
    // The thread object lives in the main thread, so this runs there; it is dropped when the
    // object is gone first.
    QMetaObject::invokeMethod(
        this, [this, result] { DoOnCompleted(*result); }, Qt::QueuedConnection);
}

void TLoginThread::DoOnCompleted(TLoginResult &Result)
{
    if (!FTerminated && OnCompleted)
        OnCompleted(std::move(Result));
    Result.Reply.reset();
}
