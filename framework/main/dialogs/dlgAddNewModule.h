#pragma once

#include "framework/core/ui/dlgHalvexCustom.h"
#include "framework/main/HalvexMainExport.h"

#include <QPointer>
#include <functional>
#include <optional>

class QCheckBox;
class QLineEdit;
class THalvexModule;

// A user link: a navigation entry that opens a web address (embedded or not) or a program.
// Whether an address may be shown embedded: its trimmed text begins with "http" or "www" (case
// counts).
HALVEX_MAIN_EXPORT bool UserLinkMayEmbed(const QString &URL);

// The first input error of a link, checked in order: the name, its length in GBK bytes (at most
// 50), the address. Field is the box the focus goes to.
struct TUserLinkInputError
{
    QString Text;
    enum
    {
        fName,
        fURL
    } Field = fName;
};
HALVEX_MAIN_EXPORT std::optional<TUserLinkInputError> CheckUserLinkInput(const QString &Name,
                                                                         const QString &URL);

// Creates ("新建导航") or edits ("编辑导航") a user link. Made once and kept for the process, so the
// embed box keeps its state between uses except where the address rule clears it.
class HALVEX_MAIN_EXPORT TAddNewModuleDialog : public THalvexCustomDialog
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TAddNewModuleDialog(QWidget *AOwner = nullptr);

    QLineEdit *edtName = nullptr;
    QLineEdit *beURL = nullptr;
    QCheckBox *cbEmbed = nullptr;
    // The program the ellipsis button offers; a file dialog unless replaced (tests).
    std::function<QString(QWidget *Parent)> odBrowserFile;

    int CurrentCategoryIndex = -1;
    THalvexModule *EditingModule = nullptr;

    void BrowseFile();

protected:
    void btnOKClick() override;

private:
    void URLChanged();
};

extern HALVEX_MAIN_EXPORT QPointer<TAddNewModuleDialog> AddNewModuleDialog;

// The main window's "new link" in the category with that ArrayIndex, and "edit link"; both return
// when the dialog closes.
HALVEX_MAIN_EXPORT void AddNewModule(int CatIndex);
HALVEX_MAIN_EXPORT void EditModule(THalvexModule *Module);
