#pragma once

// Every window message number the system uses, by the names it gives them. The numbers are
// data: posters and receivers in different packages must agree on them byte for byte.
// They travel inside one registered QEvent type (HalvexMessages.h), so they never meet Qt's own
// event numbers.

#include <cstdint>

namespace halvex::msg {

using MessageNumber = std::uint32_t;

// The system's own messages.
inline constexpr MessageNumber WM_HALVEXCOMMON = 7308;         // named bus event (name in the message's text)
inline constexpr MessageNumber WM_LOGINHALVEX = 7309;          // thread message after a login
inline constexpr MessageNumber WM_LOGGEDOUT = 7310;            // thread message after logout
inline constexpr MessageNumber WM_UPDATEAFTERAPPEXIT = 7311;   // thread message during exit
inline constexpr MessageNumber WM_UPDATEAFTERRESETEXIT = 7313; // exit without questions after an update
inline constexpr MessageNumber WM_PRESENCEOFFLINE = 7315;      // to the instant-messaging module
inline constexpr MessageNumber WM_BEFORELOGOUT = 7316;         // thread message before logout and exit
inline constexpr MessageNumber WM_ACTIVEMODULE = 7318;         // main window: open a module or show a frame
inline constexpr MessageNumber WM_CLOSEMODULE = 7319;          // main window: close the module in lParam
inline constexpr MessageNumber WM_TRAY = 7329;                 // tray callback, mouse message in lParam
inline constexpr MessageNumber WM_MOVEDESKTOPFORM = 7331;      // move the desktop window to wParam, lParam
inline constexpr MessageNumber WM_ADDNOTIFY = 7337;            // main window: add the notice carried along
inline constexpr MessageNumber WM_DELETENOTIFY = 7338;         // main window: remove the notice carried along
inline constexpr MessageNumber WM_MESSAGEBAR = 7348;           // handled with no effect
inline constexpr MessageNumber WM_MESSAGEMANAGER = 7350;       // thread message: open the message manager
inline constexpr MessageNumber WM_PRESENCECHANGED = 7352;      // to the instant-messaging module
inline constexpr MessageNumber WM_ACTIVEMSGNOTIFY = 7364;      // tray message box: open one notification
inline constexpr MessageNumber WMInitializeNotifactions = 4807; // notification frame: categories fetched
inline constexpr MessageNumber WM_CHECKNETWORK = 4036;          // online-service requests
inline constexpr MessageNumber WM_KEEPONLINE = 4037;
inline constexpr MessageNumber WM_SHOWMINILOGINFORM = 6387; // compact login window
inline constexpr MessageNumber WM_MINILOGINDONE = 6468;
inline constexpr MessageNumber WM_MINILOGININIT = 6471;
inline constexpr MessageNumber WM_UPDATEPROGRESS = 9843; // ranged-download progress of the loader
inline constexpr MessageNumber WM_UPDATESTS = 9912;      // update status: wParam done, lParam count
inline constexpr MessageNumber WM_IMRENDERONLINESERVICER = 10579;
inline constexpr MessageNumber WM_SHOWONLINESERVICE = 10551;
inline constexpr MessageNumber WM_RESTOREREQUEST = 26264; // a second start asks the running one to show
inline constexpr MessageNumber WM_ROSTERJIDS = 33768;     // string list, owned by the receiver
inline constexpr MessageNumber WM_SERVICEDENIED = 36102;  // thread message: wParam 1, 2 or 4

// Standard message numbers the system's handlers compare against; Qt input of windows watched
// by handle is reported with these.
inline constexpr MessageNumber WM_CLOSE = 0x0010;
inline constexpr MessageNumber WM_QUERYENDSESSION = 0x0011;
inline constexpr MessageNumber WM_COPYDATA = 0x004A;
inline constexpr MessageNumber WM_KEYFIRST = 0x0100;
inline constexpr MessageNumber WM_KEYDOWN = 0x0100;
inline constexpr MessageNumber WM_KEYUP = 0x0101;
inline constexpr MessageNumber WM_CHAR = 0x0102;
inline constexpr MessageNumber WM_SYSKEYDOWN = 0x0104;
inline constexpr MessageNumber WM_SYSKEYUP = 0x0105;
inline constexpr MessageNumber WM_KEYLAST = 0x0108;
inline constexpr MessageNumber WM_SYSCOMMAND = 0x0112;
inline constexpr MessageNumber WM_LBUTTONDOWN = 0x0201; // 513, also the tray's restore request
inline constexpr MessageNumber WM_LBUTTONUP = 0x0202;
inline constexpr MessageNumber WM_RBUTTONDOWN = 0x0204;
inline constexpr MessageNumber WM_RBUTTONUP = 0x0205;
inline constexpr MessageNumber WM_NCLBUTTONDBLCLK = 0x00A3;

// WM_SYSCOMMAND values.
inline constexpr std::uint32_t SC_MINIMIZE = 0xF020;
inline constexpr std::uint32_t SC_MAXIMIZE = 0xF030;
inline constexpr std::uint32_t SC_CLOSE = 0xF060;
inline constexpr std::uint32_t SC_RESTORE = 0xF120;
inline constexpr std::uint32_t SC_MOVE = 0xF010;
inline constexpr std::uint32_t SC_DRAGMOVE = 0xF012; // 61458: move by the caption

// Virtual key codes carried in wParam of key messages.
inline constexpr std::uint32_t VK_BACK = 8;
inline constexpr std::uint32_t VK_TAB = 9;
inline constexpr std::uint32_t VK_RETURN = 13;
inline constexpr std::uint32_t VK_SHIFT = 16;
inline constexpr std::uint32_t VK_CONTROL = 17;
inline constexpr std::uint32_t VK_MENU = 18;
inline constexpr std::uint32_t VK_ESCAPE = 27;
inline constexpr std::uint32_t VK_SPACE = 32;
inline constexpr std::uint32_t VK_PRIOR = 33;
inline constexpr std::uint32_t VK_NEXT = 34;
inline constexpr std::uint32_t VK_END = 35;
inline constexpr std::uint32_t VK_HOME = 36;
inline constexpr std::uint32_t VK_LEFT = 37;
inline constexpr std::uint32_t VK_UP = 38;
inline constexpr std::uint32_t VK_RIGHT = 39;
inline constexpr std::uint32_t VK_DOWN = 40;
inline constexpr std::uint32_t VK_INSERT = 45;
inline constexpr std::uint32_t VK_DELETE = 46;
inline constexpr std::uint32_t VK_F1 = 112;

} // namespace halvex::msg
