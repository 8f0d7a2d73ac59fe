#pragma once

class IHalvexMainFormSide;
class THalvexMainFormNavigator;
class THalvexMainFormTray;
struct THalvexMainFormWidgets;

// Builds the main window's widgets and actions once, in sections, reaching the window only through its
// side port: the configured skin first (its style sheet set before any widget exists), the actions and
// what they do, the left column (logo area, narrow strip, category pages, bottom bar), the client area
// that holds the login window, the menus and the timer, the configured pictures and the caption.
class THalvexMainFormBuilder
{
public:
    THalvexMainFormBuilder(IHalvexMainFormSide &Side, THalvexMainFormNavigator &Navigator,
                           THalvexMainFormTray &Tray);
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
    THalvexMainFormNavigator &FNavigator;
    THalvexMainFormTray &FTray;
    THalvexMainFormWidgets &W;
};
