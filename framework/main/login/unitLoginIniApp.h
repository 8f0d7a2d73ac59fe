#pragma once

class IHalvexLoginView;

// The post-login task: the view disabled while it runs; nothing more for an offline session; else
// the first-login window when the service asked for it (IsFirstLogin) and
// "SYSTEM.USERFIRSTLOGINOKWINDOW" is "True", then the dynamic modules fetched on a worker while this
// thread serves events, last the view's UpdateClientCustomDynamicModule. View may be null.
void RunPostLoginTask(IHalvexLoginView *View, bool IsFirstLogin);
