/*
 * THalvexNotice owns its link label through a QPointer; the board keeps notices as shared_ptrs by
 * name in insertion order, and adding a name removes the old entry first. RenderNotice makes a
 * notice's label inside FContainer on first use, and RenderNotices places every label inside
 * FRect. A label's click reaches the notice's Action through a raw pointer, which destroying the
 * notice cuts by disconnecting the label before scheduling its deletion.
 */
#include "framework/main/notices/unitHalvexNoticeBoard.h"

#include "framework/core/dm/unitHalvexDBQuery.h"
#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/system/unitHalvexException.h"

#include <QLabel>
#include <QWidget>

std::shared_ptr<IHalvexNoticeBoard> HalvexNoticeBoard;

namespace {
constexpr int kNoticeGap = 4;
} // namespace

THalvexNotice::~THalvexNotice()
{
    // The label may still hold queued input: it is cut off from the notice at once.
    if (FControl) {
        // Drops the linkActivated connection, so a queued click cannot reach this notice through
        // the pointer its handler holds.
        FControl->disconnect();
        FControl->hide();
        FControl->deleteLater();
    }
}

void THalvexNotice::SetControl(QLabel *Label)
{
    // Setting a different label frees the old one; setting the same label keeps it.
    if (FControl && FControl != Label)
        FControl->deleteLater();
    FControl = Label;
}

void THalvexNotice::saveToDB() const
{
    // Seven values bound in column order; readMark false marks the row unread.
    THalvexDBQuery::ExecSQL(
        QStringLiteral(
            "INSERT INTO systemMessage(JID, messageID, \"FROM\", receiveTime, URL, readMark, Title) "
            "VALUES(?, ?, ?, ?, ?, ?, ?)"),
        {Receiver, id, Sender, ReceiveTime, url, false, Title},
        {ftString, ftString, ftString, ftDateTime, ftString, ftBoolean, ftString});
}

IHalvexNoticeBoard::~IHalvexNoticeBoard() = default;

THalvexNoticeBoard::THalvexNoticeBoard(QWidget *Container, const QRect &Rect)
    : FContainer(Container), FRect(Rect)
{
}

THalvexNoticeBoard::~THalvexNoticeBoard()
{
    // Dropping the board's shared_ptrs frees each notice no one else holds, and with it its label.
    ClearNoticeBoard();
    FContainer = nullptr;
}

THalvexNotice *THalvexNoticeBoard::Notice(const QString &Name) const
{
    for (const auto &[name, notice] : FNotices)
        if (name == Name)
            return notice.get();
    return nullptr;
}

void THalvexNoticeBoard::AddNotice(const QString &Name, std::shared_ptr<THalvexNotice> Notice)
{
    if (!Notice)
        return;
    // Removing first keeps names unique and puts the new notice last in the layout order.
    RemoveNotice(Name);
    FNotices.emplace_back(Name, std::move(Notice));
}

void THalvexNoticeBoard::RemoveNotice(const QString &Name)
{
    // Removes every entry of that name; an unknown name changes nothing.
    std::erase_if(FNotices, [&](const auto &entry) { return entry.first == Name; });
}

void THalvexNoticeBoard::ClearNoticeBoard()
{
    FNotices.clear();
}

void THalvexNoticeBoard::RenderNotice(THalvexNotice &Notice)
{
    if (!FContainer)
        return;
    QLabel *label = Notice.Control();
    if (!label) {
        label = new QLabel(Notice.Caption);
        label->setToolTip(Notice.Hint);
        label->setAttribute(Qt::WA_TranslucentBackground);
        label->setCursor(Qt::PointingHandCursor);
        label->setStyleSheet(
            QStringLiteral("color: blue; text-decoration: underline; background: transparent;"));
        // The label lives as long as the notice; its click reaches the notice only while both exist.
        THalvexNotice *notice = &Notice;
        // The label is the connection's context, so the connection ends when the label is deleted.
        QObject::connect(label, &QLabel::linkActivated, label, [notice](const QString &) {
            HalvexGuard(nullptr, [notice] {
                if (notice->Action)
                    notice->Action(notice);
            });
        });
        label->setTextFormat(Qt::RichText);
        // The caption is HTML-escaped so markup in it shows as text, e.g. "a<b" shows literally.
        label->setText(QStringLiteral("<a href=\"#\" style=\"color: blue;\">%1</a>")
                           .arg(Notice.Caption.toHtmlEscaped()));
        Notice.SetControl(label);
    }
    label->setParent(FContainer);
    label->adjustSize();
    label->show();
}

void THalvexNoticeBoard::RenderNotices()
{
    int x = FRect.left();
    int y = FRect.top();
    for (const auto &[name, notice] : FNotices) {
        RenderNotice(*notice);
        QLabel *label = notice->Control();
        // A notice without a label (no container) is skipped and takes no room.
        if (!label)
            continue;
        // Wraps only when the label is not first in its row, so one wider than the rectangle
        // stands alone at the left. With left 10, right 200 and labels 100 wide: the first goes at
        // x 10, the next would end at 214, so it wraps to x 10 one label height lower.
        if (x > FRect.left() && x + label->width() > FRect.right()) {
            x = FRect.left();
            y += label->height();
        }
        label->move(x, y);
        x += label->width() + kNoticeGap;
    }
}
