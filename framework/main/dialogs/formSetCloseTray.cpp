/*
 * The close question dialog asks what the main window's close box should do: hide the program to
 * the tray or exit it. It also offers a box for not asking again. The constructor builds a
 * question icon, two exclusive choices, a check box and OK/Cancel, then preselects a choice from
 * the stored close mode. OK writes the check box as "1" or "0" to the current user's registry
 * under a key built from the main version name, stores the chosen close mode when a system
 * configuration exists and ends with mrOk. Cancel ends with mrCancel and writes nothing.
 */
#include "framework/main/dialogs/formSetCloseTray.h"

#include "framework/core/unit/app/unitExceptionCatcher.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitSystem.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

// A QPointer, so it reads null once the form it points to is destroyed.
QPointer<TSetCloseTrayForm> SetCloseTrayForm;

namespace {
// Registers the class under its name at static initialisation, so the form can be created from
// that name.
THalvexClassRegistrar<TSetCloseTrayForm> g_registerSetCloseTrayForm("TSetCloseTrayForm");
} // namespace

// Joins a fixed prefix, the version name and ".exe". Without a version name (no configuration) the
// key ends in "Halvex-Tray-.exe".
QString CloseTrayRegistryKey(const QString &MainVersionName)
{
    return QStringLiteral("Software\\Vossek\\Halvex\\Halvex-Tray-") + MainVersionName +
           QStringLiteral(".exe");
}

TSetCloseTrayForm::TSetCloseTrayForm(QWidget *AOwner) : THalvexCustomForm(AOwner)
{
    setObjectName(QStringLiteral("SetCloseTrayForm"));
    // A dialog frame with a system menu and a close button only, and the fixed-size hint on
    // Windows.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("关闭提示"));

    auto *outer = new QVBoxLayout(this);
    outer->addLayout(BuildChoices());
    auto *bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    outer->addWidget(bevel);
    outer->addLayout(BuildButtons());
    // 265 x 134, or what the captions need where the system's font is wider.
    setFixedSize(sizeHint().expandedTo(QSize(265, 134)));

    // One choice is always made: a stored value other than 0 or 1 offers the tray.
    const int closeModal = HalvexSystemConfig ? HalvexSystemConfig->MainFormCloseModal() : -1;
    (closeModal == 1 ? rdoExit : rdoMin)->setChecked(true);

    // Enter presses OK. Escape and Cancel end the dialog with mrCancel without running
    // btnConfirmClick, so nothing is stored on that path.
    SetDefaultButton(btnConfirm);
    SetCancelButton(btnCancel);
    SetButtonModalResult(btnCancel, mrCancel);
    // The confirm handler runs inside HalvexGuard with this form.
    connect(btnConfirm, &QPushButton::clicked, this,
            [this] { HalvexGuard(this, [this] { btnConfirmClick(); }); });
}

QLayout *TSetCloseTrayForm::BuildChoices()
{
    auto *top = new QHBoxLayout;
    img1 = new QLabel(this);
    img1->setObjectName(QStringLiteral("img1"));
    // The current style's question icon, drawn at 48 x 48 to fill the fixed label.
    img1->setFixedSize(48, 48);
    img1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(48, 48));
    top->addWidget(img1, 0, Qt::AlignTop);
    auto *choices = new QVBoxLayout;
    choices->addWidget(new QLabel(QStringLiteral("您点击了关闭按钮，您是想："), this));
    rdoMin = new QRadioButton(QStringLiteral("最小化到系统托盘区，不退出程序"), this);
    rdoMin->setObjectName(QStringLiteral("rdoMin"));
    rdoExit = new QRadioButton(QStringLiteral("退出程序"), this);
    rdoExit->setObjectName(QStringLiteral("rdoExit"));
    // A click on the checked one leaves it checked.
    auto *group = new QButtonGroup(this);
    group->addButton(rdoMin);
    group->addButton(rdoExit);
    choices->addWidget(rdoMin);
    choices->addWidget(rdoExit);
    top->addLayout(choices, 1);
    return top;
}

QLayout *TSetCloseTrayForm::BuildButtons()
{
    auto *bottom = new QHBoxLayout;
    chkTx = new QCheckBox(QStringLiteral("不再提醒"), this);
    chkTx->setObjectName(QStringLiteral("chkTx"));
    btnConfirm = new QPushButton(QStringLiteral("确定"), this);
    btnConfirm->setObjectName(QStringLiteral("btnConfirm"));
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    bottom->addWidget(chkTx);
    bottom->addStretch(1);
    // Both buttons get the same fixed 75 x 25 size and sit after the stretch, at the right end of
    // the row.
    for (QPushButton *button : {btnConfirm, btnCancel}) {
        button->setFixedSize(75, 25);
        bottom->addWidget(button);
    }
    return bottom;
}

void TSetCloseTrayForm::btnConfirmClick()
{
    // The version name is empty without a configuration, so the key is still written, under the
    // prefix-only name.
    const QString versionName = HalvexSystemConfig ? HalvexSystemConfig->MainVersionName() : QString();
    WriteRegKeyValue(QStringLiteral("HKEY_CURRENT_USER"), CloseTrayRegistryKey(versionName),
                     QStringLiteral("SetCloseTray"),
                     chkTx->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    if (HalvexSystemConfig) {
        // 1 for exit and 0 for the tray, the same coding the constructor reads when it preselects
        // a choice.
        HalvexSystemConfig->SetMainFormCloseModal(rdoExit->isChecked() ? 1 : 0);
    }
    SetModalResult(mrOk);
}
