#pragma once

#include "framework/main/settings/frameSettingPage.h"

class THalvexIMAlterFrame;

// The alert sounds: the sound frame, which loads and saves its own table.
class HALVEX_MAIN_EXPORT THalvexSettingSoundPage : public THalvexSettingPage
{
    Q_OBJECT
public:
    explicit THalvexSettingSoundPage(QWidget *Parent = nullptr);

    // Also a state toggled by a click, or a chosen file different from the shown one.
    void HookChanges() override;

private:
    THalvexIMAlterFrame *SoundFrame = nullptr;
};
