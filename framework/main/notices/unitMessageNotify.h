#pragma once

#include "framework/main/HalvexMainExport.h"
#include "framework/main/notices/unitTrayIconFlash.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

enum TMessageNotifyType
{
    mntDefault,
    mntGeneralIM,
    mntGroupIM,
    mntOlServerApply,
    mmtHalvexIMNotify
};

class TMessageNotify;
// Run when a notification is opened.
using TMsgNotifyCallBack = std::function<void(TMessageNotify *Notify)>;
// Whatever a module hands along with a notification (owned by the notification).
using TMsgExtInfo = std::shared_ptr<void>;

// One pending tray notification: instant messages of one contact, group messages, a service request
// or anything a module raises. The instant-message kinds collect one ext-info object per message.
class HALVEX_MAIN_EXPORT TMessageNotify
{
public:
    QString MsgNotifyID;
    int Count = 0;
    QString MsgNotifyContent;
    TMsgNotifyCallBack CallBack;
    TMessageNotifyType MessageNotifyType = mntGeneralIM;
    std::unique_ptr<TFlashTrayIcon> FlashTrayIcon;
    QPointer<QWidget> MsgNotifyContainer; // the window that opened it
    QString MsgID;                        // the originator's id (an instant message's contact)
    TMsgExtInfo ExtInfo;                  // other kinds: the one object
    std::vector<TMsgExtInfo> ExtInfoList; // the instant-message kinds: one per message
    bool HasExtInfoList = false;
    QString MsgType;

    static bool IsIMKind(TMessageNotifyType Type) { return Type == mntGeneralIM || Type == mntGroupIM; }
};

// The tip of a notification: the content when its GBK form has at most 32 bytes, else its head of at
// most 28 bytes (never cut inside a character) followed by "....".
HALVEX_MAIN_EXPORT QString NotifyTipText(const QString &Content);

// The pending tray notifications, newest last, keyed by notify id. Main thread only.
class HALVEX_MAIN_EXPORT TMessageNotifys
{
public:
    TMessageNotifys();
    ~TMessageNotifys();
    TMessageNotifys(const TMessageNotifys &) = delete;
    TMessageNotifys &operator=(const TMessageNotifys &) = delete;

    bool IsChatMsgBoxMode = false;
    // Message id -> notify id, and the counter new ids are taken from.
    QHash<QString, QString> MsgIDMapMSgNotifyID;
    int MessageNotifyID = 0;
    // Told of every added or changed notification (the tray message box); AClear is false.
    std::function<void(TMessageNotify *Notify, bool AClear)> OnMsgNotifyChange;

    int Count() const { return int(FItems.size()); }
    TMessageNotify *Items(int Index) const;
    TMessageNotify *Find(const QString &NotifyID) const;
    int IndexOf(const QString &NotifyID) const;

    int AddMessageNotify(const QString &Content, std::unique_ptr<QIcon> Icon, TMsgExtInfo ExtInfo,
                         TMessageNotifyType Type, TMsgNotifyCallBack CallBack);
    int AddMessageNotify(const QString &MsgID, const QString &Content, TMsgExtInfo ExtInfo,
                         TMessageNotifyType Type, TMsgNotifyCallBack CallBack, std::unique_ptr<QIcon> Icon);
    int AddMessageNotify(const TMessageNotify &Notify);
    int AddMsgNotify(const QString &MsgID, const QString &ID, TMsgExtInfo ExtInfo, TMessageNotifyType Type,
                     TMsgNotifyCallBack CallBack, std::unique_ptr<QIcon> Icon, const QString &Content);
    // Removes and frees the notification and its map entries; its former index, or -1.
    int RemoveMessageNotify(const QString &NotifyID);
    QString GenerateMsgNotifyID();
    QString GetAMsgNotifyIDByIndex(int Index) const;
    QString GetAMsgNotifyIDByMsgID(const QString &MsgID) const;
    bool IsExistIMNotify(const QString &Jid) const;
    void FreeAndClearAll();
    static void DefaultMsgNotifyCallBack(TMessageNotify *) {}

private:
    std::vector<std::unique_ptr<TMessageNotify>> FItems;
};

// Made and freed by the main-shell package's start-up.
extern HALVEX_MAIN_EXPORT TMessageNotifys *MessageNotifys;
