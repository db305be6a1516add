#pragma once
// A new password from the person at the terminal, or from a descriptor for
// scripts and tests. Never echoed, never in a message.
#include <optional>
#include <string>

#include "office/error.h"

namespace totem::office {

// With `fd`, its first line (a script's `--password-fd 0` with the password
// on standard input, or a pipe of its own). Without, asked twice on the
// controlling terminal with echo off; the two must match. The result is
// checked with CheckNewPassword.
Result<std::string> ReadNewPassword(const std::string& userName, std::optional<int> fd);

}  // namespace totem::office
