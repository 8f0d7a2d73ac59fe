#pragma once

#include "framework/main/HalvexMainExport.h"

#include <QIcon>
#include <QString>
#include <memory>

// The icon and tip a pending tray notification flashes with. The one tray icon stays the main
// window's; this only holds what it shows.
class HALVEX_MAIN_EXPORT TFlashTrayIcon
{
public:
    QIcon FIcon;
    QString FTips;

    static void CopyFrom(QIcon &Dest, const QIcon &Source) { Dest = Source; }
    // The icon of a picture file; nullptr when the file is missing or holds no picture.
    static std::unique_ptr<QIcon> LoadIconFromFile(const QString &FileName);
};

// The picture shown between two flashes: a fully transparent icon of tray size. A null icon would
// make the tray drop the icon (and its place in the notification area) at every tick.
HALVEX_MAIN_EXPORT const QIcon &TransparentTrayIcon();
