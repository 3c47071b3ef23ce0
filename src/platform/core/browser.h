// Showing a Web address in the user's browser.
//
// The browser is the program named by $BROWSER (its first ":"-separated entry), else xdg-open.
// It is started with an argument vector (the program and the address, nothing else), never through
// a shell, so no character of the address can change what runs. Only http, https and file
// addresses are handed over.
#pragma once

#include <cstdint>

// The answer when no browser can be found (or the address is not one a browser is given).
inline constexpr int32_t kBrowserNone = static_cast<int32_t>(0x80040014u);

// 0 once the browser was started, whether or not it then takes the address; kBrowserNone when the
// address is not http, https or file, or no browser program can be started.
int32_t browser_open(const char* address);
