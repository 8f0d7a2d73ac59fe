/*
 * A shared fixture for tests of the browser frame, holding what those tests need and tearing it
 * down in reverse order. The web package starts once per suite. Each test gets a message receiver
 * installed as the application's main form, which collects the text of every WM_ACTIVEMODULE
 * message into openedModules. A test builds frames with newFrame, points them at a loopback page
 * with openAndLoad, and finds open pop-up windows with popups.
 */
#pragma once

#include "WebTestSupport.h"

#include "framework/core/unit/app/unitHalvexApplication.h"
#include "framework/core/unit/app/unitMessageEventHandler.h"
#include "framework/core/unit/catalogue/unitHalvexModule.h"
#include "framework/web/formBrowserPopup.h"
#include "framework/web/frameBrowser.h"
#include "packages/halvex_web/HalvexWebPackage.h"
#include "support/Guards.h"
#include "support/WidgetTestSupport.h"

#include <QApplication>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace halvex::test {

// The browser package started, a main window that records the modules it is asked to open, a host
// widget for browser frames, and a loopback server for their pages.
class BrowserFrameFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        StartSuitePackages({{"halvex_web", halvex_web_initialize, halvex_web_finalize}});
    }
    static void TearDownTestSuite() { StopSuitePackages(); }

    void SetUp() override
    {
        mainForm =
            std::make_unique<halvex::msg::THalvexMessageReceiver>([this](halvex::msg::THalvexMessage &m) {
                if (m.Msg == halvex::msg::WM_ACTIVEMODULE)
                    openedModules << m.Text;
            });
        // The previous main form is kept so TearDown can restore it after the receiver is gone.
        previousMainForm = SetApplicationMainForm(mainForm.get());
        host = std::make_unique<QWidget>();
        host->resize(800, 600);
        host->show();
    }
    void TearDown() override
    {
        // The host and the frames under it go first, while the receiver they may message still
        // exists; the main form is restored before the receiver is freed.
        host.reset();
        SetApplicationMainForm(previousMainForm);
        mainForm.reset();
        processUntil([] { return false; }, 50); // let deleteLater run
    }

    THalvexBrowserFrame *newFrame(const QString &extProps = {})
    {
        // Each call replaces the fixture's module, so a test makes one frame at a time and changes
        // that frame's module through module.
        module = std::make_unique<THalvexModule>();
        module->ModuleName = "WEB";
        module->ExtProps = extProps;
        auto *frame = new THalvexBrowserFrame(host.get());
        // afterConstruction runs before the module is set, as it would for a frame the program
        // creates.
        frame->afterConstruction();
        frame->SetModule(module.get());
        frame->resize(700, 500);
        frame->show();
        return frame;
    }
    bool openAndLoad(THalvexBrowserFrame *frame, const std::string &path,
                     const std::string &host = "127.0.0.1")
    {
        frame->SetURL(pages.url(path, host));
        frame->SetActive(true);
        // Requires both the completed flag and the expected address, so the completion of an
        // earlier page does not count.
        return processUntil([&] {
            return frame->DocumentCompleted() && frame->wbMain->url() == QUrl(pages.url(path, host));
        });
    }
    static QList<TPopupBrowserForm *> popups()
    {
        QList<TPopupBrowserForm *> list;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *p = qobject_cast<TPopupBrowserForm *>(w); p && p->isVisible())
                list << p;
        return list;
    }

    WebPages pages;
    std::unique_ptr<halvex::msg::THalvexMessageReceiver> mainForm;
    QObject *previousMainForm = nullptr;
    QStringList openedModules;
    std::unique_ptr<QWidget> host;
    std::unique_ptr<THalvexModule> module;
};

} // namespace halvex::test
