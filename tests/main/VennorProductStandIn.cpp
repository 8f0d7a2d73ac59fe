// A stand-in for the outside product package halvex_Vennor, loaded by the Vennor host from its bin/:
// the product's data module and login window as registered classes, and InitFactory. What the host
// hands it is written to standard error, where the host test reads it.
#include "framework/core/dm/dmHalvex.h"
#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/app/unitHalvexComServer.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "platform/qt/HalvexMessages.h"

#include <QEvent>
#include <QWidget>

#include <cstdio>

#define HALVEX_VENNOR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Made after the core's data module, which it needs.
class TVennorDM : public QObject
{
public:
    TVennorDM()
    {
        if (!HalvexDM)
            throw EHalvexError(QStringLiteral("TVennorDM needs the core's data module"));
    }
};

class TVennorLoginForm : public QWidget
{
public:
    TVennorLoginForm()
    {
        std::fprintf(stderr, "login window for user %s\n", qPrintable(HalvexGlobals->CurrentUserName));
    }

protected:
    bool event(QEvent *event) override
    {
        if (const halvex::msg::THalvexMessage *message = halvex::msg::AsHalvexMessage(event)) {
            std::fprintf(stderr, "login window received %u\n", unsigned(message->Msg));
            return true;
        }
        return QWidget::event(event);
    }
};

} // namespace

HALVEX_VENNOR_EXPORT void halvex_Vennor_initialize()
{
    HalvexClasses().RegisterClass(QStringLiteral("TVennorDM"), [](QWidget *) { return new TVennorDM(); });
    HalvexClasses().RegisterClass(QStringLiteral("TVennorLoginForm"),
                                  [](QWidget *) { return new TVennorLoginForm(); });
}

HALVEX_VENNOR_EXPORT void halvex_Vennor_finalize()
{
    HalvexClasses().UnregisterClass(QStringLiteral("TVennorLoginForm"));
    HalvexClasses().UnregisterClass(QStringLiteral("TVennorDM"));
}

HALVEX_VENNOR_EXPORT void InitFactory()
{
    std::fprintf(stderr, "InitFactory called, ComServer %s\n", ComServer ? "set" : "not set");
}
