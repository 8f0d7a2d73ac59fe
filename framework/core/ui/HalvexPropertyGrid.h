#pragma once

#include "HalvexCoreExport.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QTreeWidget>

class QTreeWidgetItem;

// A vertical property grid for the settings dialogs and property frames: category rows with their
// editor rows beneath, each editor row a caption and one editor. Values are texts in one form per
// kind, so rows map straight onto configuration values and entity properties:
//   Text, Password  the text
//   Check           "1" or "0"
//   Combo, Radio    the code of the chosen (code, label) pair; "" when none
//   Date            "yyyy-MM-dd"; "" when empty
//   Currency        the amount with the display format's decimals, "." as separator, no grouping
// A row has a hint (tool tip of caption and editor, the text edit's placeholder) and may be
// disabled or marked invalid (red caption and frame). Main thread only.
class HALVEX_CORE_EXPORT THalvexPropertyGrid : public QTreeWidget
{
    Q_OBJECT
public:
    enum class TRowKind
    {
        Text,
        Password,
        Check,
        Combo,
        Date,
        Currency,
        Radio
    };
    struct TRow
    {
        QString Name; // the key the caller reads and writes the row by
        QString Caption;
        TRowKind Kind = TRowKind::Text;
        QList<QPair<QString, QString>> Items; // (code, label) of Combo and Radio
        // Currency: an optional prefix, "," for grouping, decimals after "." ("￥#,##0.00").
        QString DisplayFormat;
        QString Hint;
        QString Value;
    };

    explicit THalvexPropertyGrid(QWidget *parent = nullptr);

    // Starts a category; rows added later go beneath it (before the first, they stand alone).
    QTreeWidgetItem *AddCategory(const QString &Caption);
    // Starts a category beneath another one (a sub-category); rows added later go beneath it.
    QTreeWidgetItem *AddCategory(const QString &Caption, QTreeWidgetItem *Parent);
    // Adds an editor row; a second row of the same name is refused (false).
    bool AddRow(const TRow &Row);
    void Clear();

    QStringList RowNames() const;
    bool HasRow(const QString &Name) const;
    QString Value(const QString &Name) const;
    // Sets a row's value as the user would see it (a code not among the items selects nothing).
    void SetValue(const QString &Name, const QString &Value);
    void SetRowEnabled(const QString &Name, bool Enabled);
    bool RowEnabled(const QString &Name) const;
    void SetRowInvalid(const QString &Name, bool Invalid);
    bool RowInvalid(const QString &Name) const;
    void SetRowHint(const QString &Name, const QString &Hint);
    QWidget *Editor(const QString &Name) const;
    // Enter and Tab in an editor go to the next enabled row's editor, Shift+Tab to the previous
    // one. Off by default: in the settings dialogs Enter belongs to the default button.
    void SetKeysMoveBetweenRows(bool On) { FKeysMoveBetweenRows = On; }

    // The display format's parts (exposed for its tests).
    struct TCurrencyFormat
    {
        QString Prefix;
        int Decimals = 2;
        bool Grouping = false;
    };
    static TCurrencyFormat ParseCurrencyFormat(const QString &Format);

Q_SIGNALS:
    void ValueChanged(const QString &Name);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct TEntry
    {
        TRow Row;
        QTreeWidgetItem *Item = nullptr;
        QWidget *Editor = nullptr;
        bool Invalid = false;
    };
    TEntry *Find(const QString &Name);
    const TEntry *Find(const QString &Name) const;
    QWidget *MakeEditor(const TRow &Row);
    void ApplyStyle(TEntry &Entry);
    // Focuses the editor of the enabled row after (or before) the one at Index; false when none.
    bool FocusRowAfter(qsizetype Index, bool Forward);

    QTreeWidgetItem *FCategory = nullptr;
    QList<TEntry> FEntries;
    bool FKeysMoveBetweenRows = false;
};
