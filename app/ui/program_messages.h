#pragma once

// Messages of the desktop program around the window (not the window's own
// dialogs), in the window's languages: 0 German, 1 English, 2 Spanish; any
// other index gives German, as the window's messages do.

#include <string>
#include <string_view>

namespace levrix::ui {

// No key output could be opened, so keys are only printed. reasons says why
// each output failed (the system's words, in English).
std::string keysPrintedMessage(int language, std::string_view reasons);

// On a Wayland desktop keys go out through XTest because uinput cannot be
// used (uinputError, the system's words): they reach X11 programs and Wine
// windows only.
std::string keysReachX11OnlyMessage(int language, std::string_view uinputError);

// The caption of these message boxes.
std::string_view programMessageCaption();

}  // namespace levrix::ui
