#include "framework/web/unitBrowserChildWindow.h"

#include "framework/core/ui/HalvexBusyAnimation.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/system/unitPresenter.h"
#include "framework/web/formBrowserPopup.h"
#include "framework/web/formHalvexBrowser.h"
#include "framework/web/frameBrowserPopup.h"
#include "framework/web/unitWebBrowserContainer.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>
#include <QWebEngineSettings>

using namespace halvex::msg;

TPopupBrowserForm *TBrowserChildWindows::CreatePopupBrowserForm(THalvexBrowserFrame &Frame)
{
    return NewHalvexForm<TPopupBrowserForm>(Frame.GetRootBrowserFrame());
}

THalvexWebPage *TBrowserChildWindows::NewWindowPage(THalvexBrowserFrame &Frame)
{
    auto *page = new THalvexWebPage(&Frame);
    // Opens no window of its own until it is shown: what its opener writes into it may open and
    // write a blank window too, and a view then adopting the written page ends the program.
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    return page;
}

QWebEnginePage *TBrowserChildWindows::Open(THalvexBrowserFrame &Frame, QWebEnginePage::WebWindowType)
{
    if (Frame.FChildWindow.Has(TBrowserChildWindowProps::cwIgnored)) {
        // An ordinary browser window of its own, without the module's pop-up settings.
        QPointer<THalvexWebPage> page = NewWindowPage(Frame);
        WhenShowable(page, [page] {
            auto *form = NewHalvexForm<THalvexBrowserForm>();
            form->FreeOnClose = true;
            auto *frame = new THalvexBrowserFrame(form);
            frame->afterConstruction();
            form->SetBrowserFrame(frame);
            frame->wbMain->AdoptPage(page);
            frame->SetActive(true);
            form->show();
        });
        return page;
    }
    if (Frame.FChildWindow.Has(TBrowserChildWindowProps::cwForbidden))
        return nullptr;
    // The engine needs the new page now, but the page's fields can only be read asynchronously:
    // the new window loads into a hidden staging page that is adopted or dropped once they are read.
    QPointer<THalvexWebPage> staging = NewWindowPage(Frame);
    const THalvexBrowserFrame::TGuard self = Frame.Guard();
    // The opener's origin comes from the engine, never from the page's script, which can make its
    // answers read as anything; it is asked again with the answer, so that it is still the origin
    // of the document the fields came from.
    const QPointer<QWebEnginePage> opener = Frame.wbMain->page();
    const QString origin = TWebBrowserContainer::DocumentOrigin(opener);
    auto answered = [self, staging, opener, origin](const QVariant &result) {
        const QStringList fields = result.toStringList();
        if (!self) {
            delete staging.data();
            return;
        }
        // Only the service's own pages may open a catalogue module, by the rule that gives pages the
        // host object: any other page's module field is no more than a pop-up.
        // And only the page's main frame: a frame of another origin inside a trusted page opens
        // an ordinary pop-up, though the fields read are the main frame's.
        const bool trusted = opener && opener == self->wbMain->page() &&
                             TWebBrowserContainer::DocumentOrigin(opener) == origin &&
                             TWebBrowserContainer::IsTrustedOrigin(origin) &&
                             fields.value(3) == QLatin1String("1");
        QString name = fields.value(0).isEmpty() ? fields.value(1) : fields.value(0);
        if (!trusted)
            name.clear();
        if (!name.isEmpty() || !staging) {
            OpenChildWindow(*self, staging, name, fields.value(2));
            return;
        }
        const QString title = fields.value(2);
        WhenShowable(staging, [self, staging, title] {
            if (self)
                OpenChildWindow(*self, staging, QString(), title);
            else
                delete staging.data();
        });
    };
    const auto *openerPage = qobject_cast<const THalvexWebPage *>(opener.data());
    const QString byMainFrame = openerPage
                                    ? openerPage->OpenedByMainFrameScript(openerPage->RequestedWindowUrl())
                                    : QStringLiteral("false");
    const QString script = QStringLiteral("(function(v,m){return [v('HalvexModuleName'),v('OpenModuleName'),"
                                          "v('HalvexWindowTitle'),m?'1':'0'];})(%1,%2)")
                               .arg(THalvexBrowserFrame::ElementValueScript(), byMainFrame);
    opener->runJavaScript(script, QWebEngineScript::MainWorld, answered);
    return staging;
}

namespace {

bool showsWebDocument(const QWebEnginePage *page)
{
    const QString scheme = page->url().scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// A written document that holds nothing yet: no text and no element but html, head and body.
bool holdsNothing(const QString &html)
{
    static const QRegularExpression frame(QStringLiteral("</?(html|head|body)\\b[^>]*>|\\s"),
                                          QRegularExpression::CaseInsensitiveOption);
    return QString(html).remove(frame).isEmpty();
}

// How long a blank window's content must stay the same before it is rehomed, how long a window
// that holds nothing waits for its opener to write (a print page is filled a moment after it opens),
// and how long an opener that keeps writing is waited for.
constexpr int kSettleMs = 150;
constexpr int kBlankRounds = 14;
constexpr int kLastRound = 40;

// Gives a page still on its first, blank document a load of its own with the content it holds, once
// that content has stopped changing, and shows the page when that load (and no other) has shown
// it. A page whose rehoming fails is never shown: the view would end the program; it is freed.
void rehome(const QPointer<THalvexWebPage> &page, const std::function<void()> &show, const QString &previous,
            int round)
{
    page->toHtml([page, show, previous, round](const QString &html) {
        if (!page)
            return;
        if (showsWebDocument(page)) {
            show(); // the opener sent it to a web address meanwhile
            return;
        }
        const bool settled =
            (round > 0 && html == previous && (!holdsNothing(html) || round >= kBlankRounds)) ||
            round >= kLastRound;
        if (!settled) {
            QTimer::singleShot(kSettleMs, page,
                               [page, show, html, round] { rehome(page, show, html, round + 1); });
            return;
        }
        auto *once = new QObject(page);
        const QUrl address = page->LoadWrittenContent(html);
        QObject::connect(page, &QWebEnginePage::loadingChanged, once,
                         [once, page, show, address](const QWebEngineLoadingInfo &info) {
                             if (info.url() != address ||
                                 info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
                                 return;
                             delete once;
                             if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus && page &&
                                 page->url() == address)
                                 show();
                             else if (page)
                                 page->deleteLater();
                         });
    });
}

} // namespace

// The engine (6.4) ends the program when a view shows a new window whose first, blank document its
// opener changed (document.write, DOM changes): the change is reported once the page has a view, and
// handling that report dereferences what a never-navigated page lacks. A page that has loaded a
// document of its own is safe, so a new window that shows no web address by the time it is to be
// shown first loads, hidden, the content its opener wrote into it, and is shown once that load ends.
void TBrowserChildWindows::WhenShowable(const QPointer<THalvexWebPage> &page, std::function<void()> shown)
{
    if (!page)
        return;
    const std::function<void()> show = [page, shown] {
        if (page)
            page->settings()->resetAttribute(QWebEngineSettings::JavascriptCanOpenWindows);
        shown();
    };
    if (showsWebDocument(page)) {
        show();
        return;
    }
    if (page->LoadFinished()) {
        rehome(page, show, QString(), 0);
        return;
    }
    // A navigation to a web address may still be on its way: the page shows as soon as it shows
    // that address; a load that ends without one leaves the blank document to be rehomed.
    auto *once = new QObject(page);
    QObject::connect(page, &QWebEnginePage::urlChanged, once, [once, page, show] {
        if (showsWebDocument(page)) {
            delete once;
            show();
        }
    });
    QObject::connect(page, &QWebEnginePage::loadFinished, once, [once, page, show] {
        delete once;
        if (showsWebDocument(page))
            show();
        else
            rehome(page, show, QString(), 0);
    });
}

void TBrowserChildWindows::OpenChildWindow(THalvexBrowserFrame &Frame, QPointer<THalvexWebPage> staging,
                                           const QString &moduleName, const QString &title)
{
    if (!staging)
        return;
    if (!moduleName.isEmpty()) {
        delete staging.data();
        THalvexMessage message;
        message.Window = HandleOf(Frame.GetMainForm());
        message.Msg = WM_ACTIVEMODULE;
        message.Text = moduleName;
        SendMessage(message);
        return;
    }
    const QString caption = title.trimmed().isEmpty() ? Frame.FChildWindow.Title : title;
    TPopupBrowserForm *popup = ChoosePopup(Frame);
    if (!popup) {
        delete staging.data();
        return;
    }
    THalvexBrowserFrame *frame = AdoptInPopupFrame(Frame, popup, staging);
    popup->setWindowTitle(HalvexSystemConfig ? HalvexSystemConfig->UIMainTitle() : QString());
    frame->show();
    popup->setWindowFlag(Qt::WindowStaysOnTopHint,
                         Frame.FChildWindow.Has(TBrowserChildWindowProps::cwTopMost));
    if (!caption.trimmed().isEmpty())
        popup->setWindowTitle(caption);
    ShowPopup(Frame, popup, frame);
}

TPopupBrowserForm *TBrowserChildWindows::ChoosePopup(THalvexBrowserFrame &Frame)
{
    if (!Frame.FChildWindow.Has(TBrowserChildWindowProps::cwSingle)) {
        TPopupBrowserForm *popup = CreatePopupBrowserForm(Frame);
        if (popup)
            popup->FreeOnClose = true;
        return popup;
    }
    auto *kept = qobject_cast<TPopupBrowserForm *>(Frame.FPopupBrowserForm.data());
    if (!kept) {
        kept = CreatePopupBrowserForm(Frame);
        kept->FreeOnClose = false;
        Frame.FPopupBrowserForm = kept;
    } else if (Frame.FChildWindow.Has(TBrowserChildWindowProps::cwConfirmBeforeReplace) &&
               kept->isVisible()) {
        const int answer =
            PresentMessage(TMessageKind::Info, QStringLiteral("系统提示"),
                           QStringLiteral("您已经打开一个窗口，如果打开新的窗口将关闭原来的窗口。\n"
                                          "是否继续打开新窗口？"),
                           mbsYesNo, Frame.window());
        if (answer != mrYes) {
            kept->raise();
            kept->activateWindow();
            return nullptr;
        }
    }
    return kept;
}

THalvexBrowserFrame *TBrowserChildWindows::AdoptInPopupFrame(THalvexBrowserFrame &Frame,
                                                             TPopupBrowserForm *popup,
                                                             THalvexWebPage *staging)
{
    const THalvexBrowserFrame::TGuard self = Frame.Guard();
    popup->OnWindowClose = [self](QObject *Sender) {
        if (self)
            self->DonOnChildWindowClose(Sender);
    };
    THalvexBrowserFrame *frame = popup->BrowserPopupFrame();
    if (!frame) {
        frame = new TBrowserPopupFrame(popup);
        frame->afterConstruction();
        popup->SetBrowserPopupFrame(frame);
    }
    frame->SetParentForm(popup);
    frame->pnlTitle->show();
    frame->gifLoader->hide();
    frame->FDocumentCompleted = false;
    frame->FChildWindow.Flags = (frame->FChildWindow.Flags & ~TBrowserChildWindowProps::cwMaximized) |
                                (Frame.FChildWindow.Flags & TBrowserChildWindowProps::cwMaximized);
    if (Frame.wbMain->OnShowMessage() && !frame->wbMain->OnShowMessage())
        frame->wbMain->SetOnShowMessage(Frame.wbMain->OnShowMessage());
    frame->wbMain->AdoptPage(staging);
    if (staging->LoadFinished())
        frame->DocumentComplete(true);
    return frame;
}

void TBrowserChildWindows::ShowPopup(THalvexBrowserFrame &Frame, TPopupBrowserForm *popup,
                                     THalvexBrowserFrame *frame)
{
    const bool animated = Frame.FChildWindow.Has(TBrowserChildWindowProps::cwAnimated);
    const bool fixedSize = Frame.FChildWindow.Has(TBrowserChildWindowProps::cwFixedSize);
    if (Frame.FChildWindow.Has(TBrowserChildWindowProps::cwMaximized) && !animated && !fixedSize) {
        if (!frame->Active())
            frame->SetActive(true);
        popup->showMaximized();
        return;
    }
    popup->setWindowState(Qt::WindowNoState);
    const QSize size = Frame.FChildWindow.WindowSize();
    popup->resize(size);
    if (fixedSize) {
        popup->setFixedSize(size);
        popup->setWindowFlags((popup->windowFlags() & ~Qt::WindowMaximizeButtonHint) |
                              Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    }
    if (!frame->Active())
        frame->SetActive(true);
    // Placed once shown: a window centres itself the first time it shows.
    if (animated) {
        popup->setAttribute(Qt::WA_ShowWithoutActivating);
        popup->show();
        popup->FixPosition();
        popup->Timer1->start();
    } else {
        popup->show();
        popup->move(
            Frame.FChildWindow.WindowPlace(popup->pos(), size, QGuiApplication::primaryScreen()->geometry()));
    }
}
