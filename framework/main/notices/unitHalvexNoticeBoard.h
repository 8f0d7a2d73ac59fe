#pragma once

#include "framework/main/HalvexMainExport.h"

#include <QColor>
#include <QDateTime>
#include <QIcon>
#include <QPointer>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <QLabel>
class QWidget;
class THalvexNotice;

// Run when a notice's link is clicked.
using TNoticeAction = std::function<void(THalvexNotice *Sender)>;

// A named notice: a link label on the main window's notice board, and a message that a module may
// store in the local table systemMessage.
class HALVEX_MAIN_EXPORT THalvexNotice
{
public:
    THalvexNotice() = default;
    ~THalvexNotice();
    THalvexNotice(const THalvexNotice &) = delete;
    THalvexNotice &operator=(const THalvexNotice &) = delete;

    QString Name; // the key on the board
    QString Caption;
    QString Hint;
    QIcon Icon;
    TNoticeAction Action;
    QColor Color;
    QString Sender;
    QString Receiver;
    QDateTime ReceiveTime;
    QString Title;
    QString id;
    QString url;

    // The link label, made on first display and freed with the notice.
    QLabel *Control() const { return FControl; }
    void SetControl(QLabel *Label);

    // Stores the notice as an unread row of systemMessage (every value bound).
    void saveToDB() const;

private:
    QPointer<QLabel> FControl;
};

class HALVEX_MAIN_EXPORT IHalvexNoticeBoard
{
public:
    virtual ~IHalvexNoticeBoard();
    // Takes the notice; one of the same name is removed and freed first.
    virtual void AddNotice(const QString &Name, std::shared_ptr<THalvexNotice> Notice) = 0;
    virtual void RemoveNotice(const QString &Name) = 0;
    virtual void ClearNoticeBoard() = 0;
};

// The notices of a container: link labels laid out left to right inside a rectangle.
class HALVEX_MAIN_EXPORT THalvexNoticeBoard : public IHalvexNoticeBoard
{
public:
    THalvexNoticeBoard(QWidget *Container, const QRect &Rect);
    ~THalvexNoticeBoard() override;

    void AddNotice(const QString &Name, std::shared_ptr<THalvexNotice> Notice) override;
    void RemoveNotice(const QString &Name) override;
    void ClearNoticeBoard() override;
    // Makes the notice's label in the container (nothing without a container).
    void RenderNotice(THalvexNotice &Notice);
    // Places every label from the rectangle's top left, 4 pixels apart, wrapping at its right edge.
    void RenderNotices();
    void RemoveNotices() {}

    int Count() const { return int(FNotices.size()); }
    THalvexNotice *Notice(const QString &Name) const;
    THalvexNotice *Notices(int Index) const { return FNotices[size_t(Index)].second.get(); }

private:
    QPointer<QWidget> FContainer;
    QRect FRect;
    std::vector<std::pair<QString, std::shared_ptr<THalvexNotice>>> FNotices;
};

// The unit's board (none is made here; a module may set one). Cleared by the package's shut-down.
extern HALVEX_MAIN_EXPORT std::shared_ptr<IHalvexNoticeBoard> HalvexNoticeBoard;
