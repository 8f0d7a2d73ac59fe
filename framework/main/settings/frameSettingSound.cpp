/*
 * Alert sound page: wraps the sound frame, which loads and saves its own table, and only adds the
 * page's note and the change reporting.
 */
#include "framework/main/settings/frameSettingSound.h"

#include "framework/main/sounds/frameHalvexIMAlter.h"

#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

THalvexSettingSoundPage::THalvexSettingSoundPage(QWidget *Parent)
    : THalvexSettingPage("TabSheetSound", Parent)
{
    auto *sound = new QVBoxLayout(this);
    SoundFrame = HalvexNamed(new THalvexIMAlterFrame(this), "SoundFrame");
    // The page carries the note itself.
    SoundFrame->lblNote->hide();
    sound->addWidget(SoundFrame);
    sound->addWidget(Note(QStringLiteral("说明：您可以设置不同类型的声音提示，点击可切换\"状态\"。"), this));
}

void THalvexSettingSoundPage::HookChanges()
{
    THalvexSettingPage::HookChanges();
    connect(SoundFrame->gridSoundTableView, &QTableWidget::cellChanged, this, [this](int, int Column) {
        // Only the state and file columns are edited by the user; changes to the name column or
        // the hidden loaded copies do not count.
        if (Column == THalvexIMAlterFrame::colState || Column == THalvexIMAlterFrame::colFile)
            emit Changed();
    });
}
