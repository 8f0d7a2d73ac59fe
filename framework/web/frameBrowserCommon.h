#pragma once

#include "framework/web/frameBrowser.h"

// The registered frame class ("TBrowserCommonFrame") that catalogue modules name to show their
// address: activation loads the module's URL.
class HALVEX_WEB_EXPORT TBrowserCommonFrame : public THalvexBrowserFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TBrowserCommonFrame(QWidget *AOwner = nullptr) : THalvexBrowserFrame(AOwner) {}
    void SetActive(bool Value) override;
};
