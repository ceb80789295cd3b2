/*
 * Turns UTF-16 text and Windows error codes into UTF-8 for messages; the system's own wording goes
 * through the same conversion.
 */
#include "control/bindings/windows_text.h"

#include <windows.h>

#include "runtime/wide_text.h"

namespace notchbox {

std::string narrow(std::wstring_view wide) {
    return levrix::wideToUtf8(wide, levrix::Invalid::Replace).value();
}

std::string systemErrorText(std::uint32_t code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = n > 0 ? narrow(std::wstring_view(text, n)) : std::string();
    // FormatMessageW allocated this buffer itself, so it is released with LocalFree, after message
    // has taken its own copy.
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    const std::string number = "error " + std::to_string(code);
    // A code without system text yields just the number, such as "error 2".
    return message.empty() ? number : message + " (" + number + ")";
}

}  // namespace notchbox
