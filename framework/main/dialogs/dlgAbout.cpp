/*
 * Builds and runs the borderless about window. The constructor lays out a title bar, a body of
 * label pairs and a row of buttons, then wires the buttons to their handlers. Each showing refills
 * the labels from the system configuration and the operating system, so the text reflects that
 * moment rather than construction time. The update button starts a TManualUpdateThread and waits
 * modally behind the shared progress window. The pass result reaches OnUpdateCompleted only while
 * that wait is still open, and it sets the status line and presents a message. Escape and dragging
 * are handled here because the base's cancel button and caption are not used.
 */
#include "framework/main/dialogs/dlgAbout.h"

#include "framework/core/ui/formShowProgress.h"
#include "framework/core/ui/unitHalvexTray.h"
#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitPresenter.h"
#include "framework/core/unit/system/unitSystem.h"
#include "products/tresk/ui/treskImage.h"
#include "update/threadAutoUpdate.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <memory>
#include <utility>

// QPointer becomes null once the dialog is destroyed, so code holding this global can test it
// before use.
QPointer<THalvexAboutDialog> HalvexAboutDialog;

namespace {
// Registers the class under the name "THalvexAboutDialog" when this file's statics are
// initialised.
THalvexClassRegistrar<THalvexAboutDialog> g_registerHalvexAboutDialog("THalvexAboutDialog");

constexpr quint32 kFrameColour = 6634776; // red 24, green 61, blue 101
// AboutMemoryText uses integer division by this, so fractions are dropped: 3,221,225,472 bytes
// gives 3072.
constexpr qint64 kMegabyte = 1048576;

// Makes a QLabel owned by parent and gives it an object name, so each label carries the same name
// as the member that stores it.
QLabel *label(QWidget *parent, const char *name, const QString &text = QString())
{
    auto *result = new QLabel(text, parent);
    result->setObjectName(QString::fromLatin1(name));
    return result;
}
} // namespace

// Each figure is truncated to whole megabytes. For example, 1,610,612,736 available and
// 4,294,967,296 as the limit give "1536 MB / 4096 MB". Negative input is divided the same way,
// with no clamping.
QString AboutMemoryText(qint64 AvailPhys, qint64 CommitLimit)
{
    return QStringLiteral("%1 MB / %2 MB").arg(AvailPhys / kMegabyte).arg(CommitLimit / kMegabyte);
}

// Either global may be null; with neither set the text is ".0". With Version "3.2" and an
// installed update version of 15 it is "3.2.15".
QString AboutVersionText()
{
    return (HalvexGlobals ? HalvexGlobals->Version : QString()) + QLatin1Char('.') +
           QString::number(HalvexSystemConfig ? HalvexSystemConfig->CurrentUpadteVersion() : 0);
}

// Order matters. The three Build calls create the member widgets that the connections below use,
// so the connects must stay after them. The frame colour fills the dialog itself, and the
// one-pixel margin lets it show only around pnlClient.
THalvexAboutDialog::THalvexAboutDialog(QWidget *AOwner) : THalvexCustomInfoDialog(AOwner)
{
    setObjectName(QStringLiteral("HalvexAboutDialog"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("软件信息"));
    setFixedSize(410, 285);
    bvlDialog->hide();
    SetVclBackground(this, kFrameColour);
    layout()->setContentsMargins(1, 1, 1, 1); // the one-pixel frame

    auto *column = new QVBoxLayout(pnlClient);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // pnlClient paints its own background in the Base role of the dialog's palette; without this
    // the frame colour would show through the whole client area.
    pnlClient->setAutoFillBackground(true);
    pnlClient->setPalette(palette());
    pnlClient->setBackgroundRole(QPalette::Base);
    column->addWidget(BuildTitleBar());
    column->addWidget(BuildBody(), 1);
    column->addWidget(BuildButtons());

    connect(btnCheckUpdate, &ttreskImage::clicked, this,
            [this] { HalvexGuard(this, [this] { btnCheckUpdateClick(); }); });
    // The title-bar close button and the bottom close button both lead to the same cancel handler.
    for (ttreskImage *button : {btnClose, btnGb})
        connect(button, &ttreskImage::clicked, this,
                [this] { HalvexGuard(this, [this] { btnCancelClick(); }); });
}

// The title picture spans all three columns of row 0. The caption and the close button are placed
// in cells of that same row, so the picture shows behind both of them.
QWidget *THalvexAboutDialog::BuildTitleBar()
{
    pnlTop = new QWidget(pnlClient);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    pnlTop->setFixedHeight(33);
    imgSkinimg1 = label(pnlTop, "imgSkinimg1");
    imgSkinimg1->setScaledContents(true);
    // Lets a press on the picture reach eventFilter, which turns it into a window drag.
    imgSkinimg1->installEventFilter(this);
    auto *top = new QGridLayout(pnlTop);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(imgSkinimg1, 0, 0, 1, 3);
    lblCap = label(pnlTop, "lblCap", QStringLiteral("软件信息"));
    lblCap->setStyleSheet(QStringLiteral("color: white;"));
    QFont caption(QStringLiteral("宋体"));
    caption.setPixelSize(12);
    lblCap->setFont(caption);
    // Mouse events pass through the caption to the picture beneath it, so pressing on the caption
    // text also drags the window.
    lblCap->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Off the window's edge, as a caption stands.
    lblCap->setContentsMargins(8, 0, 0, 0);
    top->addWidget(lblCap, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    btnClose = new ttreskImage(pnlTop);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setFixedSize(24, 18);
    top->addWidget(btnClose, 0, 2, Qt::AlignRight | Qt::AlignTop);
    return pnlTop;
}

// The background picture spans rows 0 to 6 and all three columns, under every other widget of the
// body. Column 0 holds only the logo, column 1 the titles and column 2 the values. Row 6 is the
// stretch row, so the content stays at the top when the body grows.
QWidget *THalvexAboutDialog::BuildBody()
{
    auto *body = new QWidget(pnlClient);
    imgSkinBj = label(body, "imgSkinBj");
    imgSkinBj->setScaledContents(true);
    auto *grid = new QGridLayout(body);
    grid->addWidget(imgSkinBj, 0, 0, 7, 3);
    imgLogo = label(body, "imgLogo");
    imgLogo->setFixedSize(32, 32);
    lblTitle = label(body, "lblTitle", QStringLiteral("软件名称"));
    lblTitle->setFixedWidth(281);
    QFont title(QStringLiteral("Tahoma"));
    title.setPixelSize(17);
    title.setBold(true);
    lblTitle->setFont(title);
    lblPowerBy = label(body, "lblPowerBy");
    lblVersionTitle = label(body, "lblVersionTitle");
    lblVersion = label(body, "lblVersion");
    lblOSTitle = label(body, "lblOSTitle", QStringLiteral("操作系统："));
    lblOS = label(body, "lblOS");
    lblMemoryTitle = label(body, "lblMemoryTitle", QStringLiteral("物理内存："));
    lblMemory = label(body, "lblMemory");
    for (QLabel *value : {lblVersion, lblOS, lblMemory})
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The system line is longer than its column with many kernel releases: it wraps (after a blank or
    // a hyphen) instead of losing its beginning.
    lblOS->setWordWrap(true);
    lblUpdateInfo = label(body, "lblUpdateInfo");
    QFont bold = lblUpdateInfo->font();
    bold.setBold(true);
    lblUpdateInfo->setFont(bold);
    lblUpdateInfo->hide();
    grid->addWidget(imgLogo, 0, 0);
    grid->addWidget(lblTitle, 0, 1, 1, 2);
    grid->addWidget(lblPowerBy, 1, 1, 1, 2);
    const QList<QPair<QLabel *, QLabel *>> lines{
        {lblVersionTitle, lblVersion}, {lblOSTitle, lblOS}, {lblMemoryTitle, lblMemory}};
    for (int row = 0; row < lines.size(); ++row) {
        grid->addWidget(lines[row].first, row + 2, 1);
        grid->addWidget(lines[row].second, row + 2, 2);
    }
    grid->addWidget(lblUpdateInfo, 5, 1, 1, 2);
    grid->setRowStretch(6, 1);
    // The values take the width the titles leave, so a line wraps only when it must.
    grid->setColumnStretch(2, 1);
    return body;
}

QWidget *THalvexAboutDialog::BuildButtons()
{
    pnlBottom = new QWidget(pnlClient);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    pnlBottom->setFixedHeight(36);
    auto *bottom = new QHBoxLayout(pnlBottom);
    // The leading stretch pushes both buttons to the right edge of the panel.
    bottom->addStretch(1);
    const auto button = [this, bottom](const char *Name, const QString &Caption, int Width) {
        auto *result = new ttreskImage(pnlBottom);
        result->setObjectName(QString::fromLatin1(Name));
        result->setFixedSize(Width, 24);
        // The first SetCaption places the caption within the starting width so that GetPosX can be
        // read. A negative position widens the button by twice that amount: Width 50 with a
        // position of -6 gives 62.
        result->SetCaption(Caption);
        // The caption is placed by an estimate of its width; the button is never narrower.
        result->setFixedWidth(std::max(Width, Width - 2 * result->GetPosX()));
        // Set again so the caption is placed for the final width.
        result->SetCaption(Caption);
        bottom->addWidget(result);
        return result;
    };
    btnCheckUpdate = button("btnCheckUpdate", QStringLiteral("检查更新"), 73);
    btnGb = button("btnGb", QStringLiteral("关闭"), 50);
    return pnlBottom;
}

// Runs after the base's show handling on every showing. Hiding the update line again means a
// result from an earlier check is not shown when the window is reopened.
void THalvexAboutDialog::showEvent(QShowEvent *event)
{
    THalvexCustomInfoDialog::showEvent(event);
    lblTitle->setText(HalvexSystemConfig ? HalvexSystemConfig->UIAboutTitle() : QString());
    QString copyright = HalvexSystemConfig
                            ? HalvexSystemConfig->GetGlobalValue(ConfigKeyName("SYSTEM.COPYRIGHTINFO"))
                            : QString();
    if (copyright.isEmpty())
        copyright = QStringLiteral("版权所有 (C) Vossek。保留所有权利。");
    lblPowerBy->setText(copyright);
    lblVersionTitle->setText(QStringLiteral("Version"));
    lblVersion->setText(AboutVersionText());
    const auto version = OSGetOSVerinfo();
    // The OS name is followed by major.minor.build in brackets: 6, 5 and 0 give "(v6.5.0)".
    // Without version information the line ends in "(v)".
    lblOS->setText(QStringLiteral("%1(v%2)").arg(OSGetOSVerName(), version ? QStringLiteral("%1.%2.%3")
                                                                                 .arg(version->MajorVersion)
                                                                                 .arg(version->MinorVersion)
                                                                                 .arg(version->BuildNumber)
                                                                           : QString()));
    const auto memory = OSGetMemStat();
    // The second figure is the memory statistics' TotalPageFile, passed in as the commit limit.
    // With no statistics the line stays empty.
    lblMemory->setText(memory ? AboutMemoryText(memory->AvailPhys, memory->TotalPageFile) : QString());
    lblUpdateInfo->hide();
    // The application's icon (the skin's, else a built-in one) as the logo.
    imgLogo->setPixmap(SkinApplicationIcon().pixmap(imgLogo->size()));
}

void THalvexAboutDialog::keyPressEvent(QKeyEvent *event)
{
    // The base closes on Escape through its cancel button, which this window hides: its own close does.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Accepted so the key is not passed on to the parent widget.
        event->accept();
        HalvexGuard(this, [this] { btnCancelClick(); });
        return;
    }
    // Every other key, including Escape with a modifier, keeps the base's handling.
    THalvexCustomInfoDialog::keyPressEvent(event);
}

bool THalvexAboutDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The title picture drags the borderless window.
    if (watched == imgSkinimg1 && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && windowHandle()) {
        // The window system carries out the drag. Consuming the press keeps the label from also
        // handling it. Without a native window handle the press falls through to the base filter.
        windowHandle()->startSystemMove();
        return true;
    }
    return THalvexCustomInfoDialog::eventFilter(watched, event);
}

// The thread is started before the modal wait, so the pass can end while the window shows.
// ShowModalClosable returns when the result closes the window or the user does. Clearing waiting
// afterwards turns any later result into a no-op. The thread deletes itself once it finishes, so
// no pointer to it is kept here.
void THalvexAboutDialog::btnCheckUpdateClick()
{
    TShowProgressForm *progress = EnsureShowProgressForm();
    auto *thread = new TManualUpdateThread;
    QPointer<THalvexAboutDialog> self(this);
    // A wait the user closed has ended: its result, arriving with the end of the pass, tells nothing
    // (the status window shows that pass's end) and closes no later check's window.
    const auto waiting = std::make_shared<bool>(true);
    // std::exchange lets only the first delivery act, and only while the wait is open. The shared
    // bool stays alive through the lambda's copy of the pointer. If the dialog is gone by then,
    // the progress window is still finished so it does not stay waiting.
    thread->OnUpdateCompleted = [self, waiting](const THalvexUpdatePassResult &result) {
        if (!std::exchange(*waiting, false))
            return;
        if (self)
            HalvexGuard(self, [&] { self->OnUpdateCompleted(result); });
        else if (ShowProgressForm)
            ShowProgressForm->FinishProgress();
    };
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    progress->ShowModalClosable();
    *waiting = false;
}

// Result.Count is the number of packages saved, or -1 when the check itself failed. Failures lists
// packages that could not be saved. Either kind of failure clears the status line and shows one
// error message. Otherwise the line turns red with the downloaded version, or green when already
// up to date.
void THalvexAboutDialog::OnUpdateCompleted(const THalvexUpdatePassResult &Result)
{
    if (ShowProgressForm) {
        ShowProgressForm->FinishProgress();
        ShowProgressForm->hide();
    }
    const QString downloaded =
        QStringLiteral("系统已经自动下载%1个升级包，建议您立即重新启动软件以安装更新。").arg(Result.Count);
    // A failed check, or a package that failed its download or its check, is not told as a
    // result, nor leaves an earlier check's result up.
    if (Result.Count < 0 || !Result.Failures.isEmpty()) {
        lblUpdateInfo->hide();
        lblUpdateInfo->clear();
        lblUpdateInfo->setStyleSheet(QString());
        PresentMessage(
            TMessageKind::Error, QStringLiteral("系统更新"),
            Result.Failures.isEmpty()
                ? QStringLiteral("检查更新失败：无法从升级服务器取得更新信息，请检查网络设置后重试。")
                : (Result.Count > 0 ? downloaded + QLatin1Char('\n') : QString()) +
                      UpdatePassFailureText(Result),
            mbsOK, this);
        return;
    }
    // The version is read again here rather than taken from lblVersion.
    const QString version = AboutVersionText();
    if (Result.Count > 0) {
        lblUpdateInfo->setText(QStringLiteral("已下载最新版本(%1)").arg(version));
        lblUpdateInfo->setStyleSheet(QStringLiteral("color: red;"));
        lblUpdateInfo->show();
        PresentMessage(TMessageKind::Info, QStringLiteral("系统更新"), downloaded, mbsOK, this);
    } else {
        lblUpdateInfo->setText(QStringLiteral("目前是最新版本(%1)").arg(version));
        lblUpdateInfo->setStyleSheet(QStringLiteral("color: green;"));
        lblUpdateInfo->show();
        PresentMessage(TMessageKind::Info, QStringLiteral("系统更新"),
                       QStringLiteral("您正在使用的是最新版本的软件。"), mbsOK, this);
    }
}
