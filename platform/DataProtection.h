#pragma once

#include <string>
#include <string_view>

// Protection of secrets stored for the current user (remembered passwords, proxy and VPN
// passwords): AES-256-GCM under a random per-user key kept in
// $XDG_CONFIG_HOME/halvex/protect.key (mode 0600, made on first use). The stored form is
// "HVXP1:" + Base64(nonce 12 bytes, ciphertext, tag 16 bytes).
namespace halvex::platform {

inline constexpr std::string_view kProtectedPrefix = "HVXP1:";

// The key file of the current user ($XDG_CONFIG_HOME, else $HOME/.config).
std::string protectKeyPath();

// Whether a stored value is in the protected form (it may still fail to open).
bool isProtectedForm(std::string_view stored);

// The protected form of clear bytes; false when no key can be had (the reason is logged).
bool protectString(std::string_view clear, std::string *stored);

enum class UnprotectResult
{
    Clear,  // not in the protected form: *clear is the stored text unchanged
    Opened, // protected and opened: *clear is the secret
    Failed  // protected but not openable (other user's key, damaged): *clear is empty
};

// Turns a stored value back. Never hands the protected text back as if it were clear.
UnprotectResult unprotectString(std::string_view stored, std::string *clear);

} // namespace halvex::platform
