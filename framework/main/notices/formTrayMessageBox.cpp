/*
 * Keeps a tool window with one nav bar line per pending notification, in step with MessageNotifys
 * through the OnMsgNotifyChange hook that the constructor installs and the destructor clears.
 * FLines pairs each notification id with its item in insertion order. Every added or removed line
 * grows or shrinks the window by kLineHeight while its bottom edge stays put. Opening a
 * notification, whether by a line click, the open-all link or message WM_ACTIVEMSGNOTIFY, hides
 * the box, runs the notification's callback, drops its line and the notification from the list,
 * then closes the box. Icons are shared per key through FIconIndexMap, which indexes ImgLst.
 */
#include "framework/main/notices/formTrayMessageBox.h"

#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/main/widgets/HalvexNavBar.h"
#include "platform/qt/HalvexMessageNumbers.h"
#include "platform/qt/HalvexMessages.h"

#include <QLabel>
#include <QVBoxLayout>

// QPointer, so it reads null once the form is destroyed.
QPointer<TTrayMessageBoxForm> TrayMessageBoxForm;

namespace {
THalvexClassRegistrar<TTrayMessageBoxForm> g_registerTrayMessageBox("TTrayMessageBoxForm");
constexpr int kBaseHeight = 48; // caption bar of the box and the "全部打开" line
} // namespace

TTrayMessageBoxForm::TTrayMessageBoxForm(QWidget *AOwner) : THalvexCustomForm(AOwner)
{
    setWindowTitle(QStringLiteral("消息盒子"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Starts at the base height with no lines; with three lines Grow has made it 48 + 3 * 22 = 114
    // pixels high.
    resize(200, kBaseHeight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    NavBar = new THalvexNavBar(this);
    NavBar->setObjectName(QStringLiteral("NavBar"));
    NavBarGroup = NavBar->AddGroup(QString());
    NavBarGroup->setObjectName(QStringLiteral("NavBarGroup"));
    NavBarGroup->SetCaptionVisible(false);
    // Stretch factor 1 gives the nav bar all the height the open-all label does not take.
    layout->addWidget(NavBar, 1);
    // Its rich text is laid out (and the first font of the run loaded) when the box first shows.
    lblOpenAll = new QLabel(this);
    lblOpenAll->setObjectName(QStringLiteral("lblOpenAll"));
    lblOpenAll->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(lblOpenAll);
    connect(lblOpenAll, &QLabel::linkActivated, this,
            [this] { HalvexGuard(this, [this] { OpenAll(true); }); });
    // The list has one handler slot: a later box would replace this hook, and the destructor
    // clears the slot whatever it holds.
    if (MessageNotifys)
        MessageNotifys->OnMsgNotifyChange = [this](TMessageNotify *Notify, bool AClear) {
            OnMsgNotifyChange(Notify, AClear);
        };
}

TTrayMessageBoxForm::~TTrayMessageBoxForm()
{
    if (MessageNotifys)
        MessageNotifys->OnMsgNotifyChange = nullptr;
}

QString TTrayMessageBoxForm::CaptionOf(const TMessageNotify &Notify)
{
    // IM kinds show their count, e.g. content "new message" with Count 3 gives "new message(3)".
    if (TMessageNotify::IsIMKind(Notify.MessageNotifyType))
        return Notify.MsgNotifyContent + u'(' + QString::number(Notify.Count) + u')';
    return Notify.MsgNotifyContent;
}

THalvexNavBarItem *TTrayMessageBoxForm::LineOf(const QString &NotifyID) const
{
    for (const TLine &line : FLines)
        if (line.NotifyID == NotifyID)
            return line.Item;
    return nullptr;
}

void TTrayMessageBoxForm::Grow(int Lines)
{
    // The window grows upwards: its bottom stays where it is.
    const QRect g = geometry();
    // A negative count shrinks it: y 500 and height 114 with Grow(-1) become y 522 and height 92.
    setGeometry(g.x(), g.y() - Lines * kLineHeight, g.width(), g.height() + Lines * kLineHeight);
}

void TTrayMessageBoxForm::AddLine(const TMessageNotify &Notify)
{
    const QString caption = CaptionOf(Notify);
    const int image = GetIconIndex(Notify);
    THalvexNavBarItem *item = NavBarGroup->AddItem(caption, ImgLst[size_t(image)], 0, caption);
    item->setFixedHeight(kLineHeight);
    const QString id = Notify.MsgNotifyID;
    // Captures the id, not the notification, so a click looks it up again and does nothing once it
    // has left the list.
    connect(item, &THalvexNavBarItem::clicked, this,
            [this, id] { HalvexGuard(this, [&] { AcitveMsgNotify(id); }); });
    FLines.push_back({id, item});
    Grow(1);
}

bool TTrayMessageBoxForm::RemoveLine(const QString &NotifyID)
{
    for (auto it = FLines.begin(); it != FLines.end(); ++it) {
        if (it->NotifyID != NotifyID)
            continue;
        // The item may already be gone; deleteLater, because the item can be the sender of the
        // click being handled.
        if (it->Item)
            it->Item->deleteLater();
        FLines.erase(it);
        Grow(-1);
        return true;
    }
    return false;
}

void TTrayMessageBoxForm::OnMsgNotifyChange(TMessageNotify *Notify, bool AClear)
{
    if (!Notify)
        return;
    const QString id = Notify->MsgNotifyID;
    // A clear drops both the line and the notification; otherwise an existing line gets the new
    // caption (e.g. a changed count) and an unknown id gets a new line.
    if (AClear) {
        RemoveLine(id);
        if (MessageNotifys)
            MessageNotifys->RemoveMessageNotify(id);
        return;
    }
    if (THalvexNavBarItem *item = LineOf(id)) {
        item->setText(CaptionOf(*Notify));
        item->setToolTip(CaptionOf(*Notify));
    } else {
        AddLine(*Notify);
    }
}

int TTrayMessageBoxForm::GetIconIndex(const TMessageNotify &Notify)
{
    // The key is MsgID when set, else the type number plus "FIXEDTYPE" (type 2 gives
    // "2FIXEDTYPE"); every notification with that key then reuses the first one's icon, a null
    // QIcon when it had no FlashTrayIcon.
    const QString key = Notify.MsgID.isEmpty()
                            ? QString::number(int(Notify.MessageNotifyType)) + QStringLiteral("FIXEDTYPE")
                            : Notify.MsgID;
    if (auto it = FIconIndexMap.constFind(key); it != FIconIndexMap.cend())
        return *it;
    ImgLst.push_back(Notify.FlashTrayIcon ? Notify.FlashTrayIcon->FIcon : QIcon());
    const int index = int(ImgLst.size()) - 1;
    FIconIndexMap.insert(key, index);
    return index;
}

void TTrayMessageBoxForm::AcitveMsgNotify(TMessageNotify *Notify)
{
    if (!Notify)
        return;
    hide();
    const QString id = Notify->MsgNotifyID;
    // The callback may change the list: the notification is found again by its id afterwards.
    if (Notify->CallBack) {
        Notify->MsgNotifyContainer = this;
        // The callback is copied so the function stays alive even if the call removes and frees
        // the notification.
        const TMsgNotifyCallBack callBack = Notify->CallBack;
        HalvexGuard(this, [&] { callBack(Notify); });
    }
    // Removal goes by id, so it does nothing when the callback already removed the line or the
    // notification.
    RemoveLine(id);
    if (MessageNotifys)
        MessageNotifys->RemoveMessageNotify(id);
    Close();
}

void TTrayMessageBoxForm::AcitveMsgNotify(const QString &NotifyID)
{
    // Nothing happens without a list or for an id the list does not hold.
    if (TMessageNotify *notify = MessageNotifys ? MessageNotifys->Find(NotifyID) : nullptr)
        AcitveMsgNotify(notify);
}

void TTrayMessageBoxForm::OpenAll(bool AActiveMsgNotify)
{
    hide();
    // Iterates a copy because callbacks and removals can change FLines while the loop runs.
    const std::vector<TLine> lines = FLines;
    for (const TLine &line : lines) {
        TMessageNotify *notify = MessageNotifys ? MessageNotifys->Find(line.NotifyID) : nullptr;
        // With false the notifications are dropped without running their callbacks.
        if (AActiveMsgNotify && notify && notify->CallBack) {
            notify->MsgNotifyContainer = this;
            const TMsgNotifyCallBack callBack = notify->CallBack;
            HalvexGuard(this, [&] { callBack(notify); });
        }
        if (MessageNotifys)
            MessageNotifys->RemoveMessageNotify(line.NotifyID);
    }
    // Lines left in FLines are then freed and the window shrinks by their number, e.g. three lines
    // make it 66 pixels shorter; lines removed meanwhile already shrank it.
    for (const TLine &line : FLines)
        if (line.Item)
            line.Item->deleteLater();
    Grow(-int(FLines.size()));
    FLines.clear();
    Close();
}

void TTrayMessageBoxForm::OnIMDisconnect(QObject *Sender)
{
    Q_UNUSED(Sender);
    // Only lines whose notification type is mntGeneralIM, mntGroupIM or mntOlServerApply go;
    // others stay. Ids are collected first because RemoveLine erases from FLines.
    Close();
    std::vector<QString> gone;
    for (const TLine &line : FLines) {
        TMessageNotify *notify = MessageNotifys ? MessageNotifys->Find(line.NotifyID) : nullptr;
        if (notify && (notify->MessageNotifyType == mntGeneralIM || notify->MessageNotifyType == mntGroupIM ||
                       notify->MessageNotifyType == mntOlServerApply))
            gone.push_back(line.NotifyID);
    }
    for (const QString &id : gone) {
        RemoveLine(id);
        MessageNotifys->RemoveMessageNotify(id);
    }
}

bool TTrayMessageBoxForm::event(QEvent *e)
{
    if (e->type() == QEvent::Show && lblOpenAll->text().isEmpty())
        lblOpenAll->setText(QStringLiteral("<a href=\"#\">全部打开</a>"));
    // The message is consumed here and never reaches the base class.
    if (halvex::msg::THalvexMessage *m = halvex::msg::AsHalvexMessage(e);
        m && m->Msg == halvex::msg::WM_ACTIVEMSGNOTIFY) {
        // The notification given as the message's object, else named by the message's text; the
        // list's own notification of that id is opened.
        const std::shared_ptr<TMessageNotify> given = m->ObjectAs<TMessageNotify>();
        // A given notification is used only for its id: the list's own entry is opened, and one
        // the list lacks is ignored.
        const QString id = given ? given->MsgNotifyID : m->Text;
        HalvexGuard(this, [&] { AcitveMsgNotify(id); });
        return true;
    }
    return THalvexCustomForm::event(e);
}
