#pragma once

#include "framework/main/login/unitLoginView.h"

#include <QString>

#include <optional>

class QWidget;
class THalvexCommonXmlBean;
class THalvexUserProfile;

// The roads of the security service's reply to an online login (main thread): the network or the
// service down, a reused mobile number, then a user the local database knows or one it does not.
// Each road that logs in ends with it, and the caller does that step: Follow tells it.
class TLoginReplyRoads
{
public:
    explicit TLoginReplyRoads(IHalvexLoginView *View) : FView(View) {}

    // Reply is null when the service gave none. True when the local login of Input follows.
    bool Follow(const TLoginInput &Input, bool NetworkUp, const THalvexCommonXmlBean *Reply);

    // The service's first-login mark ("isFirstLogin" of the reply's customer), when it gave one.
    std::optional<bool> FirstLoginMark;

private:
    // The head of the service's reply.
    struct TReplyHead
    {
        QString Code; // trimmed
        QString Message;
    };
    bool LoginKnownUser(const TLoginInput &Input, const THalvexCommonXmlBean &Reply, const TReplyHead &Head,
                        THalvexUserProfile &Profile);
    bool LoginNewUser(const TLoginInput &Input, const THalvexCommonXmlBean &Reply, const TReplyHead &Head);
    // Code 0 for an unknown user: the service's record becomes the local user, then the local login.
    bool CreateUserFromService(const TLoginInput &Input, const THalvexCommonXmlBean &Reply);
    // The wrong-password hint (code 222) or "登录失败：" with the service's message.
    void RefuseLogin(const TReplyHead &Head);
    // Brings the local profile up to date from the reply's customer (saved when anything changed) and
    // takes the service's first-login mark.
    void DoAfterLoginServerExt(const THalvexCommonXmlBean &Reply, THalvexUserProfile &Profile);
    void returnToLoginForm();
    int warn(const QString &Text) { return LoginWarn(FView, Text); }
    QWidget *owner() const { return LoginMessageOwner(FView); }

    IHalvexLoginView *FView;
};
