/*
 * Builds and runs the main window's status bar of five labels. The constructor prepares a
 * one-second timer that StartUpdateWatch starts. Create builds the bar once, and only then do the
 * panels exist. SetSupportInfos fills panels 0, 2 and 3 from the configuration and reads the
 * panels without checking, so it needs Create to have run first. UpdateTick shows or hides the
 * update picture on panel 3, and the event filter turns clicks on panels 0 and 3 into a style
 * choice or the support web site.
 */
#include "framework/main/window/formMainStatus.h"

#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/app/unitLauncher.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/main/formMainShared.h"
#include "framework/main/window/formMainSide.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <algorithm>

using halvex::mainform::globalValue;

namespace {
// These are the stretch factors addWidget gives panels 0 to 4, so they are shares of the bar, not
// pixels: 300 of 1060 gives panel 0 about 28% of the width.
constexpr std::array<int, 5> kStatusWidths{300, 200, 160, 300, 100};
} // namespace

// Parented to the window, so this object and its timer go when the window goes.
THalvexMainFormStatus::THalvexMainFormStatus(IHalvexMainFormSide &Side, QBoxLayout &WindowLayout)
    : QObject(&Side.Window()), F(Side.Window()), FSide(Side), FWindowLayout(WindowLayout),
      FTimerUpdate(new QTimer(this))
{
    FTimerUpdate->setObjectName(QStringLiteral("TimerUpdate"));
    FTimerUpdate->setInterval(1000);
    // The timer is only connected here; StartUpdateWatch starts it.
    connect(FTimerUpdate, &QTimer::timeout, this, [this] { UpdateTick(); });
}

void THalvexMainFormStatus::StartUpdateWatch()
{
    FTimerUpdate->start();
}

void THalvexMainFormStatus::UpdateTick()
{
    // Before Create the panels are null, and a hidden window has nothing to redraw.
    if (!F.isVisible() || !FBar)
        return;
    const bool running = FSide.UpdateRunning();
    FPanels[3]->setProperty("UpdateRunning", running);
    // An indent of 18 moves panel 3's text past the 16-pixel picture at its top left; -1 gives the
    // style's default indent back.
    FPanels[3]->setIndent(running ? 18 : -1);
    FImgUpdate->setVisible(running);
}

void THalvexMainFormStatus::Create()
{
    if (FBar)
        return;
    FBar = new QStatusBar(&F);
    FBar->setObjectName(QStringLiteral("dxStatusBar"));
    for (size_t i = 0; i < FPanels.size(); ++i) {
        auto *panel = new QLabel(FBar);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        // The widths share the bar; a text longer than its share is cut, the window not widened.
        panel->setMinimumWidth(1);
        // Lets eventFilter see the mouse releases on every panel.
        panel->installEventFilter(this);
        FBar->addWidget(panel, kStatusWidths[i]);
        FPanels[i] = panel;
    }
    // Panel 3 is drawn as a link because clicking it opens the support web site.
    FPanels[3]->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
    // Panel 3's picture while an update runs.
    FImgUpdate = new QLabel(FPanels[3]);
    FImgUpdate->setObjectName(QStringLiteral("imgUpdate"));
    FImgUpdate->setPixmap(F.style()->standardIcon(QStyle::SP_BrowserReload).pixmap(16, 16));
    FImgUpdate->setGeometry(0, 0, 16, 16);
    FImgUpdate->hide();
    FWindowLayout.addWidget(FBar);
}

void THalvexMainFormStatus::SetSupportInfos()
{
    FSupportName = globalValue(ConfigKeyName("SYSTEM.SUPPORTNAME"));
    FHyperlinks = globalValue(ConfigKeyName("SYSTEM.SUPPORTWEB"));
    FPhone = globalValue(ConfigKeyName("SYSTEM.SUPPORTPHONE"));
    // The text "nil" counts as unset, the same as an empty value.
    const auto given = [](const QString &value) { return !value.isEmpty() && value != QLatin1String("nil"); };
    // Without a name, panel 0 keeps its current text, while panels 2 and 3 are cleared.
    if (given(FSupportName))
        FPanels[0]->setText(FSupportName);
    FPanels[2]->setText(given(FPhone) ? QStringLiteral("服务热线：") + FPhone : QString());
    FPanels[3]->setText(given(FHyperlinks) ? QStringLiteral("服务网站：") + FHyperlinks : QString());
}

bool THalvexMainFormStatus::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return QObject::eventFilter(watched, event);
    for (size_t panel = 0; panel < FPanels.size(); ++panel)
        if (watched == FPanels[panel]) {
            HalvexGuard(&F, [&] {
                // If panel 0's text is the simple style's name, false is emitted, and otherwise
                // true, so a click always asks for the other style.
                if (panel == 0)
                    emit StyleChosen(FPanels[0]->text() != QStringLiteral("简约模式"));
                else if (panel == 3 && FHyperlinks != QLatin1String("nil") && !FHyperlinks.isEmpty())
                    LaunchUrl(WebAddressOf(FHyperlinks)); // a bare host name is taken as http
            });
            // Every panel's release is consumed, including those of panels 1, 2 and 4, which do
            // nothing.
            return true;
        }
    return QObject::eventFilter(watched, event);
}
