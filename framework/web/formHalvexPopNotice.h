#pragma once

#include "HalvexWebExport.h"
#include "framework/web/formHalvexBrowser.h"

// The pop-up notice: a browser window that shows the notice page of "SYSTEM.POPUPNOTICURL" with the
// configured size and place. Only http and https addresses are shown.
class HALVEX_WEB_EXPORT THalvexPopNoticeForm : public THalvexBrowserForm
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit THalvexPopNoticeForm(QWidget *AOwner = nullptr);

    void IniConfig();
    void SetSize();
    const QString &NoticeUrl() const { return FNoticeUrl; }
    // Once configured, a new address is shown at once.
    void SetNoticeUrl(const QString &Url);
    void ShowNotice();
    bool CanShowNotice() const { return CanShowNoticeUrl(FNoticeUrl); }
    QWidget *GetWndParent() const override { return parentWidget(); }
    bool Inited() const { return FInited; }
    bool IsShowModal() const { return FIsShowModal; }

    // An address starts with "http://" or "https://" (lower case) and is an http(s) address.
    static bool CanShowNoticeUrl(const QString &Url);

private:
    bool FInited = false;
    QString FNoticeUrl;
    bool FIsShowModal = true;
};
