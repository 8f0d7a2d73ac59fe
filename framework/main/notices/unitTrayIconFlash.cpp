/*
 * Loads notification icons from picture files and builds the transparent icon that alternates with
 * them.
 */
#include "framework/main/notices/unitTrayIconFlash.h"

#include <QFileInfo>
#include <QPixmap>

std::unique_ptr<QIcon> TFlashTrayIcon::LoadIconFromFile(const QString &FileName)
{
    if (!QFileInfo(FileName).isFile())
        return nullptr;
    QPixmap picture(FileName);
    if (picture.isNull())
        return nullptr;
    return std::make_unique<QIcon>(picture);
}

const QIcon &TransparentTrayIcon()
{
    // Built once, on the first call, and returned by reference on every later tick.
    static const QIcon icon = [] {
        QPixmap clear(16, 16);
        clear.fill(Qt::transparent);
        return QIcon(clear);
    }();
    return icon;
}
