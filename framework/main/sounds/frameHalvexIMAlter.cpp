/*
 * Sound alert frame: one table row per shown sound entry, where the user toggles each entry's
 * on/off state, picks a .wav file and plays it, plus a checkbox that silences all sounds. Loading
 * reads the alert object's configuration and also fills two hidden columns with the loaded state
 * and file. Saving compares against those copies and writes only the values that differ to the
 * global configuration. Rows do not map one to one onto entries, so each row carries its entry
 * index in its name item.
 */
#include "framework/main/sounds/frameHalvexIMAlter.h"

#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/main/sounds/unitHalvexIMAlter.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Registers the frame class under its class name.
THalvexClassRegistrar<THalvexIMAlterFrame> g_registerIMAlterFrame("THalvexIMAlterFrame");

// State cells hold these texts, and ChangeState and SaveSoundConfig compare against them.
const QString kOn = QStringLiteral("开启");
const QString kOff = QStringLiteral("关闭");

bool entryShown(int Entry)
{
    // Entry 2 is never shown. Entry 3 is shown only when the global online-service edition is set
    // and equals the main version name, and never without a configuration.
    if (Entry == 2)
        return false;
    if (Entry == 3) {
        const QString edition =
            HalvexSystemConfig ? HalvexSystemConfig->GetGlobalValue(kOnlineServiceEditionKey) : QString();
        return !edition.isEmpty() && HalvexSystemConfig->MainVersionName() == edition;
    }
    return true;
}

QTableWidgetItem *readOnly(const QString &Text)
{
    auto *item = new QTableWidgetItem(Text);
    // Without ItemIsEditable, cells change only through clicks, the file dialog and loading.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

} // namespace

THalvexIMAlterFrame::THalvexIMAlterFrame(QWidget *AOwner, THalvexIMAlter *Alter)
    : THalvexCustomFrame(AOwner), FAlter(Alter)
{
    auto *layout = new QVBoxLayout(pnlClient);
    chkSoundActive = new QCheckBox(QStringLiteral("关闭所有声音"), this);
    chkSoundActive->setObjectName(QStringLiteral("chkSoundActive"));
    layout->addWidget(chkSoundActive);
    gridSoundTableView = new QTableWidget(0, colCount, this);
    gridSoundTableView->setObjectName(QStringLiteral("gridSoundTableView"));
    gridSoundTableView->setHorizontalHeaderLabels({QStringLiteral("声音类型"), QStringLiteral("试听"),
                                                   QStringLiteral("状态"), QStringLiteral("声音文件"),
                                                   QString(), QString(), QString()});
    // The hidden columns hold the state and file as loaded, the baseline that SaveSoundConfig
    // compares with.
    gridSoundTableView->setColumnHidden(colLoadedState, true);
    gridSoundTableView->setColumnHidden(colLoadedFile, true);
    gridSoundTableView->verticalHeader()->setVisible(false);
    gridSoundTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridSoundTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    gridSoundTableView->horizontalHeader()->setSectionResizeMode(colFile, QHeaderView::Stretch);
    layout->addWidget(gridSoundTableView, 1);
    lblNote = new QLabel(QStringLiteral("您可以设置不同类型的声音提示，点击可切换\"状态\"。"), this);
    layout->addWidget(lblNote);
    btnSave = new QPushButton(QStringLiteral("保存"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    // Hidden; a click saves and then reloads, which also refreshes the loaded copies.
    btnSave->setVisible(false);
    layout->addWidget(btnSave);

    connect(gridSoundTableView, &QTableWidget::cellClicked, this, [this](int Row, int Column) {
        // The clicked cell becomes current first, because ChangeState works on the current row.
        gridSoundTableView->setCurrentCell(Row, Column);
        if (Column == colState)
            ChangeState();
    });
    // Only the state cells are recolored; toggling the checkbox changes no state text.
    connect(chkSoundActive, &QCheckBox::toggled, this, [this] { PaintStates(); });
    connect(btnSave, &QPushButton::clicked, this, [this] {
        HalvexGuard(this, [this] {
            SaveSoundConfig();
            LoadSoundConfig();
        });
    });
    // The first load runs during construction.
    HalvexGuard(this, [this] { LoadSoundConfig(); });
}

THalvexIMAlter &THalvexIMAlterFrame::Alter() const
{
    // An alert object given to the constructor takes precedence over the global one; with neither,
    // the call throws.
    if (FAlter)
        return *FAlter;
    if (!HalvexIMAlter)
        throw EHalvexError(QStringLiteral("HalvexIMAlter is not started"));
    return *HalvexIMAlter;
}

QString THalvexIMAlterFrame::DisplayFile(const QString &Stored)
{
    // Backslashes become slashes for the check only; a path outside the sound folder comes back as
    // stored. Example: with a sound folder of /app/sounds/, /app/sounds/ding.wav shows as
    // ding.wav, while /tmp/ding.wav is unchanged.
    const QString path = QString(Stored).replace(u'\\', u'/');
    if (QDir::isAbsolutePath(path) && QFileInfo(path).absolutePath() + u'/' == THalvexIMAlter::SoundFolder())
        return QFileInfo(path).fileName();
    return Stored;
}

int THalvexIMAlterFrame::EntryOfRow(int Row) const
{
    QTableWidgetItem *item = gridSoundTableView->item(Row, colName);
    // The entry index is kept in the name item's user data; a row without a name item gives -1.
    return item ? item->data(Qt::UserRole).toInt() : -1;
}

void THalvexIMAlterFrame::LoadSoundConfig()
{
    THalvexIMAlter &alter = Alter();
    // Reloads the alert configuration before reading it, so the table shows the stored values.
    alter.LoadIMAlterConfig();
    // The checkbox means all sounds off, hence the inversion.
    chkSoundActive->setChecked(!alter.AlterSoundActive());
    const auto active = alter.GetAllAlter_Active();
    const auto paths = alter.GetAllAlter_Path();
    // Removes all rows and their buttons before rebuilding.
    gridSoundTableView->setRowCount(0);
    for (int entry = 0; entry < kSoundEntryCount; ++entry) {
        if (!entryShown(entry))
            continue;
        const int row = gridSoundTableView->rowCount();
        gridSoundTableView->insertRow(row);
        auto *name = readOnly(QString::fromUtf8(kSoundEntries[size_t(entry)].Msg_Name));
        // With entry 2 skipped, the third row holds entry 3, so rows are mapped to entries through
        // this value.
        name->setData(Qt::UserRole, entry);
        gridSoundTableView->setItem(row, colName, name);
        auto *play = new QPushButton(QStringLiteral("试听"));
        // The button finds its own row and makes it current, because TrySound reads the current
        // row.
        connect(play, &QPushButton::clicked, this, [this, play] {
            for (int r = 0; r < gridSoundTableView->rowCount(); ++r)
                if (gridSoundTableView->cellWidget(r, colTry) == play)
                    gridSoundTableView->setCurrentCell(r, colTry);
            TrySound();
        });
        gridSoundTableView->setCellWidget(row, colTry, play);
        const QString state = active[size_t(entry)] ? kOn : kOff;
        const QString file = DisplayFile(paths[size_t(entry)]);
        gridSoundTableView->setItem(row, colState, readOnly(state));
        gridSoundTableView->setItem(row, colFile, readOnly(file));
        auto *choose = new QPushButton(QStringLiteral("..."));
        connect(choose, &QPushButton::clicked, this, [this, choose] {
            for (int r = 0; r < gridSoundTableView->rowCount(); ++r)
                if (gridSoundTableView->cellWidget(r, colChoose) == choose)
                    gridSoundTableView->setCurrentCell(r, colChoose);
            ChooseFileDialog();
        });
        gridSoundTableView->setCellWidget(row, colChoose, choose);
        // Copies of what was just shown, so unchanged rows are not written back.
        gridSoundTableView->setItem(row, colLoadedState, readOnly(state));
        gridSoundTableView->setItem(row, colLoadedFile, readOnly(file));
    }
    // The first row becomes current, so the state and file actions have a row to act on.
    if (gridSoundTableView->rowCount() > 0)
        gridSoundTableView->setCurrentCell(0, colName);
    PaintStates();
}

void THalvexIMAlterFrame::PaintStates()
{
    // Gray states show that all sounds are off; otherwise they take the palette's normal text
    // color.
    const QBrush brush =
        chkSoundActive->isChecked() ? QBrush(Qt::gray) : palette().brush(QPalette::WindowText);
    for (int r = 0; r < gridSoundTableView->rowCount(); ++r)
        if (QTableWidgetItem *item = gridSoundTableView->item(r, colState))
            item->setForeground(brush);
}

void THalvexIMAlterFrame::ChangeState()
{
    // States cannot be toggled while all sounds are off.
    if (chkSoundActive->isChecked())
        return;
    QTableWidgetItem *item = gridSoundTableView->item(gridSoundTableView->currentRow(), colState);
    if (item)
        item->setText(item->text() == kOn ? kOff : kOn);
}

void THalvexIMAlterFrame::ChooseFile(const QString &FileName)
{
    QTableWidgetItem *item = gridSoundTableView->item(gridSoundTableView->currentRow(), colFile);
    // An empty name, as from a cancelled dialog, keeps the current file.
    if (item && !FileName.isEmpty())
        item->setText(DisplayFile(FileName));
}

void THalvexIMAlterFrame::ChooseFileDialog()
{
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("请选择设置的提示声音"),
                                                      THalvexIMAlter::SoundFolder(), QStringLiteral("*.wav"));
    ChooseFile(file);
}

bool THalvexIMAlterFrame::TrySound()
{
    QTableWidgetItem *item = gridSoundTableView->item(gridSoundTableView->currentRow(), colFile);
    // Plays the file text as shown, which may be a bare name in the sound folder; returns false
    // when there is no current file cell.
    return item && Alter().PlayAlter2(item->text());
}

void THalvexIMAlterFrame::SaveSoundConfig()
{
    THalvexIMAlter &alter = Alter();
    // The overall switch is set on the alert object even without a configuration, in which case
    // nothing else is saved.
    alter.SetIMAlterSoundActive(!chkSoundActive->isChecked());
    if (!HalvexSystemConfig)
        return;
    for (int r = 0; r < gridSoundTableView->rowCount(); ++r) {
        const THalvexSoundEntry &entry = kSoundEntries[size_t(EntryOfRow(r))];
        const QString state = gridSoundTableView->item(r, colState)->text();
        // A state is written only when it differs from its loaded copy, as 1 for on and 0 for off.
        if (state != gridSoundTableView->item(r, colLoadedState)->text())
            HalvexSystemConfig->SetGlobalValue(entry.Msg_Sound_Active_Param,
                                               state == kOn ? QStringLiteral("1") : QStringLiteral("0"));
        const QString file = gridSoundTableView->item(r, colFile)->text();
        if (file != gridSoundTableView->item(r, colLoadedFile)->text()) {
            // An emptied file is stored as empty; any other shown text goes through
            // ResolveSoundPath before it is stored.
            const QString stored = file.isEmpty() ? QString() : THalvexIMAlter::ResolveSoundPath(file);
            HalvexSystemConfig->SetGlobalValue(entry.Msg_Sound_Path_Param, stored);
        }
    }
}
