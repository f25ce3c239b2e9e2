#pragma once
// Whose tray application launched this process.

#include <windows.h>

#include <vector>

namespace tessaron::voice {

// The user SID of the process that started this one, when it still runs and was started
// before us (so its id was not reused); otherwise this process's own user. The elevated helper
// grants the settings file to this user: with over-the-shoulder elevation the helper's own
// token belongs to the administrator who typed the password, not to the tray's user.
std::vector<BYTE> tray_user_sid();

// The user SID of an open process token.
std::vector<BYTE> token_user_sid(HANDLE token);

}  // namespace tessaron::voice
