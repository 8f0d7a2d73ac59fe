/*
 * Service settings page: a warning note above a property grid of the configuration table, which
 * THalvexConfigGrid fills and saves. Grid edits report Changed in addition to the base class's
 * input hooks.
 */
#include "framework/main/settings/frameSettingService.h"

#include <QLabel>
#include <QVBoxLayout>

THalvexSettingServicePage::THalvexSettingServicePage(QWidget *Parent)
    : THalvexSettingPage("TabSheetService", Parent)
{
    auto *page = new QVBoxLayout(this);
    page->addWidget(
        Note(QStringLiteral("说明：请正确设置网络发票应用服务器地址，否则不能正常登录！"), this, true));
    vgPrefs = HalvexNamed(new THalvexPropertyGrid(this), "vgPrefs");
    vgPrefs->setColumnWidth(0, 191);
    page->addWidget(vgPrefs, 1);
    // Replaces the member built with a null grid, now that vgPrefs exists.
    FConfigGrid = THalvexConfigGrid(vgPrefs);
}

void THalvexSettingServicePage::HookChanges()
{
    THalvexSettingPage::HookChanges();
    connect(vgPrefs, &THalvexPropertyGrid::ValueChanged, this, [this] { emit Changed(); });
}
