#pragma once

#include "framework/main/HalvexMainExport.h"

#include <QIcon>
#include <QPointer>
#include <QStringList>
#include <QTabWidget>
#include <QToolButton>
#include <functional>

// A page of the closeable page control: a plain widget with the tag the desktop keeps on it (a
// module's index, or -1 for a ready frame without a catalogue module).
class HALVEX_MAIN_EXPORT TcxTabSheet : public QWidget
{
    Q_OBJECT
public:
    explicit TcxTabSheet(QWidget *parent = nullptr);
    int Tag = -1;
};

// The close button that the page control puts on its active tab: it shows the hovered picture
// while the mouse is over it.
class HALVEX_MAIN_EXPORT TCloseButton : public QToolButton
{
    Q_OBJECT
public:
    explicit TCloseButton(QWidget *parent = nullptr);
    QIcon DispGlyph, ClickGlyph;
    bool IFEnter = false;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
};

// A page control with a small close button on the active tab only. Tabs whose trimmed caption is
// in the no-close list, or for which OnAllowCloseBtnEvent refuses, get no button. A page change
// can be refused by OnPageChanging; the page shown before comes back then. Tab hints are the
// pages' tool tips.
// The button is placed over the right end of the active tab, whose caption gets blanks appended to
// make room for it.
class HALVEX_MAIN_EXPORT TcxCloseablePageControl : public QTabWidget
{
    Q_OBJECT
public:
    explicit TcxCloseablePageControl(QWidget *parent = nullptr);

    // Asked before the button shows on a tab; AllowTabBtn starts true.
    std::function<void(bool &AllowTabBtn)> OnAllowCloseBtnEvent;
    // Asked when the close button is pressed; the page is closed only when CanClose stays true.
    std::function<void(bool &CanClose)> OnCanClose;
    // Asked before another page becomes active (NewPage may be null when none is left).
    std::function<void(QWidget *NewPage, bool &AllowChange)> OnPageChanging;
    // Told after the active page changed.
    std::function<void()> OnChange;

    void SetBtnDispGlyph(const QIcon &Icon);
    void SetBtnClickGlyph(const QIcon &Icon);
    void AddNoCloseTab(const QString &Caption);
    void DelNoCloseTab(const QString &Caption);
    const QStringList &NoCloseList() const { return FNoCloseList; }
    void init() { ChangeEvent(); }

    // The tab the close button sits on, or -1 when it is hidden.
    int CloseButtonTab() const;
    TCloseButton *CloseBtn() const { return FCloseBtn; }
    // A new page with a caption; the tab stays hidden when Hidden.
    TcxTabSheet *AddSheet(const QString &Caption, int Tag, bool Hidden);
    TcxTabSheet *Sheet(int Index) const { return qobject_cast<TcxTabSheet *>(widget(Index)); }
    // Makes Index the active page through the page-change question; false when refused.
    bool SetActivePageIndex(int Index);

protected:
    // The button's own close: asks OnCanClose, then removes and frees the active page.
    virtual bool DoCanClose();
    virtual void DoClose();
    void tabInserted(int Index) override;
    void tabRemoved(int Index) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void ChangeEvent();
    void PlaceCloseButton();
    void Change(int Index);
    void CloseBtnClick();

    TCloseButton *FCloseBtn = nullptr;
    QStringList FNoCloseList;
    QPointer<QWidget> FPreTab;
    int FButtonTab = -1;
    bool FReverting = false;
};
