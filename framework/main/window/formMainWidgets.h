#pragma once

#include <QRect>

class QAction;
class QBoxLayout;
class QLabel;
class QMenu;
class QSplitter;
class QStackedWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QWidget;

// The main window's own widgets and actions (object names as the window's design names them). The
// builder makes them; the window holds them privately and lends subclasses the few they work on.
struct THalvexMainFormWidgets
{
    QWidget *pnlLeft = nullptr;
    QWidget *pnlLogo = nullptr;
    // The logo area's sheets: sheetTool in the simple style, tabLogo in the narrow full style.
    QStackedWidget *pageTool = nullptr;
    QWidget *sheetTool = nullptr, *tabLogo = nullptr;
    QToolButton *btnMenu = nullptr, *btnMenu2 = nullptr;
    // The company of the logged-in user.
    QLabel *lblTaxCaption = nullptr;
    QLabel *imgLogo = nullptr;
    // Shown while the window is a tool bar at the left or right screen edge.
    QLabel *ImgRestore = nullptr;
    QLabel *ImgRRestore = nullptr;
    // Where the logo image stood before the tool-bar layout moved it.
    QRect LogoRect;
    QLabel *imgTopBaseBmp = nullptr;
    QToolButton *btnNickName = nullptr;
    QToolButton *btnHome = nullptr;
    QWidget *pnlMessageAlter = nullptr;
    QWidget *pnlBottomBar = nullptr;
    QToolBar *barBtTool = nullptr; // made by the first catalogue fill (BottomToolBar)
    QSplitter *cxsplMain = nullptr;
    QWidget *pnlCenter = nullptr;
    QWidget *pnlMain = nullptr;
    QWidget *pnlClient = nullptr;
    QMenu *pmState = nullptr;
    QTimer *TimerAfterShowMainForm = nullptr;
    QAction *actSystemExit = nullptr, *actLogout = nullptr, *actHelpAbout = nullptr,
            *actSystemSetting = nullptr, *actNetworkSetting = nullptr, *actHelpFile = nullptr,
            *actSystemOpen = nullptr, *actHome = nullptr, *actLogImg = nullptr, *actUserManage = nullptr,
            *actChangeSkin = nullptr, *actMessageManager = nullptr, *actStyle = nullptr,
            *actChangeUserState = nullptr, *actCategoryManager = nullptr, *actAddContact = nullptr;
    // The layouts the builder made: the window's column, the left column and the bottom bar.
    QBoxLayout *FormLayout = nullptr, *LeftLayout = nullptr, *BottomBarLayout = nullptr;
};
