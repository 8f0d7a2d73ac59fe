/*
 * A frameless message box drawn with its own caption strip, border panels and image buttons, plus
 * the free FormShow* functions and the presenter that open it. The constructor builds the widgets,
 * and LayoutBox places them from the current size; it runs again on every resize. A show that the
 * program itself makes runs FormShow, which picks the result codes for the question mode, sizes
 * the box to the wrapped message through CalcBoxSize, and shows one of the four icons. The
 * buttons, the Return, Enter and Escape keys, and the close button set FCloseType before closing.
 * The caller reads FCloseType after ShowModal returns.
 */
#include "products/tresk/ui/formTreskShow.h"

#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/system/unitGbk.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "products/tresk/ui/treskImage.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QWindow>
#include <memory>

namespace {

constexpr int kTopHeight = 33;
constexpr int kIconColumn = 65;
constexpr int kRightMargin = 25;
constexpr int kButtonBar = 30;
// The widest text column CalcBoxSize tries; past it, the box takes its fixed wide form.
constexpr int kMaxMeasureWidth = 370;

// The design pictures of the buttons; a skin replaces them by name.
QPixmap buttonPicture(QSize size, const QColor &fill, const QColor &border)
{
    QPixmap picture(size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(border);
    painter.setBrush(fill);
    // The half-pixel inset puts the one-pixel border on pixel centres so that antialiasing draws
    // it sharp and fully inside the picture.
    painter.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 3, 3);
    return picture;
}

QPixmap closePicture(const QColor &fill)
{
    QPixmap picture(22, 20);
    picture.fill(fill);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 2));
    // Two diagonals of 10 by 10 draw the X inside the 22 by 20 picture.
    painter.drawLine(6, 5, 16, 15);
    painter.drawLine(16, 5, 6, 15);
    return picture;
}

void dressButton(ttreskImage *button, const QString &caption)
{
    const QSize size(70, 24);
    button->resize(size);
    // Each button gets one picture for each state (normal, hover, pressed, disabled), all at its
    // 70 by 24 size.
    button->SetNavPic(buttonPicture(size, QColor(236, 242, 250), VclColor(6634776)));
    button->SetOverPic(buttonPicture(size, QColor(250, 252, 255), VclColor(6634776)));
    button->SetDownPic(buttonPicture(size, QColor(205, 219, 238), VclColor(6634776)));
    button->SetDisabledPic(buttonPicture(size, QColor(230, 230, 230), QColor(160, 160, 160)));
    button->SetCaption(caption);
}

QLabel *iconLabel(QWidget *parent, const char *name, QStyle::StandardPixmap which)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setPixmap(parent->style()->standardIcon(which).pixmap(32, 32));
    label->setGeometry(16, 0, 32, 32);
    // All four icons start hidden; ShowIcon later shows only the one that IcoIndex selects.
    label->hide();
    return label;
}

QFrame *panel(QWidget *parent, const char *name, quint32 colour = 0xFFFFFFFF)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    // 0xFFFFFFFF means "no colour given": the frame keeps its default background.
    if (colour != 0xFFFFFFFF)
        SetVclBackground(frame, colour);
    return frame;
}

int showBox(QWidget *Owner, const QString &Msg, const QString &Caption, int icoIndex, bool onlyOK,
            int buttons)
{
    THalvexFormPtr<TtreskShowForm> box(NewHalvexForm<TtreskShowForm>(Owner));
    if (onlyOK)
        box->ShowOnlyOK();
    box->FQuestionMode = buttons;
    box->IcoIndex = icoIndex;
    box->labCap->setText(Caption.isEmpty() ? QGuiApplication::applicationDisplayName() : Caption);
    box->setMsgInfo(Msg);
    box->ShowModal();
    // An OK-only box reports mrOk however it was closed, even through the close button or Escape.
    return onlyOK ? int(mrOk) : box->FCloseType;
}

} // namespace

TtreskShowForm::TtreskShowForm(QWidget *AOwner) : THalvexCustomForm(AOwner)
{
    // Without the window manager's frame, the box supplies its own caption strip. eventFilter then
    // drags the window by Image2 and labCap.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("自定义提示框"));
    resize(292, 123);
    SetVclBackground(this, 15259078);
    SetDesignFont(this, QStringLiteral("宋体"), 9);

    const quint32 frameColour = 6634776;
    pnlTop = panel(this, "pnlTop", frameColour);
    Image2 = new QLabel(pnlTop);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setScaledContents(true);
    labCap = new QLabel(QStringLiteral("提示"), pnlTop);
    labCap->setObjectName(QStringLiteral("labCap"));
    QFont capFont = labCap->font();
    capFont.setBold(true);
    labCap->setFont(capFont);
    QPalette capPal = labCap->palette();
    capPal.setColor(QPalette::WindowText, Qt::white);
    labCap->setPalette(capPal);
    btnClose = new ttreskImage(pnlTop);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->resize(22, 20);
    btnClose->SetNavPic(closePicture(VclColor(frameColour)));
    btnClose->SetOverPic(closePicture(QColor(200, 60, 60)));
    btnClose->SetDownPic(closePicture(QColor(150, 40, 40)));

    pnlLeft = panel(this, "pnlLeft", frameColour);
    pnlRight = panel(this, "pnlRight", frameColour);
    pnlBtom = panel(this, "pnlBtom", frameColour);

    Panel1 = panel(this, "Panel1");
    Panel4 = panel(Panel1, "Panel4");
    imgImgMsgIco = iconLabel(Panel4, "imgImgMsgIco", QStyle::SP_MessageBoxInformation);
    img1 = iconLabel(Panel4, "img1", QStyle::SP_MessageBoxWarning);
    img2 = iconLabel(Panel4, "img2", QStyle::SP_MessageBoxCritical);
    img3 = iconLabel(Panel4, "img3", QStyle::SP_MessageBoxQuestion);
    Panel3 = panel(Panel1, "Panel3");
    labMsgContact = new QLabel(Panel3);
    labMsgContact->setObjectName(QStringLiteral("labMsgContact"));
    SetDesignFont(labMsgContact, QStringLiteral("微软雅黑"), 10);
    labMsgContact->setWordWrap(true);
    labMsgContact->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPalette msgPal = labMsgContact->palette();
    msgPal.setColor(QPalette::WindowText, Qt::black);
    labMsgContact->setPalette(msgPal);
    labStyle = new QLabel(this);
    labStyle->setObjectName(QStringLiteral("labStyle"));
    // labStyle stays hidden. It exists only so that FormShow can measure the message with
    // labMsgContact's font.
    labStyle->setFont(labMsgContact->font());
    labStyle->setWordWrap(true);
    labStyle->hide();
    Panel5 = panel(Panel1, "Panel5");
    Panel2 = panel(Panel1, "Panel2");
    btnOK = new ttreskImage(Panel2);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    dressButton(btnOK, QStringLiteral("确定"));
    btnCancel = new ttreskImage(Panel2);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    dressButton(btnCancel, QStringLiteral("取消"));

    connect(btnOK, &ttreskImage::clicked, this, [this] { HalvexGuard(this, [this] { btnOKClick(); }); });
    connect(btnCancel, &ttreskImage::clicked, this,
            [this] { HalvexGuard(this, [this] { btnCancelClick(); }); });
    connect(btnClose, &ttreskImage::clicked, this,
            [this] { HalvexGuard(this, [this] { btnCloseClick(); }); });
    Image2->installEventFilter(this);
    labCap->installEventFilter(this);
    // Places the children at the designed 292 by 123 size. Later sizes reach LayoutBox through
    // resizeEvent.
    LayoutBox();
}

void TtreskShowForm::setMsgInfo(const QString &Msg)
{
    labMsgContact->setText(Msg);
    FMsg = Msg;
}

void TtreskShowForm::ShowOnlyOK()
{
    // Set before LayoutBox runs so that OK moves into the spot Cancel leaves.
    FOnlyOK = true;
    btnCancel->hide();
    LayoutBox();
}

void TtreskShowForm::LayoutBox()
{
    const int w = width();
    const int h = height();
    pnlTop->setGeometry(0, 0, w, kTopHeight);
    Image2->setGeometry(0, 0, w, kTopHeight);
    labCap->setGeometry(10, 0, qMax(0, w - 50), kTopHeight);
    btnClose->move(w - btnClose->width() - 6, (kTopHeight - btnClose->height()) / 2);
    pnlLeft->setGeometry(0, kTopHeight, 1, h - kTopHeight);
    pnlRight->setGeometry(w - 1, kTopHeight, 1, h - kTopHeight);
    pnlBtom->setGeometry(0, h - 1, w, 1);
    const int bodyW = w - 2;
    // At 292 by 123 the body is 290 by 89. The text area is 89 - 30 = 59 tall, Panel3 is 290 - 65
    // - 25 = 200 wide, Cancel sits at x 210 and y 3, and OK sits at x 132, or at 210 in an OK-only
    // box.
    const int bodyH = h - kTopHeight - 1;
    Panel1->setGeometry(1, kTopHeight, bodyW, bodyH);
    const int textH = qMax(0, bodyH - kButtonBar);
    Panel4->setGeometry(0, 0, kIconColumn, textH);
    Panel5->setGeometry(bodyW - kRightMargin, 0, kRightMargin, textH);
    Panel3->setGeometry(kIconColumn, 0, qMax(0, bodyW - kIconColumn - kRightMargin), textH);
    labMsgContact->setGeometry(0, 0, Panel3->width(), textH);
    Panel2->setGeometry(0, textH, bodyW, kButtonBar);
    const int cancelX = bodyW - btnCancel->width() - 10;
    const int buttonY = kButtonBar - btnCancel->height() - 3;
    btnCancel->move(cancelX, buttonY);
    btnOK->move(FOnlyOK ? cancelX : cancelX - btnOK->width() - 8, buttonY);
}

QSize TtreskShowForm::CalcBoxSize(int W, const std::function<int(int width)> &wrappedHeight)
{
    for (int d = 0;; ++d) {
        const int width = W + 20 * d;
        // Widens the text column by 20 pixels per step until the wrapped text fits. Example: at
        // width 200 the limit is 290 / 2 - 63 = 82. A text 82 or less high there gives a box 295
        // wide and 295 / 2 + 8 = 155 high.
        if (wrappedHeight(width) <= (width + 90) / 2 - 63) {
            const int boxWidth = width + 95;
            return QSize(boxWidth, boxWidth / 2 + 8);
        }
        // The loop always ends, because width grows until it reaches kMaxMeasureWidth. Then the
        // box is 485 wide and 71 pixels taller than the text wrapped at 370, even when the last
        // width tried was larger.
        if (width >= kMaxMeasureWidth)
            return QSize(485, wrappedHeight(qMin(width, kMaxMeasureWidth)) + 71);
    }
}

void TtreskShowForm::SetResults()
{
    struct Row
    {
        int mode, close, first, second;
    };
    static const Row table[] = {
        {mbsOKCancel, mrCancel, mrOk, mrCancel},       {mbsAbortRetryIgnore, mrIgnore, mrYes, mrNo},
        {mbsYesNoCancel, mrCancel, mrYes, mrNo},       {mbsYesNo, mrNo, mrYes, mrNo},
        {mbsRetryCancel, mrCancel, mrRetry, mrCancel},
    };
    // A mode not found in the table leaves all three values at mrNone.
    FCloseType = FOK = FCancel = mrNone;
    for (const Row &row : table) {
        if (row.mode == FQuestionMode) {
            // Columns: the result when the box is closed without a button, the result of the first
            // button (OK), and the result of the second (Cancel). For mbsYesNo these are mrNo,
            // mrYes and mrNo.
            FCloseType = row.close;
            FOK = row.first;
            FCancel = row.second;
        }
    }
}

void TtreskShowForm::ShowIcon()
{
    QLabel *icons[] = {imgImgMsgIco, img1, img2, img3};
    for (int i = 0; i < 4; ++i)
        icons[i]->setVisible(i == IcoIndex);
}

void TtreskShowForm::FormShow()
{
    SetResults();
    const int W = labMsgContact->width();
    const QFontMetrics metrics(labStyle->font());
    const QString text = FMsg;
    // Measures the message's height when wrapped at the given width inside an effectively
    // unbounded rectangle; CalcBoxSize calls this for each candidate width.
    auto wrappedHeight = [&metrics, &text](int width) {
        return metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text).height();
    };
    QLabel *icons[] = {imgImgMsgIco, img1, img2, img3};
    for (QLabel *icon : icons)
        icon->move(icon->x(), labMsgContact->height() / 2);
    const QSize size = CalcBoxSize(W, wrappedHeight);
    labStyle->setText(text);
    labStyle->setFixedWidth(qMin(size.width() - 95, kMaxMeasureWidth));
    // The resize sends a resize event, and LayoutBox then lays the children out again at the new
    // size.
    resize(size);
    ShowIcon();
}

void TtreskShowForm::showEvent(QShowEvent *event)
{
    // Spontaneous shows come from the window system, for example when a minimized window is
    // restored. Only a show the program makes sizes the box again.
    if (!event->spontaneous())
        FormShow();
    THalvexCustomForm::showEvent(event);
}

void TtreskShowForm::resizeEvent(QResizeEvent *event)
{
    THalvexCustomForm::resizeEvent(event);
    LayoutBox();
}

void TtreskShowForm::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        HalvexGuard(this, [this] { btnOKClick(); });
        break;
    case Qt::Key_Escape:
        HalvexGuard(this, [this] { btnCancelClick(); });
        break;
    default:
        // Other keys go to the base class and are not accepted here. Return, Enter and Escape are
        // accepted once handled.
        THalvexCustomForm::keyPressEvent(event);
        return;
    }
    event->accept();
}

bool TtreskShowForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != Image2 && watched != labCap)
        return THalvexCustomForm::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        // The window manager moves the box where it can; elsewhere we follow the mouse.
        if (windowHandle() && windowHandle()->startSystemMove())
            return true;
        FDragging = true;
        // Stores where the pointer is relative to the window's top-left, so that each move keeps
        // that offset. For example, a press at global (500, 300) on a box at (400, 250) stores
        // (100, 50).
        FDragOffset = mouse->globalPosition().toPoint() - pos();
        return true;
    }
    case QEvent::MouseMove:
        if (FDragging) {
            move(static_cast<QMouseEvent *>(event)->globalPosition().toPoint() - FDragOffset);
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (FDragging) {
            FDragging = false;
            return true;
        }
        break;
    default:
        break;
    }
    return THalvexCustomForm::eventFilter(watched, event);
}

void TtreskShowForm::btnOKClick()
{
    FCloseType = FOK;
    Close();
}

void TtreskShowForm::btnCancelClick()
{
    FCloseType = FCancel;
    Close();
}

void TtreskShowForm::btnCloseClick()
{
    // Leaves FCloseType as SetResults set it, so the close column of the mode's row becomes the
    // result.
    Close();
}

int FormShowInfo(QWidget *Owner, const QString &Msg, const QString &Caption)
{
    return showBox(Owner, Msg, Caption, 0, true, mbsOK);
}

int FormShowError(QWidget *Owner, const QString &Msg, const QString &Caption)
{
    return showBox(Owner, Msg, Caption, 2, true, mbsOK);
}

int FormShowWarning(QWidget *Owner, const QString &Msg, const QString &Caption)
{
    return showBox(Owner, Msg, Caption, 1, true, mbsOK);
}

int FormShowQuestion(QWidget *Owner, const QString &Msg, int Buttons, const QString &Caption, bool Flag)
{
    Q_UNUSED(Flag);
    // Question boxes show icon 3 with the whole button set and keep the result of the button
    // pressed.
    return showBox(Owner, Msg, Caption, 3, false, Buttons);
}

int CalStrLen(const QString &S)
{
    // Returns the byte count of GbkEncode's output, not the number of QChars.
    return int(GbkEncode(S).size());
}

int TtreskShowPresenter::Present(const TMessageRequest &request)
{
    int icoIndex = 3;
    switch (request.Kind) {
    case TMessageKind::Info:
        icoIndex = 0;
        break;
    case TMessageKind::Warning:
        icoIndex = 1;
        break;
    case TMessageKind::Error:
        icoIndex = 2;
        break;
    case TMessageKind::Question:
        break;
    }
    // Information, warnings and errors have only OK unless the caller asks for a button set.
    const bool onlyOK = request.Kind != TMessageKind::Question && request.Buttons == mbsOK;
    return showBox(request.Owner, request.Text, request.Caption, icoIndex, onlyOK, request.Buttons);
}

TtreskShowPresenter &TreskShowPresenter()
{
    // A function-local static, created on the first call and returned as the same object every
    // time; FormShowQuestion relies on that address.
    static TtreskShowPresenter presenter;
    return presenter;
}
