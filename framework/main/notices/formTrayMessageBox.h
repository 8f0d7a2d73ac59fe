#pragma once

#include "framework/core/ui/formHalvexCustom.h"
#include "framework/main/HalvexMainExport.h"
#include "framework/main/notices/unitMessageNotify.h"

#include <QHash>
#include <QIcon>
#include <QPointer>
#include <vector>

class QLabel;
class THalvexNavBar;
class THalvexNavBarGroup;
class THalvexNavBarItem;

// The tray message box "消息盒子": a small window at the bottom right of the screen with one line per
// pending notification (newest last); a click opens one, "全部打开" opens all. It follows the
// notification list (MessageNotifys) while it lives. Message 7364 opens the notification given as
// its object (a std::shared_ptr<TMessageNotify>), or else the one whose id is its text.
class HALVEX_MAIN_EXPORT TTrayMessageBoxForm : public THalvexCustomForm
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TTrayMessageBoxForm(QWidget *AOwner = nullptr);
    ~TTrayMessageBoxForm() override;

    static constexpr int kLineHeight = 22;

    void OnMsgNotifyChange(TMessageNotify *Notify, bool AClear);
    void AcitveMsgNotify(TMessageNotify *Notify);
    void AcitveMsgNotify(const QString &NotifyID);
    void OpenAll(bool AActiveMsgNotify);
    int GetIconIndex(const TMessageNotify &Notify);
    void OnIMDisconnect(QObject *Sender);

    int LineCount() const { return int(FLines.size()); }
    // The line of a notification (null when it has none).
    THalvexNavBarItem *LineOf(const QString &NotifyID) const;
    QString LineNotifyID(int Index) const { return FLines[size_t(Index)].NotifyID; }

    THalvexNavBar *NavBar = nullptr;
    THalvexNavBarGroup *NavBarGroup = nullptr;
    QLabel *lblOpenAll = nullptr;
    std::vector<QIcon> ImgLst;

protected:
    bool event(QEvent *event) override;

private:
    struct TLine
    {
        QString NotifyID;
        QPointer<THalvexNavBarItem> Item;
    };
    static QString CaptionOf(const TMessageNotify &Notify);
    void AddLine(const TMessageNotify &Notify);
    // Removes the line (the window shrinks by one line); false when there is none.
    bool RemoveLine(const QString &NotifyID);
    void Grow(int Lines);

    std::vector<TLine> FLines;
    QHash<QString, int> FIconIndexMap;
};

// The one instance, made by the main window.
extern HALVEX_MAIN_EXPORT QPointer<TTrayMessageBoxForm> TrayMessageBoxForm;
