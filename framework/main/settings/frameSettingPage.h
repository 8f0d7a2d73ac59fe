#pragma once

#include "framework/main/HalvexMainExport.h"

#include <QWidget>

class QLabel;
class QRadioButton;

// A page of the settings dialog. It builds its own widgets, each named as the page's field (tests find
// them by name), fills them from the configuration store and writes them back; the dialog keeps the one
// transaction of Apply. An edit the user makes is told by Changed, which enables the dialog's Apply.
class HALVEX_MAIN_EXPORT THalvexSettingPage : public QWidget
{
    Q_OBJECT
public:
    THalvexSettingPage(const char *Name, QWidget *Parent);

    // Hooks every text edit, combo box, check box and radio button of the page to Changed; made
    // once, after the page is built.
    virtual void HookChanges();

signals:
    void Changed();

protected:
    // A radio button the user clicked; tells Changed.
    virtual void RadioClicked(QRadioButton *Radio);

    // A note line of the page, red for the ones that warn.
    static QLabel *Note(const QString &Text, QWidget *Parent, bool Red = false);
};

// Gives a widget its object name and returns it.
template <class W> W *HalvexNamed(W *Widget, const char *Name)
{
    Widget->setObjectName(QString::fromLatin1(Name));
    return Widget;
}
