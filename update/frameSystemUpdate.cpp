/*
 * Settings frame that shows the running program's version and the form templates' versions in a
 * two-column tree, and runs a manual update check. It registers itself by class name with the
 * class registrar. A check starts a TManualUpdateThread, shows the shared progress form modally,
 * and reports the pass's result in a single message when the thread calls back. The callback holds
 * the frame through a QPointer, so if the frame is gone only the progress form is finished.
 */
#include "update/frameSystemUpdate.h"

#include "framework/core/ui/formShowProgress.h"
#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/catalogue/unitHalvexMisc.h"
#include "framework/core/unit/system/unitPresenter.h"
#include "framework/core/unit/system/unitSystem.h"
#include "update/threadAutoUpdate.h"
#include "update/unitHalvexVersionControl.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>

namespace {
const QString kSystemUpdateCaption = QStringLiteral("系统更新");
// Registered under the class name so the frame can be created from that string.
const THalvexClassRegistrar<TSystemUpdateFrame> g_registerSystemUpdateFrame("TSystemUpdateFrame");

QTreeWidgetItem *addRow(QTreeWidgetItem *parent, const QString &caption, const QString &value = QString())
{
    return new QTreeWidgetItem(parent, QStringList{caption, value});
}
} // namespace

TSystemUpdateFrame::TSystemUpdateFrame(QWidget *AOwner) : THalvexCustomFrame(AOwner)
{
    // Read-only two-column tree: caption in column 0, value in column 1.
    cxvgVersionInfo = new QTreeWidget(pnlClient);
    cxvgVersionInfo->setObjectName(QStringLiteral("cxvgVersionInfo"));
    cxvgVersionInfo->setGeometry(8, 11, 417, 210);
    cxvgVersionInfo->setColumnCount(2);
    cxvgVersionInfo->setHeaderHidden(true);
    cxvgVersionInfo->setColumnWidth(0, 231);
    cxvgVersionInfo->setEditTriggers(QAbstractItemView::NoEditTriggers);

    lblCheckUpdate = new QLabel(
        QStringLiteral("请点击右边的按钮检查更新，此操作只有在您可以访问Internet时才能进行。"), pnlClient);
    lblCheckUpdate->setObjectName(QStringLiteral("lblCheckUpdate"));
    lblCheckUpdate->setGeometry(8, 232, 297, 33);
    lblCheckUpdate->setWordWrap(true);
    lblCheckUpdate->setAttribute(Qt::WA_TranslucentBackground);

    btnCheckUpdate = new QPushButton(QStringLiteral("检查更新"), pnlClient);
    btnCheckUpdate->setObjectName(QStringLiteral("btnCheckUpdate"));
    btnCheckUpdate->setGeometry(320, 232, 105, 25);
    connect(btnCheckUpdate, &QPushButton::clicked, this, [this] { btnCheckUpdateClick(); });
}

TSystemUpdateFrame::~TSystemUpdateFrame() = default;

void TSystemUpdateFrame::SetActive(bool Value)
{
    // Init runs before the base SetActive, whether Value is true or false.
    if (HalvexVersionControl)
        HalvexVersionControl->Init();
    THalvexCustomFrame::SetActive(Value);
}

void TSystemUpdateFrame::DoRefresh()
{
    THalvexCustomFrame::DoRefresh();
    DisplayVersionInfo(cxvgVersionInfo);
}

void TSystemUpdateFrame::DisplayVersionInfo(QTreeWidget *Grid)
{
    // Repaints are off while the tree is cleared, rebuilt and expanded, then turned back on.
    Grid->setUpdatesEnabled(false);
    Grid->clear();
    auto *system = new QTreeWidgetItem(Grid, QStringList{QStringLiteral("系统版本信息")});

    const QString program = QCoreApplication::applicationFilePath();
    auto *main = addRow(system, QStringLiteral("主程序"));
    addRow(main, QStringLiteral("文件"), QFileInfo(program).fileName());
    addRow(main, QStringLiteral("版本号"),
           HalvexVersionControl ? HalvexVersionControl->MainVersion().version : QString());
    // 发布时间 is the program file's own date and time.
    addRow(main, QStringLiteral("发布时间"), DateTimeToStr(OSFileDateTime(program)));

    auto *templates = addRow(system, QStringLiteral("表单模板"));
    // Every template version is listed under one category row, labelled by the misc helper's TAX
    // label, or left empty without the helper.
    auto *tax =
        addRow(templates,
               HalvexMiscHelper ? HalvexMiscHelper->QueryCategoryLabel(QStringLiteral("TAX")) : QString());
    if (HalvexVersionControl) {
        for (const auto &[id, version] : HalvexVersionControl->TemplateVersions())
            addRow(tax, version->moduleName, version->version + QLatin1Char('.') + version->build);
    }
    Grid->expandAll();
    Grid->setUpdatesEnabled(true);
}

void TSystemUpdateFrame::btnCheckUpdateClick()
{
    TShowProgressForm *progress = EnsureShowProgressForm();
    auto *thread = new TManualUpdateThread();
    // The thread deletes itself once finished; no other object keeps it.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    const QPointer<TSystemUpdateFrame> frame(this);
    // Called with the pass's result; when the frame no longer exists, only the shared progress
    // form is finished.
    thread->OnUpdateCompleted = [frame](const THalvexUpdatePassResult &result) {
        if (frame)
            frame->OnUpdateCompleted(result);
        else if (ShowProgressForm)
            ShowProgressForm->FinishProgress();
    };
    thread->start();
    progress->ShowModal();
}

void TSystemUpdateFrame::OnUpdateCompleted(const THalvexUpdatePassResult &Result)
{
    if (ShowProgressForm) {
        ShowProgressForm->FinishProgress();
        ShowProgressForm->hide();
    }
    const QString &caption = kSystemUpdateCaption;
    const QString downloaded =
        QStringLiteral("系统已经自动下载%1个升级包，建议您立即重新启动软件以安装更新。").arg(Result.Count);
    // Failures are reported first; with none, Count decides, and a Count below zero, such as -1,
    // reaches the last branch as a failed check.
    if (!Result.Failures.isEmpty())
        // A package that failed its download or its check is no update: it is named, not counted.
        PresentMessage(TMessageKind::Error, caption,
                       (Result.Count > 0 ? downloaded + QLatin1Char('\n') : QString()) +
                           UpdatePassFailureText(Result),
                       mbsOK, this);
    else if (Result.Count > 0)
        PresentMessage(TMessageKind::Question, caption, downloaded, mbsOK, this);
    else if (Result.Count == 0)
        PresentMessage(TMessageKind::Info, caption, QStringLiteral("您正在使用的是最新版本的软件。"), mbsOK,
                       this);
    else
        // A failed check must not read as "up to date".
        PresentMessage(TMessageKind::Warning, caption,
                       QStringLiteral("检查更新失败，请确认您可以访问Internet后再试。"), mbsOK, this);
}
