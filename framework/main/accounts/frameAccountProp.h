#pragma once

#include "framework/core/service/unitHalvexAccount.h"
#include "framework/core/ui/HalvexPropertyGrid.h"
#include "framework/core/ui/frameHalvexCustom.h"
#include "framework/main/HalvexMainExport.h"

#include <QString>
#include <functional>
#include <map>

class QTreeWidgetItem;

// The typed property grid of one account, built from the property definitions of the local store:
// a row per visible definition beneath its category and sub-category, with the editor its EditType
// names (2 check box, 8 date, 6 amount, 7 amount in the definition's format, 3 radio group of the
// code table, else a text box or, with a code table, a list of its entries). Each row keeps its
// category, sub-category and name, so names holding "_" read back whole.
class HALVEX_MAIN_EXPORT TAccountPropFrame : public THalvexCustomFrame
{
    Q_OBJECT
public:
    enum class TRowStyle
    {
        Content,    // white
        Disabled,   // button face: not editable
        Invalidated // light red: required and empty
    };
    using TRowEvent = std::function<void(const QString &RowName)>;

    Q_INVOKABLE explicit TAccountPropFrame(QWidget *AOwner = nullptr);

    THalvexPropertyGrid *vgProps = nullptr;
    // 13421823 as the system stores colours (0x00BBGGRR).
    static constexpr quint32 InvalidatedColor = 13421823;
    TRowEvent OnPropertyEdit;     // the focus moved to another row
    TRowEvent OnEditValueChanged; // a row's value changed

    // Builds the grid for account aid (-1: the definitions' defaults). cats and subcats filter the
    // categories (empty: all). With List, only the properties it holds are shown, with its values
    // when ShowValuesInPropsList, and they are editable only when their definition is FormEditable.
    bool LoadAccountProps(int aid, const QString &cats, bool Editable, bool ShowValuesInPropsList,
                          const THalvexAccoutPropList *List, const QString &subcats);
    // ValidateData, then SaveAccountPropsByNotValidate; a failed check shows why and returns false.
    bool SaveAccountProps(int aid, THalvexAccoutPropList *List);
    // Stores each row with a value for aid (when above 0) and adds it to List (when given).
    void SaveAccountPropsByNotValidate(int aid, THalvexAccoutPropList *List);
    // False, with the first required row without a value focused, when there is one.
    bool ValidateData();

    QTreeWidgetItem *GetCategoryRow(const QString &Name) const;
    QWidget *GetEditorRow(const QString &Name) const;
    // The grid's row names (category "_" sub-category "_" name), in order.
    QStringList RowNames() const { return vgProps->RowNames(); }
    TRowStyle RowStyle(const QString &RowName) const;
    // Sets a row from text as typed into its editor; a date row refuses a text that is not a
    // date and returns "日期非法" (the row keeps its value). Empty when taken.
    QString EnterValue(const QString &RowName, const QString &Text);

protected:
    virtual void DoAfterAddRow(const QString &RowName);
    // Told when a list row changed (nothing here).
    virtual void DoOnComboBoRowChanged(const QString &RowName);
    virtual void DoAfterLoadProperties();

private:
    struct TPropRow
    {
        QString Category, SubCategory, Name;
        qint16 EditType = 0;
        bool Required = false;
        bool Percent = false; // type 7 shown in percent: the stored value times 100
        TRowStyle Style = TRowStyle::Content;
    };
    void addPropertyRow(const THalvexAccoutPropDef &Def, const QString &Value, bool Editable);
    void setStyle(const QString &RowName, TRowStyle Style);
    void valueChanged(const QString &RowName);
    bool hasValue(const QString &RowName) const;

    std::map<QString, TPropRow> FRows;
    std::map<QString, QTreeWidgetItem *> FCategoryRows;
    bool FLoading = false;
};
