/*
 * Builds a scrolling navigation bar of collapsible groups of tool-button items, and a tab widget
 * for the category pages. Right presses on items, groups, captions and item areas all funnel into
 * rightPress, which maps them to viewport coordinates and emits RightButtonDown. File drops are
 * matched to the group under the point and emitted as DroppedFiles. The category pages keep
 * updates on only for the shown page, switching them in ShowCurrent after each page change. TBatch
 * suspends tab measuring for its lifetime and measures all tabs once when it ends.
 */
#include "framework/main/widgets/HalvexNavBar.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QVBoxLayout>

THalvexNavBarItem::THalvexNavBarItem(QWidget *parent) : QToolButton(parent)
{
    setAutoRaise(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Items forward their own right presses: an event filter on each item (thousands in a large catalogue)
// is looked at by every event an item gets, the refresh's own among them.
bool THalvexNavBarItem::event(QEvent *event)
{
    // FBar is set only by AddItem, so an item made any other way handles right presses as a plain
    // button.
    if (FBar && event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::RightButton) {
            FBar->rightPress(this, mouse->position().toPoint());
            // Returning true keeps the button from reacting to the press at all; the position is
            // in the item's own coordinates.
            return true;
        }
    }
    return QToolButton::event(event);
}

THalvexNavBarGroup::THalvexNavBarGroup(const QString &Caption, THalvexNavBar *Bar) : QFrame(Bar), FBar(Bar)
{
    auto *layout = QuietLayout<QVBoxLayout>(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FCaption = new QToolButton(this);
    FCaption->setText(Caption);
    FCaption->setCheckable(true);
    FCaption->setChecked(true);
    FCaption->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    FCaption->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    FCaption->setObjectName(QStringLiteral("NavGroupCaption"));
    layout->addWidget(FCaption);
    FItemsArea = new QWidget(this);
    FItemsLayout = QuietLayout<QVBoxLayout>(FItemsArea);
    FItemsLayout->setContentsMargins(2, 2, 2, 2);
    FItemsLayout->setSpacing(1);
    layout->addWidget(FItemsArea);
    // Connected after setChecked(true), so construction emits no Expanding; collapsing hides the
    // area without a signal.
    connect(FCaption, &QToolButton::toggled, this, [this](bool on) {
        FItemsArea->setVisible(on);
        if (on)
            emit Expanding(this);
    });
}

THalvexNavBarItem *THalvexNavBarGroup::AddItem(const QString &Caption, const QIcon &Icon, int ItemTag,
                                               const QString &Hint)
{
    // UseSmallImages defaults to true, so large icons need both flags set before the item is
    // added; items already added keep their size.
    const bool large = FBar->LargeImages && !UseSmallImages;
    auto *item = new THalvexNavBarItem(FItemsArea);
    item->setText(Caption);
    item->setIcon(Icon);
    item->setToolTip(Hint);
    item->Tag = ItemTag;
    item->setIconSize(large ? QSize(32, 32) : QSize(16, 16));
    item->setToolButtonStyle(large ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonTextBesideIcon);
    item->FBar = FBar;
    FItemsLayout->addWidget(item);
    // QPointer entries turn null when an item is deleted instead of dangling.
    FItems.emplace_back(item);
    return item;
}

bool THalvexNavBarGroup::Expanded() const
{
    return FCaption->isChecked();
}

void THalvexNavBarGroup::SetExpanded(bool Value)
{
    // setChecked emits toggled only on a change, and its handler already sets visibility; the
    // check below covers a caption that already matched.
    FCaption->setChecked(Value);
    // An area not hidden is left alone: showing it again would lay it out now, and every item added
    // after that would ask for another pass.
    if (FItemsArea->isHidden() == Value)
        FItemsArea->setVisible(Value);
}

void THalvexNavBarGroup::SetCaptionVisible(bool Value)
{
    FCaption->setVisible(Value);
}

THalvexNavBar::THalvexNavBar(QWidget *parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    FContent = new QWidget(this);
    // After setWidget, whose show would activate it.
    setWidget(FContent);
    FLayout = QuietLayout<QVBoxLayout>(FContent);
    FLayout->setContentsMargins(0, 0, 0, 0);
    FLayout->setSpacing(1); // one pixel between groups
    // The trailing stretch keeps the groups packed at the top.
    FLayout->addStretch(1);
}

THalvexNavBarGroup *THalvexNavBar::AddGroup(const QString &Caption)
{
    auto *group = new THalvexNavBarGroup(Caption, this);
    // Moved from the bar into the scrolled content widget.
    group->setParent(FContent);
    // Inserting before the last layout entry keeps the stretch last.
    FLayout->insertWidget(FLayout->count() - 1, group);
    FGroups.emplace_back(group);
    // Filters on the group, its caption and its items area send right presses there to rightPress;
    // items use their own event override.
    group->installEventFilter(this);
    group->CaptionButton()->installEventFilter(this);
    group->ItemsArea()->installEventFilter(this);
    // The first group added becomes active.
    if (!FActiveGroup)
        FActiveGroup = group;
    return group;
}

void THalvexNavBar::SetActiveGroup(THalvexNavBarGroup *Group)
{
    // A null group clears the active one and leaves every group as it is.
    FActiveGroup = Group;
    if (Group) {
        Group->SetExpanded(true);
        ensureWidgetVisible(Group);
    }
}

THalvexNavBarGroup *THalvexNavBar::GroupAt(const QPoint &Pos) const
{
    // Group positions are in content coordinates, and caption and area geometries are relative to
    // their group, hence both translations.
    const QPoint inContent = FContent->mapFrom(viewport(), Pos);
    for (const auto &group : FGroups) {
        if (!group || !group->isVisible())
            continue;
        // A collapsed group matches on its caption only.
        if (group->ItemsArea()->isVisible() &&
            group->ItemsArea()->geometry().translated(group->pos()).contains(inContent))
            return group;
        if (group->CaptionButton()->geometry().translated(group->pos()).contains(inContent))
            return group;
    }
    return nullptr;
}

THalvexNavBarItem *THalvexNavBar::ItemAt(const QPoint &Pos) const
{
    QWidget *child = viewport()->childAt(Pos);
    // Walks up from the deepest child to find the enclosing item, stopping at the viewport.
    while (child && child != viewport()) {
        if (auto *item = qobject_cast<THalvexNavBarItem *>(child))
            return item;
        child = child->parentWidget();
    }
    return nullptr;
}

void THalvexNavBar::dragEnterEvent(QDragEnterEvent *event)
{
    // Both enter and move must accept, or the drop is never delivered; only drags carrying URLs
    // are taken.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void THalvexNavBar::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void THalvexNavBar::dropEvent(QDropEvent *event)
{
    THalvexNavBarGroup *group = GroupAt(event->position().toPoint());
    // A drop outside every group is not accepted.
    if (!group)
        return;
    QStringList files;
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    event->acceptProposedAction();
    // Non-local URLs are dropped, so the list can be empty and the signal still fires.
    emit DroppedFiles(group, files);
}

void THalvexNavBar::rightPress(QWidget *Widget, const QPoint &Pos)
{
    // Mapped through global coordinates into the viewport space that GroupAt and ItemAt take.
    emit RightButtonDown(viewport()->mapFromGlobal(Widget->mapToGlobal(Pos)));
}

bool THalvexNavBar::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::RightButton) {
            if (auto *widget = qobject_cast<QWidget *>(watched))
                rightPress(widget, mouse->position().toPoint());
            // The press is swallowed even when the watched object is not a widget.
            return true;
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

void THalvexCategoryTabBar::SetBatch(bool Value)
{
    if (FBatch == Value)
        return;
    FBatch = Value;
    // Ending a batch sends a synthetic font change, which makes the bar recompute every tab size
    // and its own.
    if (!Value) {
        // As a font change does: every tab measured again, the bar's own size asked again.
        QEvent measure(QEvent::FontChange);
        changeEvent(&measure);
    }
}

QSize THalvexCategoryTabBar::tabSizeHint(int index) const
{
    // During a batch an invalid size is returned instead of measuring the tab.
    return FBatch ? QSize() : QTabBar::tabSizeHint(index);
}

QSize THalvexCategoryTabBar::minimumTabSizeHint(int index) const
{
    return FBatch ? QSize() : QTabBar::minimumTabSizeHint(index);
}

THalvexCategoryPages::THalvexCategoryPages(QWidget *parent) : QTabWidget(parent)
{
    // Named and drawn as the tab widget's own bar is.
    FBar = new THalvexCategoryTabBar(this);
    FBar->setObjectName(QStringLiteral("qt_tabwidget_tabbar"));
    FBar->setDrawBase(false);
    setTabBar(FBar);
    // After the tab widget's own connection, which changes the page shown.
    connect(FBar, &QTabBar::currentChanged, this, [this] { ShowCurrent(); });
}

void THalvexCategoryPages::tabInserted(int index)
{
    QTabWidget::tabInserted(index);
    // Keeps only the current page with updates on; the first page inserted is current and stays
    // on.
    if (QWidget *page = widget(index); page && page != currentWidget())
        page->setUpdatesEnabled(false);
}

void THalvexCategoryPages::ShowCurrent()
{
    QWidget *current = currentWidget();
    // Repeated change signals for the same page do nothing.
    if (current == FShown)
        return;
    if (current)
        current->setUpdatesEnabled(true);
    // A previous page that was deleted is null, and one removed from the widget is left untouched.
    if (FShown && indexOf(FShown) >= 0)
        FShown->setUpdatesEnabled(false);
    FShown = current;
    if (current)
        emit PageShown(current);
}

THalvexCategoryPages::TBatch::TBatch(QTabWidget *Pages)
{
    // Given a plain QTabWidget, FBar stays null and the batch does nothing.
    if (auto *pages = qobject_cast<THalvexCategoryPages *>(Pages)) {
        FBar = pages->FBar;
        FBar->SetBatch(true);
    }
}

THalvexCategoryPages::TBatch::~TBatch()
{
    if (FBar)
        FBar->SetBatch(false);
}
