/*
 * Builds a two-column tree in which category items carry a bold caption across both columns and
 * each editor row pairs a caption item with an editor widget made for its kind. AddRow records
 * each row in FEntries, the ordered list that lookups by name, value reads and writes, and key
 * navigation all walk. FCategory holds the category that new rows go under until Clear resets it.
 * Values cross the interface as strings converted per kind in Value and SetValue, and each
 * editor's change signal is forwarded as ValueChanged with the row name. An event filter on every
 * editor and its children makes the focused row current and can move focus between rows by key.
 */
#include "framework/core/ui/HalvexPropertyGrid.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>

namespace {

// Used both to display dates and to parse and print them, so that what Value returns SetValue
// accepts.
constexpr char kDateFormat[] = "yyyy-MM-dd";
constexpr char kInvalidStyle[] = "border: 1px solid #d00000; background: #fff0f0;";

// A date edit that can be empty: the minimum date stands for "no date".
QDate emptyDate()
{
    // Date editors take this as their minimum and show it as blank; Value turns it into "" and
    // SetValue falls back to it for text that does not parse.
    return QDate(1900, 1, 1);
}

} // namespace

THalvexPropertyGrid::THalvexPropertyGrid(QWidget *parent) : QTreeWidget(parent)
{
    setColumnCount(2);
    header()->setVisible(false);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header()->setStretchLastSection(true);
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    // The tree itself takes no focus and selects nothing; the current row follows the focused
    // editor through eventFilter.
    setFocusPolicy(Qt::NoFocus);
}

// For "￥#,##0.00": the first digit mark is at 1, so the prefix is "￥", the number part "#,##0.00"
// has a comma (grouping), and the run "00" after the dot gives 2 decimals.
THalvexPropertyGrid::TCurrencyFormat THalvexPropertyGrid::ParseCurrencyFormat(const QString &Format)
{
    TCurrencyFormat f;
    // An empty format keeps the defaults: no prefix, 2 decimals, no grouping.
    if (Format.isEmpty())
        return f;
    const qsizetype firstDigit = Format.indexOf(QRegularExpression(QStringLiteral("[#0]")));
    if (firstDigit < 0) {
        // With no digit marks the whole text is the prefix and the decimals stay at 2.
        f.Prefix = Format;
        return f;
    }
    f.Prefix = Format.left(firstDigit);
    const QString number = Format.mid(firstDigit);
    f.Grouping = number.contains(u',');
    const qsizetype dot = number.indexOf(u'.');
    // Once digit marks are present, a format without a dot such as "$#,##0" gets 0 decimals, not
    // the default 2.
    f.Decimals = 0;
    // Counts only the unbroken run of 0 and # right after the dot; any other character ends it.
    if (dot >= 0)
        for (qsizetype i = dot + 1; i < number.size() && (number[i] == u'0' || number[i] == u'#'); ++i)
            ++f.Decimals;
    return f;
}

QTreeWidgetItem *THalvexPropertyGrid::AddCategory(const QString &Caption)
{
    return AddCategory(Caption, nullptr);
}

QTreeWidgetItem *THalvexPropertyGrid::AddCategory(const QString &Caption, QTreeWidgetItem *Parent)
{
    // Becomes the current category, so a sub-category also captures the rows added after it.
    FCategory = Parent ? new QTreeWidgetItem(Parent, QStringList{Caption})
                       : new QTreeWidgetItem(this, QStringList{Caption});
    FCategory->setFirstColumnSpanned(true);
    QFont bold = font();
    bold.setBold(true);
    FCategory->setFont(0, bold);
    FCategory->setFlags(Qt::ItemIsEnabled);
    FCategory->setExpanded(true);
    return FCategory;
}

QWidget *THalvexPropertyGrid::MakeEditor(const TRow &Row)
{
    const QString name = Row.Name;
    // The name is copied into the lambda so the slot needs nothing from Row once this returns.
    auto changed = [this, name] { Q_EMIT ValueChanged(name); };
    switch (Row.Kind) {
    case TRowKind::Text:
    case TRowKind::Password: {
        auto *edit = new QLineEdit;
        if (Row.Kind == TRowKind::Password)
            edit->setEchoMode(QLineEdit::Password);
        connect(edit, &QLineEdit::textChanged, this, changed);
        return edit;
    }
    case TRowKind::Check: {
        auto *check = new QCheckBox;
        connect(check, &QCheckBox::toggled, this, changed);
        return check;
    }
    case TRowKind::Combo: {
        auto *combo = new QComboBox;
        for (const auto &[code, label] : Row.Items)
            combo->addItem(label, code);
        // Starts with nothing chosen, which Value reads as "".
        combo->setCurrentIndex(-1);
        connect(combo, &QComboBox::currentIndexChanged, this, changed);
        return combo;
    }
    case TRowKind::Date: {
        auto *date = new QDateEdit;
        date->setDisplayFormat(QLatin1String(kDateFormat));
        date->setCalendarPopup(true);
        date->setMinimumDate(emptyDate());
        // A single space, not an empty text, so the minimum date really shows as blank.
        date->setSpecialValueText(QStringLiteral(" "));
        date->setDate(emptyDate());
        connect(date, &QDateEdit::dateChanged, this, changed);
        return date;
    }
    case TRowKind::Currency: {
        const TCurrencyFormat format = ParseCurrencyFormat(Row.DisplayFormat);
        auto *spin = new QDoubleSpinBox;
        spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
        // Without an explicit range the spin box would clamp amounts to its default bounds.
        spin->setRange(-1e15, 1e15);
        spin->setDecimals(format.Decimals);
        spin->setPrefix(format.Prefix);
        spin->setGroupSeparatorShown(format.Grouping);
        // A fixed locale makes the editor use "." for decimals and "," for grouping whatever the
        // system locale.
        spin->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        connect(spin, &QDoubleSpinBox::valueChanged, this, changed);
        return spin;
    }
    case TRowKind::Radio: {
        auto *box = new QWidget;
        auto *layout = new QHBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *group = new QButtonGroup(box);
        // Value and SetValue find the group again by this name.
        group->setObjectName(QStringLiteral("group"));
        for (const auto &[code, label] : Row.Items) {
            auto *radio = new QRadioButton(label, box);
            radio->setProperty("code", code);
            group->addButton(radio);
            layout->addWidget(radio);
        }
        layout->addStretch(1);
        // Switching buttons toggles both the old and the new one; reacting only to the checked one
        // emits one ValueChanged per change.
        connect(group, &QButtonGroup::buttonToggled, this, [changed](QAbstractButton *, bool on) {
            if (on)
                changed();
        });
        return box;
    }
    }
    return nullptr;
}

bool THalvexPropertyGrid::AddRow(const TRow &Row)
{
    // Refusing duplicates keeps names unique, so Find's first match is the only match.
    if (HasRow(Row.Name))
        return false;
    // Before any AddCategory the row goes to the top level.
    auto *item = FCategory ? new QTreeWidgetItem(FCategory, QStringList{Row.Caption})
                           : new QTreeWidgetItem(this, QStringList{Row.Caption});
    item->setFlags(Qt::ItemIsEnabled);
    QWidget *editor = MakeEditor(Row);
    editor->setObjectName(Row.Name);
    setItemWidget(item, 1, editor);
    // Keys reach the editor's inner widgets first (a date edit's line edit, a radio button).
    editor->installEventFilter(this);
    for (QWidget *inner : editor->findChildren<QWidget *>())
        inner->installEventFilter(this);
    // The entry must be in the list before SetValue and SetRowHint, which find it by name;
    // SetValue can already emit ValueChanged when the initial value differs from the editor's
    // empty state.
    FEntries.append({Row, item, editor, false});
    SetValue(Row.Name, Row.Value);
    SetRowHint(Row.Name, Row.Hint);
    return true;
}

bool THalvexPropertyGrid::eventFilter(QObject *watched, QEvent *event)
{
    // The row whose editor takes the focus becomes the current row, by a click or by a key alike.
    if (event->type() == QEvent::FocusIn) {
        auto *widget = qobject_cast<QWidget *>(watched);
        for (const TEntry &entry : std::as_const(FEntries))
            if (widget && (entry.Editor == widget || entry.Editor->isAncestorOf(widget))) {
                // The check avoids a redundant setCurrentItem when focus moves within the same
                // row's editor.
                if (currentItem() != entry.Item)
                    setCurrentItem(entry.Item);
                break;
            }
        // The focus event is only observed, never consumed.
        return QTreeWidget::eventFilter(watched, event);
    }
    // An open popup, such as a combo list or the date calendar, keeps its keys so Enter picks from
    // it.
    if (!FKeysMoveBetweenRows || event->type() != QEvent::KeyPress || QApplication::activePopupWidget())
        return QTreeWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    const bool forward = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab;
    // Any other key, arrows included, goes through unchanged.
    if (!forward && key != Qt::Key_Backtab)
        return QTreeWidget::eventFilter(watched, event);
    auto *widget = qobject_cast<QWidget *>(watched);
    for (qsizetype i = 0; widget && i < FEntries.size(); ++i) {
        QWidget *editor = FEntries[i].Editor;
        if (editor == widget || editor->isAncestorOf(widget))
            // Past the last row Tab leaves the grid as usual; Enter stays.
            return FocusRowAfter(i, forward) || (key == Qt::Key_Return || key == Qt::Key_Enter);
    }
    return QTreeWidget::eventFilter(watched, event);
}

bool THalvexPropertyGrid::FocusRowAfter(qsizetype Index, bool Forward)
{
    // Starts at the neighbour and steps one way, skipping disabled rows; from Index 0 backwards it
    // stops at once and returns false.
    for (qsizetype i = Index + (Forward ? 1 : -1); i >= 0 && i < FEntries.size(); i += Forward ? 1 : -1) {
        TEntry &entry = FEntries[i];
        if (!entry.Editor->isEnabled())
            continue;
        // A radio row's box takes no focus itself: its first button does.
        QWidget *target = entry.Editor;
        // Falls back to the first child that takes Tab focus; if none does, the box itself gets
        // the focus call.
        if (!(target->focusPolicy() & Qt::TabFocus))
            for (QWidget *inner : entry.Editor->findChildren<QWidget *>())
                if (inner->focusPolicy() & Qt::TabFocus) {
                    target = inner;
                    break;
                }
        // Editors sit inside the scrolled tree, so the row is brought into view first.
        scrollToItem(entry.Item);
        // The focus reason matches the key, as Tab would give, and the resulting FocusIn makes the
        // new row current through eventFilter.
        target->setFocus(Forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return false;
}

void THalvexPropertyGrid::Clear()
{
    clear();
    // The entries point at items that clear() has just removed, so the list goes too.
    FEntries.clear();
    // Rows added next go to the top level again.
    FCategory = nullptr;
}

QStringList THalvexPropertyGrid::RowNames() const
{
    QStringList names;
    for (const TEntry &e : FEntries)
        names.append(e.Row.Name);
    return names;
}

THalvexPropertyGrid::TEntry *THalvexPropertyGrid::Find(const QString &Name)
{
    for (TEntry &e : FEntries)
        if (e.Row.Name == Name)
            return &e;
    return nullptr;
}

const THalvexPropertyGrid::TEntry *THalvexPropertyGrid::Find(const QString &Name) const
{
    // The const lookup reuses the non-const search; it only reads.
    return const_cast<THalvexPropertyGrid *>(this)->Find(Name);
}

bool THalvexPropertyGrid::HasRow(const QString &Name) const
{
    return Find(Name) != nullptr;
}

QWidget *THalvexPropertyGrid::Editor(const QString &Name) const
{
    const TEntry *e = Find(Name);
    return e ? e->Editor : nullptr;
}

QString THalvexPropertyGrid::Value(const QString &Name) const
{
    const TEntry *e = Find(Name);
    if (!e)
        return {};
    switch (e->Row.Kind) {
    case TRowKind::Text:
    case TRowKind::Password:
        // Each cast relies on Kind matching the widget MakeEditor made for it.
        return static_cast<QLineEdit *>(e->Editor)->text();
    case TRowKind::Check:
        return static_cast<QCheckBox *>(e->Editor)->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    case TRowKind::Combo: {
        auto *combo = static_cast<QComboBox *>(e->Editor);
        return combo->currentIndex() < 0 ? QString() : combo->currentData().toString();
    }
    case TRowKind::Date: {
        const QDate date = static_cast<QDateEdit *>(e->Editor)->date();
        return date == emptyDate() ? QString() : date.toString(QLatin1String(kDateFormat));
    }
    case TRowKind::Currency: {
        auto *spin = static_cast<QDoubleSpinBox *>(e->Editor);
        // Fixed notation with the editor's decimals: 1234.5 at 2 decimals gives "1234.50", with
        // "." and no grouping.
        return QString::number(spin->value(), 'f', spin->decimals());
    }
    case TRowKind::Radio: {
        auto *group = e->Editor->findChild<QButtonGroup *>(QStringLiteral("group"));
        QAbstractButton *checked = group ? group->checkedButton() : nullptr;
        return checked ? checked->property("code").toString() : QString();
    }
    }
    return {};
}

void THalvexPropertyGrid::SetValue(const QString &Name, const QString &Value)
{
    TEntry *e = Find(Name);
    if (!e)
        return;
    switch (e->Row.Kind) {
    case TRowKind::Text:
    case TRowKind::Password:
        static_cast<QLineEdit *>(e->Editor)->setText(Value);
        break;
    case TRowKind::Check: {
        // Only "1" or "true" in any case, after trimming, checks the box; "yes" unchecks it.
        const QString t = Value.trimmed();
        static_cast<QCheckBox *>(e->Editor)->setChecked(
            t == QLatin1String("1") || t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
        break;
    }
    case TRowKind::Combo: {
        auto *combo = static_cast<QComboBox *>(e->Editor);
        // findData gives -1 for an unknown code, which clears the choice.
        combo->setCurrentIndex(combo->findData(Value));
        break;
    }
    case TRowKind::Date: {
        // Only the first ten characters are parsed, so a trailing time part is ignored.
        const QDate date = QDate::fromString(Value.left(10), QLatin1String(kDateFormat));
        static_cast<QDateEdit *>(e->Editor)->setDate(date.isValid() ? date : emptyDate());
        break;
    }
    case TRowKind::Currency: {
        bool ok = false;
        const double amount = Value.trimmed().toDouble(&ok);
        // Text that does not parse sets 0.
        static_cast<QDoubleSpinBox *>(e->Editor)->setValue(ok ? amount : 0.0);
        break;
    }
    case TRowKind::Radio: {
        auto *group = e->Editor->findChild<QButtonGroup *>(QStringLiteral("group"));
        if (!group)
            break;
        // An exclusive group will not uncheck its checked button, so exclusivity is lifted while
        // an empty or unknown code unchecks every button.
        group->setExclusive(false);
        for (QAbstractButton *button : group->buttons())
            button->setChecked(button->property("code").toString() == Value && !Value.isEmpty());
        group->setExclusive(true);
        break;
    }
    }
}

void THalvexPropertyGrid::SetRowEnabled(const QString &Name, bool Enabled)
{
    if (TEntry *e = Find(Name)) {
        e->Editor->setEnabled(Enabled);
        // The caption greys out with the editor; FocusRowAfter skips rows whose editor is
        // disabled.
        e->Item->setDisabled(!Enabled);
    }
}

bool THalvexPropertyGrid::RowEnabled(const QString &Name) const
{
    const TEntry *e = Find(Name);
    return e && e->Editor->isEnabled();
}

void THalvexPropertyGrid::SetRowInvalid(const QString &Name, bool Invalid)
{
    if (TEntry *e = Find(Name)) {
        e->Invalid = Invalid;
        ApplyStyle(*e);
    }
}

bool THalvexPropertyGrid::RowInvalid(const QString &Name) const
{
    const TEntry *e = Find(Name);
    return e && e->Invalid;
}

void THalvexPropertyGrid::ApplyStyle(TEntry &Entry)
{
    // An empty style sheet removes the red frame again.
    Entry.Editor->setStyleSheet(Entry.Invalid ? QLatin1String(kInvalidStyle) : QString());
    Entry.Item->setForeground(0, Entry.Invalid ? QBrush(QColor(0xd0, 0, 0)) : QBrush());
}

void THalvexPropertyGrid::SetRowHint(const QString &Name, const QString &Hint)
{
    TEntry *e = Find(Name);
    if (!e)
        return;
    // Stored in the row as well, so the entry keeps the current hint.
    e->Row.Hint = Hint;
    e->Item->setToolTip(0, Hint);
    e->Editor->setToolTip(Hint);
    // Only Text and Password editors are line edits themselves, so only they show the hint as a
    // placeholder.
    if (auto *edit = qobject_cast<QLineEdit *>(e->Editor))
        edit->setPlaceholderText(Hint);
}
