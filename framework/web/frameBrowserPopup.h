#pragma once

#include "framework/web/frameBrowser.h"

// The frame of a pop-up window: a browser frame without changes.
class HALVEX_WEB_EXPORT TBrowserPopupFrame : public THalvexBrowserFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TBrowserPopupFrame(QWidget *AOwner = nullptr) : THalvexBrowserFrame(AOwner) {}
};
