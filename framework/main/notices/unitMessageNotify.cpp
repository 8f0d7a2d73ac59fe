/*
 * Keeps the list of pending tray notifications and merges repeated messages from one originator
 * into a single entry. Entries are looked up by a notify id drawn from a running counter.
 * MsgIDMapMSgNotifyID ties an originator's message id to its notify id, so a later message from
 * the same originator lands on the existing entry. Every add or update goes through AddMsgNotify,
 * which reports the entry to OnMsgNotifyChange. RemoveMessageNotify deletes the entry and its map
 * entries together.
 */
#include "framework/main/notices/unitMessageNotify.h"

#include "framework/core/unit/system/unitGbk.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/main/sounds/unitHalvexIMAlter.h"

#include <QApplication>
#include <QFileInfo>

// Null until start-up creates the list, so callers test it before use.
TMessageNotifys *MessageNotifys = nullptr;

namespace {

// 28 head bytes plus the four bytes of "...." make exactly the 32-byte limit.
constexpr int kTipBytes = 32;
constexpr int kTipHeadBytes = 28;

// The icon is chosen in this order: the caller's icon, then images/flashtrayicon/flash.ico under
// the root path, then a copy of the application window icon. Without HalvexGlobals the root is
// empty and the path is relative.
QIcon notifyIcon(std::unique_ptr<QIcon> Given)
{
    if (Given)
        return *Given;
    const QString root = HalvexGlobals ? HalvexGlobals->RootPath : QString();
    if (auto file = TFlashTrayIcon::LoadIconFromFile(root + QStringLiteral("images/flashtrayicon/flash.ico")))
        return *file;
    QIcon copy;
    TFlashTrayIcon::CopyFrom(copy, QApplication::windowIcon());
    return copy;
}

} // namespace

// Each Chinese character takes two bytes in GBK. For example, 16 characters are 32 bytes and pass
// unchanged. 20 characters are 40 bytes, so they are cut to 14 characters (28 bytes) followed by
// "....".
QString NotifyTipText(const QString &Content)
{
    if (GbkEncode(Content).size() <= kTipBytes)
        return Content;
    return GbkCut(Content, kTipHeadBytes) + QStringLiteral("....");
}

TMessageNotifys::TMessageNotifys() = default;
TMessageNotifys::~TMessageNotifys() = default;

TMessageNotify *TMessageNotifys::Items(int Index) const
{
    // Any index out of range, including -1 from IndexOf, yields null rather than failing.
    return Index >= 0 && Index < Count() ? FItems[size_t(Index)].get() : nullptr;
}

int TMessageNotifys::IndexOf(const QString &NotifyID) const
{
    // This is a linear search, and the first entry with the id wins.
    for (int i = 0; i < Count(); ++i)
        if (FItems[size_t(i)]->MsgNotifyID == NotifyID)
            return i;
    return -1;
}

TMessageNotify *TMessageNotifys::Find(const QString &NotifyID) const
{
    return Items(IndexOf(NotifyID));
}

// The counter is post-incremented, so ids run "0", "1", "2" and so on. FreeAndClearAll does not
// reset it, so ids are not reused after a clear.
QString TMessageNotifys::GenerateMsgNotifyID()
{
    return QString::number(MessageNotifyID++);
}

int TMessageNotifys::AddMessageNotify(const QString &Content, std::unique_ptr<QIcon> Icon,
                                      TMsgExtInfo ExtInfo, TMessageNotifyType Type,
                                      TMsgNotifyCallBack CallBack)
{
    // Each call draws a fresh id and passes no message id, so these notifications never merge with
    // an earlier one.
    return AddMsgNotify(QString(), GenerateMsgNotifyID(), std::move(ExtInfo), Type, std::move(CallBack),
                        std::move(Icon), Content);
}

int TMessageNotifys::AddMessageNotify(const QString &MsgID, const QString &Content, TMsgExtInfo ExtInfo,
                                      TMessageNotifyType Type, TMsgNotifyCallBack CallBack,
                                      std::unique_ptr<QIcon> Icon)
{
    // An empty message id falls back to the anonymous form, which always makes a new entry.
    if (MsgID.isEmpty())
        return AddMessageNotify(Content, std::move(Icon), std::move(ExtInfo), Type, std::move(CallBack));
    // Repeated messages from one originator reuse the mapped id, so AddMsgNotify updates that
    // entry instead of adding one.
    QString id = GetAMsgNotifyIDByMsgID(MsgID);
    if (id.isEmpty()) {
        id = GenerateMsgNotifyID();
        MsgIDMapMSgNotifyID.insert(MsgID, id);
    }
    return AddMsgNotify(MsgID, id, std::move(ExtInfo), Type, std::move(CallBack), std::move(Icon), Content);
}

int TMessageNotifys::AddMessageNotify(const TMessageNotify &Notify)
{
    // The icon is copied into a new owner because the source notification keeps its own. The
    // source's notify id and count are not carried over.
    std::unique_ptr<QIcon> icon;
    if (Notify.FlashTrayIcon)
        icon = std::make_unique<QIcon>(Notify.FlashTrayIcon->FIcon);
    return AddMessageNotify(Notify.MsgID, Notify.MsgNotifyContent, Notify.ExtInfo, Notify.MessageNotifyType,
                            Notify.CallBack, std::move(icon));
}

int TMessageNotifys::AddMsgNotify(const QString &MsgID, const QString &ID, TMsgExtInfo ExtInfo,
                                  TMessageNotifyType Type, TMsgNotifyCallBack CallBack,
                                  std::unique_ptr<QIcon> Icon, const QString &Content)
{
    // An existing entry keeps its first type and icon. Its count goes up, and its content, tip and
    // callback are replaced. The icon passed in is used only when an entry is created.
    int index = IndexOf(ID);
    TMessageNotify *notify = nullptr;
    if (index >= 0) {
        notify = FItems[size_t(index)].get();
        ++notify->Count;
        notify->MsgNotifyContent = Content;
        notify->FlashTrayIcon->FTips = NotifyTipText(Content);
        notify->CallBack = std::move(CallBack);
        // Instant-message entries always collect ext-info objects in the list; other kinds keep
        // only the latest one.
        if (TMessageNotify::IsIMKind(notify->MessageNotifyType))
            notify->HasExtInfoList = true;
        if (notify->HasExtInfoList)
            notify->ExtInfoList.push_back(std::move(ExtInfo));
        else
            notify->ExtInfo = std::move(ExtInfo);
    } else {
        auto made = std::make_unique<TMessageNotify>();
        made->MsgID = MsgID;
        made->MsgNotifyID = ID;
        made->MessageNotifyType = Type;
        // A general instant-message entry starts at 0, so its count reaches 1 only with the second
        // message. Every other kind starts at 1.
        made->Count = Type == mntGeneralIM ? 0 : 1;
        if (TMessageNotify::IsIMKind(Type)) {
            made->HasExtInfoList = true;
            made->ExtInfoList.push_back(std::move(ExtInfo));
        } else {
            made->ExtInfo = std::move(ExtInfo);
        }
        made->MsgNotifyContent = Content;
        made->CallBack = std::move(CallBack);
        made->FlashTrayIcon = std::make_unique<TFlashTrayIcon>();
        made->FlashTrayIcon->FTips = NotifyTipText(Content);
        made->FlashTrayIcon->FIcon = notifyIcon(std::move(Icon));
        notify = made.get();
        FItems.push_back(std::move(made));
        // The new entry is appended last, which is why the tray treats index Count()-1 as the
        // newest.
        index = Count() - 1;
    }
    // Listeners are told with AClear false for both a new entry and an updated one.
    if (OnMsgNotifyChange)
        OnMsgNotifyChange(notify, false);
    // The alert sound is requested only for notifications without a message id, that is those from
    // the anonymous form.
    if (MsgID.isEmpty() && HalvexIMAlter)
        HalvexIMAlter->GetSoundAlter(kSoundEntries[0].Msg_Sound_Active_Param,
                                     kSoundEntries[0].Msg_Sound_Path_Param);
    return index;
}

int TMessageNotifys::RemoveMessageNotify(const QString &NotifyID)
{
    const int index = IndexOf(NotifyID);
    if (index < 0)
        return -1;
    // Taken out first, so that a callback reached while it is freed finds the list consistent.
    std::unique_ptr<TMessageNotify> gone = std::move(FItems[size_t(index)]);
    FItems.erase(FItems.begin() + index);
    // Every message id that maps to the removed notify id is dropped. erase returns the following
    // iterator, so no entry is skipped.
    for (auto it = MsgIDMapMSgNotifyID.begin(); it != MsgIDMapMSgNotifyID.end();)
        it = it.value() == NotifyID ? MsgIDMapMSgNotifyID.erase(it) : std::next(it);
    return index;
}

QString TMessageNotifys::GetAMsgNotifyIDByIndex(int Index) const
{
    TMessageNotify *notify = Items(Index);
    return notify ? notify->MsgNotifyID : QString();
}

QString TMessageNotifys::GetAMsgNotifyIDByMsgID(const QString &MsgID) const
{
    // An unmapped message id gives an empty string, which AddMessageNotify reads as "make a new
    // id".
    return MsgIDMapMSgNotifyID.value(MsgID);
}

bool TMessageNotifys::IsExistIMNotify(const QString &Jid) const
{
    // This checks only whether the map has an entry keyed by this id, not whether the list still
    // holds the notification.
    return MsgIDMapMSgNotifyID.contains(Jid);
}

void TMessageNotifys::FreeAndClearAll()
{
    // The unique pointers free every notification. OnMsgNotifyChange is not told, and the id
    // counter keeps its value.
    FItems.clear();
    MsgIDMapMSgNotifyID.clear();
}
