/*
 * Builds the fixed-size offline-login notice in code: a centred, wrapped message, a horizontal
 * rule, and a row with the "不再提醒" box and an OK button. The box writes the shared setting on each
 * click, and ShouldShow reads the same key to decide whether the notice is due.
 */
#include "framework/main/login/formOfflineHint.h"

#include "framework/core/unit/catalogue/unitHalvexSystem.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
THalvexClassRegistrar<TOfflineHintForm> g_registerOfflineHintForm("TOfflineHintForm");
constexpr THalvexCheckedKey kSettingKey = ConfigKeyName("SYSTEM.MESSAGESHOWFORM");
} // namespace

TOfflineHintForm::TOfflineHintForm(QWidget *AOwner) : THalvexCustomForm(AOwner)
{
    setWindowTitle(QStringLiteral("离线登录提示框"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(392, 190);
    auto *layout = new QVBoxLayout(this);
    lblMessage = new QLabel(
        QStringLiteral(
            "友情提醒 "
            "\r\n\r\n尊敬的用户您当前的状态是离线状态，部分功能不能正常使用，如果希望能体验更多在线服务"
            "功能（如在线咨询、自动升级、在线通知），建议您在线登录使用，谢谢!"),
        this);
    lblMessage->setWordWrap(true);
    lblMessage->setAlignment(Qt::AlignCenter);
    lblMessage->setFixedSize(377, 145);
    SetDesignFont(lblMessage, QStringLiteral("宋体"), 12);
    layout->addWidget(lblMessage);
    auto *bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::HLine);
    layout->addWidget(bevel);
    auto *panel = new QHBoxLayout;
    chbTsxx = new QCheckBox(QStringLiteral("不再提醒"), this);
    btnConfirm = new QPushButton(QStringLiteral("确定"), this);
    btnConfirm->setFixedSize(75, 25);
    panel->addWidget(chbTsxx);
    panel->addStretch();
    panel->addWidget(btnConfirm);
    layout->addLayout(panel);
    // The button needs no click handler: its modal result closes the dialog with mrOk.
    SetButtonModalResult(btnConfirm, mrOk);
    // The lambda captures nothing and writes the global setting at once, so the choice holds
    // whether or not the dialog is confirmed.
    connect(chbTsxx, &QCheckBox::clicked, this, [](bool checked) {
        HalvexSystemConfig->SetGlobalValue(kSettingKey, checked ? QStringLiteral("-1") : QStringLiteral("1"));
    });
}

bool TOfflineHintForm::ShouldShow()
{
    // A value that does not parse as a number gives 0 and hides the hint, just as "-1" does; "1"
    // shows it.
    return HalvexSystemConfig->GetGlobalValue(kSettingKey).trimmed().toInt() > 0;
}
