/*
 * Shows the progress of an online-service exchange. SetStatus maps a status to a row of the static
 * table, appends that row's line, shows or hides the busy animation and enables Close through
 * CanClose. CloseQuery refuses closing while the current row is busy, unless WorkerEnded was
 * called after the last busy status.
 */
#include "framework/core/ui/formPerndConsole.h"

#include "framework/core/ui/HalvexBusyAnimation.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <array>

namespace {

// Registers the console so the class registry can make it by name.
THalvexClassRegistrar<TPerndConsoleForm> g_registerConsole("TPerndConsoleForm");

// StatusRow indexes this table by status value and never reads the Status field, so the row order
// must follow the enumeration's numbering.
const std::array<TPerndConsoleForm::TStatusRow, 11> kStatusRows{{
    {osInit, "服务初始化成功。", false},
    {osSending, "发送请求...", true},
    {osReceiving, "请求处理完毕。接受结果信息...", true},
    {osSuccess, "请求已成功处理。", false},
    {osFailure, "请求处理失败。", false},
    {osPrechecking, "正在进行申报检查...", true},
    {osCheckFailure, "申报检查不通过！", false},
    {osCheckSubmitRting, "正在进行申报结果检查...", true},
    {osCheckSubmitFailure, "申报结果检查失败！", false},
    {osSubmitSuccess, "本次申报成功！", false},
    {osSubmitFailure, "本次申报失败！", false},
}};

} // namespace

const TPerndConsoleForm::TStatusRow &TPerndConsoleForm::StatusRow(int Status)
{
    // A status outside the enumeration is shown as a failure rather than read past the table.
    return Status >= 0 && Status < int(kStatusRows.size()) ? kStatusRows[size_t(Status)]
                                                           : kStatusRows[osFailure];
}

TPerndConsoleForm::TPerndConsoleForm(QWidget *AOwner) : THalvexToolForm(AOwner)
{
    setWindowTitle(QStringLiteral("在线服务连接"));
    resize(277, 260);
    auto *layout = new QVBoxLayout(this);
    memoInfo = new QPlainTextEdit(this);
    memoInfo->setObjectName(QStringLiteral("memoInfo"));
    memoInfo->setReadOnly(true);
    memoInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoInfo->setMinimumSize(253, 199);
    layout->addWidget(memoInfo, 1);
    auto *bottom = new QHBoxLayout;
    gifLoader = new THalvexBusyAnimation(this);
    gifLoader->setObjectName(QStringLiteral("gifLoader"));
    gifLoader->setFixedSize(94, 17);
    gifLoader->setVisible(false);
    bottom->addWidget(gifLoader);
    bottom->addStretch(1);
    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    // The starting status equals FStatus, so SetStatus(osInit) changes nothing. Close stays
    // disabled until a real status change or WorkerEnded.
    btnClose->setEnabled(false);
    bottom->addWidget(btnClose);
    layout->addLayout(bottom);
    // A modal console ends through its modal result. A modeless one is closed explicitly.
    connect(btnClose, &QPushButton::clicked, this, [this] {
        SetModalResult(mrOk);
        if (!IsModal())
            Close();
    });
}

void TPerndConsoleForm::AddInfo(const QString &Text)
{
    // Empty text is dropped only while the memo is still blank, which avoids leading empty lines.
    // Later it adds a blank separator line.
    if (Text.isEmpty() && memoInfo->toPlainText().trimmed().isEmpty())
        return;
    memoInfo->appendPlainText(Text);
    // Scrolls to the bottom so the newest line stays in view.
    memoInfo->verticalScrollBar()->setValue(memoInfo->verticalScrollBar()->maximum());
}

void TPerndConsoleForm::ClearInfo()
{
    memoInfo->clear();
}

void TPerndConsoleForm::ShowProgress()
{
    gifLoader->setVisible(true);
    gifLoader->SetAnimate(true);
}

void TPerndConsoleForm::HideProgress()
{
    gifLoader->SetAnimate(false);
    gifLoader->setVisible(false);
}

void TPerndConsoleForm::SetStatus(int Status)
{
    // Repeating the same status appends no duplicate line.
    if (Status == FStatus)
        return;
    FStatus = Status;
    const TStatusRow &row = StatusRow(Status);
    // A new busy step belongs to a worker that runs again.
    if (row.Busy)
        FWorkerEnded = false;
    if (row.Busy)
        ShowProgress();
    else
        HideProgress();
    // A busy row whose worker has not ended leaves Close disabled.
    btnClose->setEnabled(CanClose());
    AddInfo(QString::fromUtf8(row.Line));
}

void TPerndConsoleForm::WorkerEnded()
{
    // The flag is cleared again by the next busy status in SetStatus.
    FWorkerEnded = true;
    HideProgress();
    btnClose->setEnabled(true);
}

bool TPerndConsoleForm::CanClose() const
{
    return FWorkerEnded || !StatusRow(FStatus).Busy;
}
