#include "packages/halvex_main/HalvexMainPackage.h"

#include "framework/core/unit/app/unitHalvexLifecycle.h"
#include "framework/core/unit/app/unitHalvexPackage.h"
#include "framework/core/unit/app/unitMessageEventHandler.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/main/accounts/unitHalvexOnlineAccount.h"
#include "framework/main/login/formLogin.h"
#include "framework/main/login/formMiniLogin.h"
#include "framework/main/notices/threadMessage.h"
#include "framework/main/notices/unitHalvexNoticeBoard.h"
#include "framework/main/notices/unitMessageNotify.h"
#include "framework/main/settings/dlgSysSetting.h"
#include "framework/main/sounds/unitHalvexIMAlter.h"
#include "framework/main/window/formMain.h"
#include "platform/qt/HalvexMessageNumbers.h"
#include "platform/qt/HalvexSound.h"

namespace {

const QString kSoundPackage = QStringLiteral("halvex_sound.bpl");

// Plays through the sound package, opened from bin/ on the first sound: Qt Multimedia and the
// libraries it brings stay unmapped until then. The package installs its player in place of this one.
class TSoundPackagePlayer : public IHalvexSoundPlayer
{
public:
    bool Play(const QString &FileName) override
    {
        if (!SoundFileReadable(FileName))
            return false;
        try {
            LoadPackage(kSoundPackage);
            if (&SoundPlayer() == this)
                throw EPackageError(QStringLiteral("The sound package %1 installed no player")
                                        .arg(PackageFilePath(kSoundPackage)));
        } catch (const std::exception &e) {
            LogCaughtException(QStringLiteral("sound package"), e);
            return false;
        }
        return SoundPlayer().Play(FileName);
    }
};

TSoundPackagePlayer SoundPackagePlayer;

THalvexPackageLifecycle &mainLifecycle()
{
    static THalvexPackageLifecycle life(QStringLiteral("halvex_main"));
    return life;
}

void buildMain(THalvexPackageLifecycle &p)
{
    // Made before the windows, which use them until they go.
    p.Create(QStringLiteral("HalvexIMAlter"), HalvexIMAlter);
    p.Create(QStringLiteral("MessageNotifys"), MessageNotifys);
    p.Create(QStringLiteral("HalvexOnlineAccountHelper"), HalvexOnlineAccountHelper);
    IHalvexSoundPlayer *previousPlayer = SetSoundPlayer(&SoundPackagePlayer);
    p.Add(QStringLiteral("sound player"), [previousPlayer] {
        if (&SoundPlayer() == &SoundPackagePlayer)
            SetSoundPlayer(previousPlayer);
    });
    p.Add(QStringLiteral("notice board"), [] { HalvexNoticeBoard.reset(); });
    p.Add(QStringLiteral("message thread"), [] { StopMessageThread(); });
    // The window classes register themselves when the library loads; the package's globals start empty,
    // and the windows go before the core's globals they use.
    HalvexLoginForm.clear();
    HalvexMainForm.clear();
    MiniLoginForm.clear();
    HalvexSysSettingDlg.clear();
    p.Add(QStringLiteral("main windows"), [] {
        delete HalvexSysSettingDlg.data();
        delete MiniLoginForm.data();
        delete HalvexLoginForm.data();
        delete HalvexMainForm.data();
    });
    // Other modules open the compact login window through the bus.
    p.Step(QStringLiteral("compact login event"));
    if (MessageEventHandler) {
        MessageEventHandler->RegisterMessageEvent(QStringLiteral("ShowMiniLoginForm"),
                                                  halvex::msg::WM_SHOWMINILOGINFORM,
                                                  [](halvex::msg::THalvexMessage &, bool &Handled) {
                                                      Handled = true;
                                                      TMiniLoginForm::OnShowMiniLoginForm();
                                                  });
        p.Add(QStringLiteral("compact login event"), [] {
            if (MessageEventHandler)
                MessageEventHandler->UnRegisterMessageEvent(QStringLiteral("ShowMiniLoginForm"));
        });
    }
}

} // namespace

extern "C" void halvex_main_initialize()
{
    mainLifecycle().Start(buildMain);
}

extern "C" void halvex_main_finalize()
{
    mainLifecycle().Stop();
}
