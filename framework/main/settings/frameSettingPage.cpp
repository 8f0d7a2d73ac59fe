/*
 * Base of the settings pages: a named widget that turns user edits of its child inputs into one
 * Changed signal, plus a helper for note labels. HookChanges connects only the children that exist
 * when it runs, so a page calls it after building all its widgets.
 */
#include "framework/main/settings/frameSettingPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

THalvexSettingPage::THalvexSettingPage(const char *Name, QWidget *Parent) : QWidget(Parent)
{
    setObjectName(QString::fromLatin1(Name));
}

void THalvexSettingPage::HookChanges()
{
    // Each hooked signal fires only on a user action (textEdited, activated, clicked), not on
    // setText, setCurrentIndex or setChecked, so loading values into a page never reports a
    // change.
    const auto changed = [this] { emit Changed(); };
    for (QLineEdit *edit : findChildren<QLineEdit *>())
        connect(edit, &QLineEdit::textEdited, this, changed);
    for (QComboBox *combo : findChildren<QComboBox *>())
        connect(combo, &QComboBox::activated, this, changed);
    for (QCheckBox *box : findChildren<QCheckBox *>())
        connect(box, &QCheckBox::clicked, this, changed);
    for (QRadioButton *radio : findChildren<QRadioButton *>())
        connect(radio, &QRadioButton::clicked, this, [this, radio] { RadioClicked(radio); });
}

void THalvexSettingPage::RadioClicked(QRadioButton *)
{
    emit Changed();
}

QLabel *THalvexSettingPage::Note(const QString &Text, QWidget *Parent, bool Red)
{
    auto *label = new QLabel(Text, Parent);
    label->setWordWrap(true);
    if (Red)
        label->setStyleSheet(QStringLiteral("color: red;"));
    return label;
}
