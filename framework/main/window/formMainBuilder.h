#pragma once

#include <QString>
#include <functional>

class IHalvexMainFormSide;
class THalvexMainFormNavigator;
class THalvexMainFormTray;
struct THalvexMainFormWidgets;

// Builds the main window's widgets and actions once, in sections, reaching the window only through its
// side port: the configured skin first (its style sheet set before any widget exists), the actions and
// what they do, the left column (logo area, narrow strip, category pages, bottom bar), the client area
// that holds the login window, the menus and the timer, the configured pictures and the caption.
// It fills the widgets it is given; the steps only its actions take come as commands.
class THalvexMainFormBuilder
{
public:
    // The window's steps that only the builder's actions call.
    struct TCommands
    {
        std::function<void()> Logout;
        // The user's profile window.
        std::function<void()> UserManage;
        // The skin of that name (NONE or empty: none); false when the name was refused.
        std::function<bool(const QString &Name)> SelectSkinName;
    };
    THalvexMainFormBuilder(IHalvexMainFormSide &Side, THalvexMainFormWidgets &Widgets, TCommands Commands,
                           THalvexMainFormNavigator &Navigator, THalvexMainFormTray &Tray);
    void Build();

private:
    void CreateActions();
    void ConnectActions();
    void ConnectDialogActions();
    void CreateCenter();
    void CreateLogoArea();
    void CreateLogoStrip();
    void CreateBottomBar();
    void CreateClient();
    void CreateMenus();
    void ShowConfiguredPictures();

    IHalvexMainFormSide &FSide;
    TCommands FCommands;
    THalvexMainFormNavigator &FNavigator;
    THalvexMainFormTray &FTray;
    THalvexMainFormWidgets &W;
};
