// Reading a password typed at the controlling terminal.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace kt {

// Writes `prompt` to the controlling terminal (/dev/tty) and reads one line from it with
// echo off; returns the line without its line end (possibly empty). The terminal's settings
// are restored afterwards, also when the read is interrupted by SIGINT, SIGTERM, SIGHUP or
// SIGQUIT. The end of input (Ctrl-D) ends the line like a line end, so Ctrl-D alone is an
// empty answer. Fails with the operating system's error when there is no terminal, and with
// "stream did not contain valid UTF-8" for a line that is not UTF-8.
Result<std::string> read_password_from_terminal(std::string_view prompt);

}  // namespace kt
