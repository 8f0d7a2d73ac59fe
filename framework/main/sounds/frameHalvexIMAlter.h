#pragma once

#include "framework/core/ui/frameHalvexCustom.h"
#include "framework/main/HalvexMainExport.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;
class THalvexIMAlter;

// The settings table of the alert sounds, embedded in the system settings dialog, which saves it
// through the hidden "保存" button. Rows: the system, chat and (in the configured edition) online
// service sounds; the chat-room sound is never shown.
class HALVEX_MAIN_EXPORT THalvexIMAlterFrame : public THalvexCustomFrame
{
    Q_OBJECT
public:
    // The grid's columns.
    enum TColumn
    {
        colName,
        colTry,
        colState,
        colFile,
        colChoose,
        colLoadedState,
        colLoadedFile,
        colCount
    };

    // Alter: the sounds it shows and saves (HalvexIMAlter when null).
    Q_INVOKABLE explicit THalvexIMAlterFrame(QWidget *AOwner = nullptr, THalvexIMAlter *Alter = nullptr);

    void LoadSoundConfig();
    void SaveSoundConfig();
    // Toggles the focused row's state, unless all sounds are silenced.
    void ChangeState();
    // Shows a chosen file in the focused row (the file dialog's result).
    void ChooseFile(const QString &FileName);
    // Plays the focused row's file.
    bool TrySound();
    // The table entry a row stands for.
    int EntryOfRow(int Row) const;
    // A stored file as the table shows it: only the name when it lies directly in the sound folder.
    static QString DisplayFile(const QString &Stored);

    QCheckBox *chkSoundActive = nullptr;
    QTableWidget *gridSoundTableView = nullptr;
    QLabel *lblNote = nullptr;
    QPushButton *btnSave = nullptr;

private:
    THalvexIMAlter &Alter() const;
    void PaintStates();
    void ChooseFileDialog();

    THalvexIMAlter *FAlter = nullptr;
};
