// Addresses of streams may hold a password; nobody else is to read it on a screen, in a report or in a file.
#pragma once

#include <string>

namespace host {

/// The text with every password in an address replaced by ***: "rtsp://user:***@camera/1", and values of parameters
/// named like one (password, passwd, pwd, token, key, secret). Text without "://" stays as it is. Pure.
std::string withPasswordsMasked(const std::string& text);

}  // namespace host
