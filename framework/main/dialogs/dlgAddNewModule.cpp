/*
 * Checks and edits user links through one dialog, which is made on first use and kept until the
 * application object goes away. AddNewModule and EditModule prepare that single instance (title,
 * target category or module, field contents) and run it modally. btnOKClick validates the input
 * with CheckUserLinkInput. It then updates the module being edited or hands a new module to the
 * main window port. The embed box is enabled only while the address passes UserLinkMayEmbed, and
 * it is unchecked whenever the address fails.
 */
#include "framework/main/dialogs/dlgAddNewModule.h"

#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/catalogue/unitHalvexModule.h"
#include "framework/core/unit/system/unitGbk.h"
#include "framework/core/unit/system/unitPresenter.h"
#include "framework/main/desktop/unitDesktopManager.h"
#include "framework/main/unitMainFormPort.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>

QPointer<TAddNewModuleDialog> AddNewModuleDialog;

namespace {
THalvexClassRegistrar<TAddNewModuleDialog> g_registerAddNewModuleDialog("TAddNewModuleDialog");
constexpr int kMaxLinkNameBytes = 50;

// Created on first call. The post routine deletes the dialog when the application object is
// destroyed, and the QPointer then reads null.
TAddNewModuleDialog &Dialog()
{
    if (!AddNewModuleDialog) {
        AddNewModuleDialog = NewHalvexForm<TAddNewModuleDialog>();
        // Kept for the life of the program; freed with the application object.
        qAddPostRoutine([] { delete AddNewModuleDialog.data(); });
    }
    return *AddNewModuleDialog;
}
} // namespace

bool UserLinkMayEmbed(const QString &URL)
{
    const QString text = URL.trimmed();
    return text.startsWith(QLatin1String("http")) || text.startsWith(QLatin1String("www"));
}

std::optional<TUserLinkInputError> CheckUserLinkInput(const QString &Name, const QString &URL)
{
    const QString name = Name.trimmed();
    if (name.isEmpty())
        return TUserLinkInputError{QStringLiteral("请输入显示名称"), TUserLinkInputError::fName};
    // The limit counts GBK bytes, not characters. A Chinese character takes two bytes, so 25 of
    // them fit but 26 do not, while 50 ASCII letters fit.
    if (GbkEncode(name).size() > kMaxLinkNameBytes)
        return TUserLinkInputError{QStringLiteral("显示名称不能大于50个字符，请修改。"),
                                   TUserLinkInputError::fName};
    // The address is checked only for being blank; any other text passes.
    if (URL.trimmed().isEmpty())
        return TUserLinkInputError{QStringLiteral("请输入或选择目标地址"), TUserLinkInputError::fURL};
    return std::nullopt;
}

TAddNewModuleDialog::TAddNewModuleDialog(QWidget *AOwner) : THalvexCustomDialog(AOwner)
{
    setObjectName(QStringLiteral("AddNewModuleDialog"));
    setWindowTitle(QStringLiteral("创建导航"));
    resize(394 + 105, 151);
    auto *grid = new QGridLayout(pnlClient);
    edtName = new QLineEdit(pnlClient);
    edtName->setObjectName(QStringLiteral("edtName"));
    beURL = new QLineEdit(pnlClient);
    beURL->setObjectName(QStringLiteral("beURL"));
    for (QLineEdit *edit : {edtName, beURL})
        edit->setMinimumWidth(306);
    QAction *ellipsis =
        beURL->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
    ellipsis->setObjectName(QStringLiteral("beURLButton"));
    ellipsis->setText(QStringLiteral("..."));
    cbEmbed = new QCheckBox(pnlClient);
    cbEmbed->setObjectName(QStringLiteral("cbEmbed"));
    grid->addWidget(new QLabel(QStringLiteral("显示名称"), pnlClient), 0, 0);
    grid->addWidget(edtName, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("目标地址"), pnlClient), 1, 0);
    grid->addWidget(beURL, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("内嵌显示"), pnlClient), 2, 0);
    grid->addWidget(cbEmbed, 2, 1);
    grid->setRowStretch(3, 1);

    // The default browse function; replacing this member changes what the ellipsis button offers.
    odBrowserFile = [](QWidget *parent) {
        return QFileDialog::getOpenFileName(parent, QString(), QString(),
                                            QStringLiteral("应用程序可执行文件(*.exe);;所有文件 (*)"));
    };
    connect(ellipsis, &QAction::triggered, this, [this] { HalvexGuard(this, [this] { BrowseFile(); }); });
    connect(beURL, &QLineEdit::textChanged, this, [this] { URLChanged(); });
    // Run once so the embed box starts out matching the empty address: disabled and unchecked.
    URLChanged();
}

void TAddNewModuleDialog::URLChanged()
{
    const bool embed = UserLinkMayEmbed(beURL->text());
    cbEmbed->setEnabled(embed);
    // Unchecking here means an address that may not embed is always saved as an external program.
    if (!embed)
        cbEmbed->setChecked(false);
}

void TAddNewModuleDialog::BrowseFile()
{
    const QString file = odBrowserFile ? odBrowserFile(this) : QString();
    if (file.isEmpty())
        return;
    beURL->setText(file);
    // Linux has no shell display names: the file's base name stands for it.
    const QFileInfo info(file);
    // If the chosen file does not exist, the name box is left as it was. "tool.tar.gz" gives
    // "tool.tar", and ".bashrc", whose base name is empty, falls back to the whole file name.
    if (info.exists())
        edtName->setText(info.completeBaseName().isEmpty() ? info.fileName() : info.completeBaseName());
}

void TAddNewModuleDialog::btnOKClick()
{
    // On an error the warning is shown and focus moves to the box named by the error, and the
    // dialog stays open.
    if (const auto error = CheckUserLinkInput(edtName->text(), beURL->text())) {
        PresentMessage(TMessageKind::Warning, QStringLiteral("信息提示"), error->Text, mbsOK, this);
        (error->Field == TUserLinkInputError::fURL ? beURL : edtName)->setFocus();
        return;
    }
    const QString name = edtName->text().trimmed();
    const QString url = beURL->text().trimmed();
    const int actionType = cbEmbed->isChecked() ? atBrowserFrame : atExternalProgram;
    // Each field is compared before it is written, so UpdateModule is called only when something
    // actually changed.
    if (EditingModule) {
        bool changed = false;
        if (EditingModule->URL != url) {
            EditingModule->URL = url;
            changed = true;
        }
        if (EditingModule->DisplayName() != name) {
            EditingModule->SetDisplayName(name);
            changed = true;
        }
        if (EditingModule->ActionType != actionType) {
            EditingModule->ActionType = actionType;
            changed = true;
        }
        if (changed && HalvexModuleHelper)
            HalvexModuleHelper->UpdateModule(EditingModule);
    } else {
        // A new link starts with ImageIndex -1 and goes to the category index that AddNewModule
        // stored.
        THalvexModule module;
        module.URL = url;
        module.SetDisplayName(name);
        module.ImageIndex = -1;
        module.ActionType = actionType;
        if (IHalvexMainFormPort *main = HalvexMainFormPort())
            main->AddUserLink(module, CurrentCategoryIndex);
    }
    // Reached only with valid input, so the base's OK handling never runs for a rejected entry.
    THalvexCustomDialog::btnOKClick();
}

void AddNewModule(int CatIndex)
{
    TAddNewModuleDialog &dialog = Dialog();
    dialog.setWindowTitle(QStringLiteral("新建导航"));
    dialog.CurrentCategoryIndex = CatIndex;
    // A null EditingModule makes btnOKClick take the branch that creates a new link.
    dialog.EditingModule = nullptr;
    dialog.edtName->clear();
    dialog.beURL->clear();
    dialog.ShowModal();
}

void EditModule(THalvexModule *Module)
{
    if (!Module)
        return;
    TAddNewModuleDialog &dialog = Dialog();
    dialog.setWindowTitle(QStringLiteral("编辑导航"));
    dialog.EditingModule = Module;
    dialog.edtName->setText(Module->DisplayName());
    dialog.beURL->setText(Module->URL);
    dialog.cbEmbed->setChecked(Module->ActionType == atBrowserFrame);
    // EditingModule is cleared whether the modal run returns or throws, so a later OK on a new
    // link never writes into this module.
    try {
        dialog.ShowModal();
    } catch (...) {
        dialog.EditingModule = nullptr;
        throw;
    }
    dialog.EditingModule = nullptr;
}
