/*
 * Builds and saves the typed property grid of one account. LoadAccountProps clears the grid and
 * walks the account helper's categories, sub-categories and definitions, handing each visible
 * definition to addPropertyRow. That method adds the grid row, records its parts and edit type in
 * FRows, and sets its first value and style. Edits reach valueChanged through the grid's
 * ValueChanged signal, which keeps the required-row style up to date and forwards to
 * OnEditValueChanged; FLoading mutes that path while a load runs. ValidateData and
 * SaveAccountPropsByNotValidate walk the grid's row names and look each up in FRows, so every grid
 * row must have come through addPropertyRow.
 */
#include "framework/main/accounts/frameAccountProp.h"

#include "framework/core/ui/formHalvexCustom.h"
#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/catalogue/unitHalvexMisc.h"
#include "framework/core/unit/system/unitPresenter.h"

#include <QComboBox>
#include <QDate>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMap>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Registers the frame under its class name, so it can be created from that name.
THalvexClassRegistrar<TAccountPropFrame> g_registerAccountPropFrame("TAccountPropFrame");

const QString kRequiredMark = QStringLiteral("(*)");

// Turns a code table into (code, text) pairs in the QMap's key order. Without the misc helper the
// list is empty, which leaves radio and list editors with no entries.
QList<QPair<QString, QString>> codeItems(const QString &CodeTable)
{
    QList<QPair<QString, QString>> items;
    if (!HalvexMiscHelper)
        return items;
    const QMap<QString, QString> rows = HalvexMiscHelper->PrepareCodeTable(CodeTable);
    for (auto it = rows.cbegin(); it != rows.cend(); ++it)
        items.append({it.key(), it.value()});
    return items;
}

} // namespace

TAccountPropFrame::TAccountPropFrame(QWidget *AOwner) : THalvexCustomFrame(AOwner)
{
    auto *layout = new QVBoxLayout(pnlClient);
    layout->setContentsMargins(0, 0, 0, 0);
    vgProps = new THalvexPropertyGrid(pnlClient);
    vgProps->setObjectName(QStringLiteral("vgProps"));
    vgProps->setColumnWidth(0, 203);
    vgProps->SetKeysMoveBetweenRows(true);
    layout->addWidget(vgProps);
    // Grid changes made during LoadAccountProps are ignored here; DoAfterLoadProperties reports
    // them once the load ends. A row with a combo box editor also notifies DoOnComboBoRowChanged,
    // after valueChanged has updated its style.
    connect(vgProps, &THalvexPropertyGrid::ValueChanged, this, [this](const QString &Name) {
        if (FLoading)
            return;
        valueChanged(Name);
        if (qobject_cast<QComboBox *>(vgProps->Editor(Name)))
            DoOnComboBoRowChanged(Name);
    });
    // Finds the row whose editor sits in column 1 of the newly current item by scanning every row
    // name. Category rows have no editor, so moving onto one raises no OnPropertyEdit.
    connect(vgProps, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *current) {
        if (!current || !OnPropertyEdit)
            return;
        for (const QString &name : vgProps->RowNames())
            if (QWidget *editor = vgProps->Editor(name); editor && vgProps->itemWidget(current, 1) == editor)
                OnPropertyEdit(name);
    });
}

bool TAccountPropFrame::LoadAccountProps(int aid, const QString &cats, bool Editable,
                                         bool ShowValuesInPropsList, const THalvexAccoutPropList *List,
                                         const QString &subcats)
{
    // Without the account helper the grid keeps its previous rows and false is returned.
    if (!HalvexAccountHelper)
        return false;
    // FLoading must be set before Clear and before rows are added, so the values addPropertyRow
    // writes neither restyle through valueChanged nor raise OnEditValueChanged.
    FLoading = true;
    vgProps->setUpdatesEnabled(false);
    vgProps->Clear();
    FRows.clear();
    FCategoryRows.clear();
    const std::map<QString, QString> categories = HalvexAccountHelper->AccountPropCategory(cats);
    // With a single category no category row is added. catRow stays null, the sub-category rows
    // get a null parent, and FCategoryRows holds no entry for the category itself.
    const bool oneCategory = categories.size() == 1;
    for (const auto &[cat, catLabel] : categories) {
        QTreeWidgetItem *catRow = nullptr;
        if (!oneCategory) {
            catRow = vgProps->AddCategory(catLabel);
            FCategoryRows[cat] = catRow;
        }
        for (const auto &[sub, subLabel] : HalvexAccountHelper->AccountPropSubCategory(cat, subcats)) {
            QTreeWidgetItem *subRow = vgProps->AddCategory(subLabel, catRow);
            // Sub-category rows are keyed category "_" sub-category, e.g. "A_B", beside the plain
            // category keys.
            FCategoryRows[cat + QLatin1Char('_') + sub] = subRow;
            for (const auto &[key, def] : HalvexAccountHelper->QueryAccountPropsWithDef(aid, cat, sub)) {
                QString value = def->DefaultValue;
                bool editable = def->Editable && Editable;
                if (List) {
                    // The list is keyed with "." between the parts, the same form
                    // SaveAccountPropsByNotValidate writes, so a list saved by this frame filters
                    // the next load. A definition missing from the list is skipped entirely; the
                    // search is linear for each definition.
                    const QString listKey =
                        def->Category + QLatin1Char('.') + def->SubCategory + QLatin1Char('.') + def->Name;
                    const auto found = std::find_if(List->begin(), List->end(), [&](const auto &entry) {
                        return entry.first == listKey;
                    });
                    if (found == List->end())
                        continue;
                    if (ShowValuesInPropsList)
                        value = found->second->Value;
                    // In list mode a row is editable only when the caller's flag, the definition's
                    // Editable and its FormEditable are all true.
                    editable = editable && def->FormEditable;
                }
                addPropertyRow(*def, value, editable); // beneath subRow, the grid's current category
            }
        }
    }
    vgProps->setUpdatesEnabled(true);
    FLoading = false;
    // Runs after FLoading is cleared, so derived classes see the loaded values through
    // DoOnComboBoRowChanged.
    DoAfterLoadProperties();
    return true;
}

// Adds one grid row with the editor chosen by EditType, records it in FRows, writes its first
// value and picks its style. When the grid refuses the row, nothing is recorded and no style is
// set.
void TAccountPropFrame::addPropertyRow(const THalvexAccoutPropDef &Def, const QString &Value, bool Editable)
{
    using Kind = THalvexPropertyGrid::TRowKind;
    THalvexPropertyGrid::TRow row;
    // The row name joins the three parts with "_": category "A", sub-category "B" and name "c"
    // give "A_B_c".
    row.Name = Def.Category + QLatin1Char('_') + Def.SubCategory + QLatin1Char('_') + Def.Name;
    // A required row gets "(*)" appended to its caption.
    row.Caption = Def.Label + (Def.Required ? kRequiredMark : QString());
    row.Hint = Def.Description;
    TPropRow prop{Def.Category, Def.SubCategory, Def.Name,          Def.EditType,
                  Def.Required, false,           TRowStyle::Content};
    switch (Def.EditType) {
    case 2:
        row.Kind = Kind::Check;
        break;
    case 8:
        row.Kind = Kind::Date;
        break;
    case 6:
        row.Kind = Kind::Currency;
        row.DisplayFormat = QStringLiteral("#,##0.00");
        break;
    case 7:
        row.Kind = Kind::Currency;
        // A data format ending in "%" marks a percent row. The "%" is cut from the display format
        // and shown as the spin box suffix instead, so "0.00%" gives display format "0.00" with
        // Percent true.
        prop.Percent = Def.DataFormat.endsWith(QLatin1Char('%'));
        row.DisplayFormat = prop.Percent ? Def.DataFormat.chopped(1) : Def.DataFormat;
        break;
    case 3:
        row.Kind = Kind::Radio;
        row.Items = codeItems(Def.CodeTable);
        break;
    default:
        // Any other edit type, unknown ones included, becomes a text box, or a list when the
        // definition names a code table.
        row.Kind = Def.CodeTable.isEmpty() ? Kind::Text : Kind::Combo;
        if (row.Kind == Kind::Combo)
            row.Items = codeItems(Def.CodeTable);
        break;
    }
    if (!vgProps->AddRow(row))
        return;
    // FRows must hold the row before EnterValue and setStyle below, as both return early for an
    // unknown row name.
    FRows[row.Name] = prop;
    if (Def.EditType == 7) {
        auto *spin = qobject_cast<QDoubleSpinBox *>(vgProps->Editor(row.Name));
        if (spin && prop.Percent)
            spin->setSuffix(QStringLiteral("%"));
        bool ok = false;
        // Text that is not a number loads as 0. A percent row shows the stored value times 100:
        // stored "0.125" is written as "12.5000000000" with ten decimals, and saving divides by
        // 100 again.
        double amount = Value.trimmed().toDouble(&ok);
        if (!ok)
            amount = 0;
        // The same factor on load and save: only a percent format shows hundredths.
        vgProps->SetValue(row.Name, QString::number(prop.Percent ? amount * 100 : amount, 'f', 10));
    } else if (Def.EditType == 8) {
        // Date values go through EnterValue, which normalises them to yyyy-MM-dd. A value that is
        // no date is refused there, and the row stays empty.
        if (!Value.isEmpty())
            EnterValue(row.Name, Value);
    } else if (!Value.isEmpty()) {
        vgProps->SetValue(row.Name, Value);
    }
    // Only line edit editors get a length limit, and only when the definition gives a positive
    // size.
    if (auto *edit = qobject_cast<QLineEdit *>(vgProps->Editor(row.Name)); edit && Def.Size > 0)
        edit->setMaxLength(Def.Size);
    vgProps->SetRowEnabled(row.Name, Editable);
    // A row that cannot be edited is shown disabled even when it is required and empty. Only an
    // editable required row without a value starts invalidated.
    if (!Editable)
        setStyle(row.Name, TRowStyle::Disabled);
    else if (Def.Required && !hasValue(row.Name))
        setStyle(row.Name, TRowStyle::Invalidated);
    else
        setStyle(row.Name, TRowStyle::Content);
    DoAfterAddRow(row.Name);
}

// An empty grid value counts as missing; text of only spaces counts as a value.
bool TAccountPropFrame::hasValue(const QString &RowName) const
{
    return !vgProps->Value(RowName).isEmpty();
}

// Records Style in FRows and flags the grid row invalid only for Invalidated. It then paints the
// editor's base colour: white, the palette's button colour, or InvalidatedColor converted by
// VclColor. An unknown row is left alone.
void TAccountPropFrame::setStyle(const QString &RowName, TRowStyle Style)
{
    auto it = FRows.find(RowName);
    if (it == FRows.end())
        return;
    it->second.Style = Style;
    vgProps->SetRowInvalid(RowName, Style == TRowStyle::Invalidated);
    QColor background = Qt::white;
    if (Style == TRowStyle::Disabled)
        background = palette().color(QPalette::Button);
    else if (Style == TRowStyle::Invalidated)
        background = VclColor(InvalidatedColor);
    if (QWidget *editor = vgProps->Editor(RowName)) {
        QPalette p = editor->palette();
        p.setColor(QPalette::Base, background);
        editor->setPalette(p);
    }
}

TAccountPropFrame::TRowStyle TAccountPropFrame::RowStyle(const QString &RowName) const
{
    auto it = FRows.find(RowName);
    // An unknown row name reports Content.
    return it == FRows.end() ? TRowStyle::Content : it->second.Style;
}

// Re-checks a required row after each edit: empty makes it Invalidated, and filled turns
// Invalidated back to Content. A Disabled row is never restyled here, and OnEditValueChanged fires
// for every known row either way.
void TAccountPropFrame::valueChanged(const QString &RowName)
{
    auto it = FRows.find(RowName);
    if (it == FRows.end())
        return;
    if (it->second.Required && !hasValue(RowName))
        setStyle(RowName, TRowStyle::Invalidated);
    else if (it->second.Style == TRowStyle::Invalidated)
        setStyle(RowName, TRowStyle::Content);
    if (OnEditValueChanged)
        OnEditValueChanged(RowName);
}

QString TAccountPropFrame::EnterValue(const QString &RowName, const QString &Text)
{
    auto it = FRows.find(RowName);
    if (it == FRows.end())
        return {};
    // Whitespace-only text for a date row falls through and is written as given.
    if (it->second.EditType == 8 && !Text.trimmed().isEmpty()) {
        const QString t = Text.trimmed();
        // The first ten characters are tried as yyyy-MM-dd, so a date followed by a time part is
        // accepted. Otherwise the whole text is tried with unpadded month and day. Either way the
        // grid receives the padded form.
        QDate date = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
        if (!date.isValid())
            date = QDate::fromString(t, QStringLiteral("yyyy-M-d"));
        // The grid keeps its old value and the message goes back to the caller; addPropertyRow
        // ignores it.
        if (!date.isValid())
            return QStringLiteral("日期非法");
        vgProps->SetValue(RowName, date.toString(QStringLiteral("yyyy-MM-dd")));
        return {};
    }
    vgProps->SetValue(RowName, Text);
    return {};
}

bool TAccountPropFrame::ValidateData()
{
    // Checks rows in grid order and stops at the first required row without a value, so only that
    // row is focused and marked.
    for (const QString &name : vgProps->RowNames()) {
        const TPropRow &row = FRows.at(name);
        if (!row.Required || hasValue(name))
            continue;
        if (QWidget *editor = vgProps->Editor(name))
            editor->setFocus();
        setStyle(name, TRowStyle::Invalidated);
        return false;
    }
    return true;
}

bool TAccountPropFrame::SaveAccountProps(int aid, THalvexAccoutPropList *List)
{
    if (!ValidateData()) {
        PresentMessage(TMessageKind::Warning, QStringLiteral("数据检查"),
                       QStringLiteral("显示为红色的输入框为必填项，请填写后再保存。"), mbsOK, this);
        return false;
    }
    SaveAccountPropsByNotValidate(aid, List);
    return true;
}

void TAccountPropFrame::SaveAccountPropsByNotValidate(int aid, THalvexAccoutPropList *List)
{
    for (const QString &name : vgProps->RowNames()) {
        const TPropRow &row = FRows.at(name);
        QString value = vgProps->Value(name);
        // A cleared row is neither sent to the store nor added to List.
        if (value.isEmpty())
            continue; // an empty editor holds no value
        // Undoes the load-time factor, kept to 15 significant digits: "12.5" becomes "0.125".
        if (row.Percent)
            value = QString::number(value.toDouble() / 100, 'g', 15);
        // With aid 0 or below, such as the -1 of a new account, values go only to List.
        if (aid > 0 && HalvexAccountHelper)
            HalvexAccountHelper->SaveAccountProp(aid, row.Category, row.SubCategory, row.Name, value);
        if (List) {
            auto prop = std::make_unique<THalvexAccoutProp>();
            prop->Category = row.Category;
            prop->SubCategory = row.SubCategory;
            prop->Name = row.Name;
            prop->Value = value;
            // Uses the same "." key form that LoadAccountProps searches for. Entries are appended;
            // List is not cleared first.
            QString key = row.Category + QLatin1Char('.') + row.SubCategory + QLatin1Char('.') + row.Name;
            List->emplace_back(std::move(key), std::move(prop));
        }
    }
}

// Name is a category code or category "_" sub-category. The result is nullptr when there is no
// such entry, which includes the category of a single-category load.
QTreeWidgetItem *TAccountPropFrame::GetCategoryRow(const QString &Name) const
{
    auto it = FCategoryRows.find(Name);
    return it == FCategoryRows.end() ? nullptr : it->second;
}

QWidget *TAccountPropFrame::GetEditorRow(const QString &Name) const
{
    return vgProps->Editor(Name);
}

void TAccountPropFrame::DoAfterAddRow(const QString &RowName)
{
    Q_UNUSED(RowName); // list rows report their changes through the grid's one connection
}

void TAccountPropFrame::DoOnComboBoRowChanged(const QString &RowName)
{
    Q_UNUSED(RowName);
}

void TAccountPropFrame::DoAfterLoadProperties()
{
    // Change signals are muted during a load, so every row, list or not, is passed to
    // DoOnComboBoRowChanged once, letting a derived class react to the loaded values.
    for (const QString &name : vgProps->RowNames())
        DoOnComboBoRowChanged(name);
}
