#pragma once

#include "framework/main/HalvexMainExport.h"

#include <QFrame>
#include <QPointer>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <vector>

class QImageList;
class QVBoxLayout;
class THalvexNavBar;

// A layout for Widget that asks for no layout pass of its own: it activates when the widget shows or
// is resized, as every layout does. A widget made while no events run (a whole catalogue's bars) has
// its polish request waiting, and each layout request posted to such a widget searches every event
// waiting in the thread, so making thousands of them that way costs the square of their number.
template <class Layout> Layout *QuietLayout(QWidget *Widget)
{
    auto *layout = new Layout;
    layout->invalidate(); // spends the request a new layout would post when it is set
    Widget->setLayout(layout);
    return layout;
}

// One item of a navigation group: a button with icon and caption whose Tag is the ArrayIndex of
// its module.
class HALVEX_MAIN_EXPORT THalvexNavBarItem : public QToolButton
{
    Q_OBJECT
public:
    explicit THalvexNavBarItem(QWidget *parent = nullptr);
    int Tag = -1;

protected:
    // A right press, also on a disabled item, goes to the bar (RightButtonDown) instead of the button.
    bool event(QEvent *event) override;

private:
    friend class THalvexNavBarGroup;
    THalvexNavBar *FBar = nullptr;
};

// A collapsible group of a navigation bar: a caption button and the items below it. Several
// groups of one bar may be open at once.
class HALVEX_MAIN_EXPORT THalvexNavBarGroup : public QFrame
{
    Q_OBJECT
public:
    THalvexNavBarGroup(const QString &Caption, THalvexNavBar *Bar);

    int Tag = -1;
    bool UseSmallImages = true;
    THalvexNavBarItem *AddItem(const QString &Caption, const QIcon &Icon, int Tag, const QString &Hint);
    const std::vector<QPointer<THalvexNavBarItem>> &Items() const { return FItems; }
    bool Expanded() const;
    void SetExpanded(bool Value);
    void SetCaptionVisible(bool Value);
    QToolButton *CaptionButton() const { return FCaption; }
    QWidget *ItemsArea() const { return FItemsArea; }

signals:
    void Expanding(THalvexNavBarGroup *Group);

private:
    QToolButton *FCaption = nullptr;
    QWidget *FItemsArea = nullptr;
    QVBoxLayout *FItemsLayout = nullptr;
    std::vector<QPointer<THalvexNavBarItem>> FItems;
    THalvexNavBar *FBar = nullptr;
};

// The navigation bar of a category page: groups of module items, large icons (a navigation
// pane) or small ones (an explorer bar). It can accept dropped files; what they mean is the
// window's business (DroppedFiles).
class HALVEX_MAIN_EXPORT THalvexNavBar : public QScrollArea
{
    Q_OBJECT
public:
    explicit THalvexNavBar(QWidget *parent = nullptr);

    bool LargeImages = false;
    int IconSize() const { return LargeImages ? 32 : 16; }
    THalvexNavBarGroup *AddGroup(const QString &Caption);
    const std::vector<QPointer<THalvexNavBarGroup>> &Groups() const { return FGroups; }
    THalvexNavBarGroup *ActiveGroup() const { return FActiveGroup; }
    void SetActiveGroup(THalvexNavBarGroup *Group);
    // The group under a point of the viewport (items area first, then caption), else null.
    THalvexNavBarGroup *GroupAt(const QPoint &Pos) const;
    // The item under a point of the viewport, else null.
    THalvexNavBarItem *ItemAt(const QPoint &Pos) const;
    void SetAcceptDroppedFiles(bool Value)
    {
        setAcceptDrops(Value);
        viewport()->setAcceptDrops(Value);
    }

signals:
    void DroppedFiles(THalvexNavBarGroup *Group, const QStringList &Files);
    void RightButtonDown(const QPoint &Pos);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class THalvexNavBarItem;
    // A right press on Widget at Pos (its own coordinates) as the bar's signal.
    void rightPress(QWidget *Widget, const QPoint &Pos);

    QWidget *FContent = nullptr;
    QVBoxLayout *FLayout = nullptr;
    std::vector<QPointer<THalvexNavBarGroup>> FGroups;
    QPointer<THalvexNavBarGroup> FActiveGroup;
};

// The tab bar of the category pages. A tab added to a bar lays out every tab the bar holds, so adding
// a catalogue's pages one by one costs the square of their number; while pages are added in a batch
// the bar measures no tab, and the batch's end measures them all once.
class HALVEX_MAIN_EXPORT THalvexCategoryTabBar : public QTabBar
{
    Q_OBJECT
public:
    explicit THalvexCategoryTabBar(QWidget *parent = nullptr) : QTabBar(parent) {}
    void SetBatch(bool Value);

protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override;

private:
    bool FBatch = false;
};

// The main window's category pages. Only the current page has updates on: a page change turns updates
// off and on again over the whole page stack, which walks every widget of every page (a catalogue's
// worth), unless the pages not shown are off already; then it walks the two pages that change.
class HALVEX_MAIN_EXPORT THalvexCategoryPages : public QTabWidget
{
    Q_OBJECT
public:
    explicit THalvexCategoryPages(QWidget *parent = nullptr);

    // Pages added while a batch lives have their tabs measured once, when it ends.
    class TBatch
    {
    public:
        explicit TBatch(QTabWidget *Pages);
        ~TBatch();
        TBatch(const TBatch &) = delete;
        TBatch &operator=(const TBatch &) = delete;

    private:
        THalvexCategoryTabBar *FBar = nullptr;
    };

signals:
    // A page comes to show, whatever made it current (after the tab widget's currentChanged).
    void PageShown(QWidget *Page);

protected:
    void tabInserted(int index) override;

private:
    void ShowCurrent();

    THalvexCategoryTabBar *FBar = nullptr;
    QPointer<QWidget> FShown;
};
