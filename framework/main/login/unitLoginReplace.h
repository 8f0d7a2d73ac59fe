#pragma once

class IHalvexLoginView;
class THalvexUserProfile;

// The single local user of a single-user installation, replaced by the user of an online login or of
// a registration. The questions belong to the view's window (View may be null).
struct TSingleUserReplacement
{
    // "SYSTEM.ISUSERSHARERELATEDDATA" is "1": the users share related data (nothing is deleted or asked).
    static bool IsUserShareRelatedInfo();
    // Creates the user, or puts it in the single local user's place; false when the user declined.
    static bool CreateOrUpdateUser(THalvexUserProfile &Profile, IHalvexLoginView *View);
    // The local user a new registration would replace; -1 for none, or when the user declined.
    static int QueryReplaceUserID(IHalvexLoginView *View);
};
