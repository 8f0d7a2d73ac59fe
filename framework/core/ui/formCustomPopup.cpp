/*
 * Builds the skinned borderless pop-up. One-pixel frame strips lie two on each side, one above and
 * two below a column of top bar, client area and bottom bar. In the top bar and the client area a
 * skin picture shares a grid cell with the controls, so the pictures that the skin walk loads lie
 * beneath them. Close and Cancel both call Close, which ends a modal window with mrCancel; OK is
 * left unconnected for descendants. The form filters the mouse events of the top picture and the
 * caption to drag the window.
 */
#include "framework/core/ui/formCustomPopup.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {
THalvexClassRegistrar<THalvexCustomPopupForm> g_registerPopupForm("THalvexCustomPopupForm");
// Kept in the 0x00BBGGRR form that SetVclBackground reads.
constexpr quint32 kFrameColour = 6634776;

// A vertical strip gets a fixed width of 1 and stretches in height; a horizontal strip gets a
// fixed height of 1 and stretches in width.
QWidget *framePanel(QWidget *parent, const char *name, bool vertical)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(QLatin1String(name));
    SetVclBackground(panel, kFrameColour);
    if (vertical)
        panel->setFixedWidth(1);
    else
        panel->setFixedHeight(1);
    return panel;
}
} // namespace

THalvexCustomPopupForm::THalvexCustomPopupForm(QWidget *AOwner) : THalvexCustomForm(AOwner)
{
    // Frameless, so there is no system title bar; the drag handling in eventFilter takes its
    // place.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    resize(577, 476);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(framePanel(this, "pnlLeft", true));
    outer->addWidget(framePanel(this, "pnlLeft2", true));
    auto *body = new QVBoxLayout;
    body->setSpacing(0);
    outer->addLayout(body, 1);
    outer->addWidget(framePanel(this, "pnlRight2", true));
    outer->addWidget(framePanel(this, "pnlRight", true));

    body->addWidget(framePanel(this, "Panel1", false));
    pnlTop = new QWidget(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    pnlTop->setFixedHeight(30);
    // The picture fills the bar; caption and close button lie over it.
    auto *top = new QGridLayout(pnlTop);
    top->setContentsMargins(0, 0, 0, 0);
    imgSkinSmallTop = new QLabel(pnlTop);
    imgSkinSmallTop->setObjectName(QStringLiteral("imgSkinSmallTop"));
    imgSkinSmallTop->setScaledContents(true);
    // The picture spans both grid columns, so the caption in column 0 and the close button in
    // column 1 overlap it. Both are created later, so they are drawn above it.
    top->addWidget(imgSkinSmallTop, 0, 0, 1, 2);
    labCap = new QLabel(pnlTop);
    labCap->setObjectName(QStringLiteral("labCap"));
    labCap->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    labCap->setContentsMargins(8, 0, 0, 0);
    top->addWidget(labCap, 0, 0);
    btnClose = new QPushButton(QStringLiteral("×"), pnlTop);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setFixedSize(24, 20);
    top->addWidget(btnClose, 0, 1, Qt::AlignRight | Qt::AlignVCenter);
    body->addWidget(pnlTop);

    auto *client = new QWidget(this);
    auto *clientGrid = new QGridLayout(client);
    clientGrid->setContentsMargins(0, 0, 0, 0);
    imgSkinBj = new QLabel(client);
    imgSkinBj->setObjectName(QStringLiteral("imgSkinBj"));
    imgSkinBj->setScaledContents(true);
    clientGrid->addWidget(imgSkinBj, 0, 0);
    pnlClient = new QWidget(client);
    pnlClient->setObjectName(QStringLiteral("pnlClient"));
    // Shares the background picture's cell; created after it, so the client panel lies on top.
    clientGrid->addWidget(pnlClient, 0, 0);
    body->addWidget(client, 1);

    pnlBottom = new QWidget(this);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    pnlBottom->setFixedHeight(36);
    auto *bottom = new QHBoxLayout(pnlBottom);
    bottom->addStretch(1);
    btnOK = new QPushButton(QStringLiteral("确定"), pnlBottom);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = new QPushButton(QStringLiteral("取消"), pnlBottom);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton *button : {btnOK, btnCancel}) {
        button->setFixedSize(73, 24);
        bottom->addWidget(button);
    }
    body->addWidget(pnlBottom);
    body->addWidget(framePanel(this, "pnlBtom", false));
    body->addWidget(framePanel(this, "Panel2", false));

    connect(btnClose, &QPushButton::clicked, this, [this] { Close(); });
    // Cancel closes like the close button; OK gets no handler here.
    connect(btnCancel, &QPushButton::clicked, this, [this] { Close(); });
    // Only the picture and the caption are filtered. The close button keeps its own clicks, so
    // pressing it does not start a drag.
    imgSkinSmallTop->installEventFilter(this);
    labCap->installEventFilter(this);
}

void THalvexCustomPopupForm::SetCaption(const QString &Text)
{
    labCap->setText(Text);
}

void THalvexCustomPopupForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter moves the focus and returns before the base handler, so Enter never presses a
        // default button on this form.
        focusNextChild();
        return;
    }
    THalvexCustomForm::keyPressEvent(event);
}

bool THalvexCustomPopupForm::eventFilter(QObject *watched, QEvent *event)
{
    // Events of any other watched object go straight to the base filter.
    if (watched != imgSkinSmallTop && watched != labCap)
        return THalvexCustomForm::eventFilter(watched, event);
    // Only the mouse cases below read it.
    const auto mouse = [event] { return static_cast<QMouseEvent *>(event); };
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // Only the left button drags; other buttons fall through to the base filter.
        if (mouse()->button() != Qt::LeftButton)
            break;
        // The window manager moves the window where it can; elsewhere the window follows the mouse.
        if (windowHandle() && windowHandle()->startSystemMove())
            return true;
        FDragging = true;
        // Fallback drag: the cursor's offset from the window's top-left. For example, a cursor at
        // (300,200) over a window at (250,180) gives (50,20), and each move places the window at
        // the cursor minus (50,20).
        FDragOffset = mouse()->globalPosition().toPoint() - frameGeometry().topLeft();
        // Consumed, so the label does not also handle the press.
        return true;
    case QEvent::MouseMove:
        if (FDragging) {
            move(mouse()->globalPosition().toPoint() - FDragOffset);
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        // Ends a manual drag; the release still reaches the base filter.
        FDragging = false;
        break;
    default:
        break;
    }
    return THalvexCustomForm::eventFilter(watched, event);
}
