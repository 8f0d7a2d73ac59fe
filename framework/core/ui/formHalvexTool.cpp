/*
 * Registers the tool form by name and gives it a tool-window border with title and close button,
 * sized 436×320.
 */
#include "framework/core/ui/formHalvexTool.h"

namespace {
THalvexClassRegistrar<THalvexToolForm> g_registerToolForm("THalvexToolForm");
} // namespace

THalvexToolForm::THalvexToolForm(QWidget *AOwner) : THalvexCustomForm(AOwner)
{
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    resize(436, 320);
}
