/*
 * Lets one process hold a named mutex and points later starts at the window that is already
 * running. claim() makes the mutex and, when the name was already there, looks up the running
 * window and posts raiseMessage() to it. A first claim keeps its handle in mutex_ until the
 * destructor, so the object must live as long as the claim is to hold.
 */
#include "gui/win32/single_instance.h"

#include <sddl.h>

#include <memory>
#include <vector>

namespace levrix::gui {

namespace {

std::wstring userSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    DWORD size = 0;
    // Called without a buffer, this fails but reports the size needed; the second call then fills
    // a buffer of that size.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    std::wstring sid;
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        wchar_t* text = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
            sid = text;
            LocalFree(text);
        }
    }
    CloseHandle(token);
    return sid;
}

}  // namespace

SingleInstance::SingleInstance(std::wstring name) : name_(std::move(name)) {}

SingleInstance::~SingleInstance() {
    if (mutex_ != nullptr) {
        CloseHandle(mutex_);
    }
}

std::wstring SingleInstance::defaultName() {
    std::wstring who = userSid();
    if (who.empty()) {
        wchar_t user[257] = {};
        DWORD size = 257;
        if (GetUserNameW(user, &size)) {
            who = user;
        }
    }
    // A backslash would make a name space of its own.
    for (wchar_t& c : who) {
        if (c == L'\\') {
            c = L'_';
        }
    }
    return L"Local\\LEVRIX-" + who;
}

UINT SingleInstance::raiseMessage() {
    static const UINT message = RegisterWindowMessageW(L"LEVRIX.raise");
    return message;
}

SingleInstance::Claim SingleInstance::claim(const wchar_t* windowClass, DWORD raiseWaitMs) {
    mutex_ = CreateMutexW(nullptr, FALSE, name_.c_str());
    // Read at once, before another call can overwrite it: CreateMutexW succeeds for an existing
    // name too, and this code alone tells the two cases apart.
    const DWORD created = GetLastError();
    if (mutex_ == nullptr) {
        error_ =
            "cannot make the mutex that keeps LEVRIX to one instance (CreateMutexW failed "
            "with " +
            std::to_string(created) + ")";
        return Claim::Failed;
    }
    if (created != ERROR_ALREADY_EXISTS) {
        return Claim::First;
    }
    // A handle kept here would keep the name in existence after the first process has ended, and
    // block a new start.
    CloseHandle(mutex_);
    mutex_ = nullptr;
    // The first one may still be making its window.
    const ULONGLONG until = GetTickCount64() + raiseWaitMs;
    HWND running = FindWindowW(windowClass, nullptr);
    while (running == nullptr && GetTickCount64() < until) {
        Sleep(50);
        running = FindWindowW(windowClass, nullptr);
    }
    if (running != nullptr) {
        DWORD pid = 0;
        GetWindowThreadProcessId(running, &pid);
        // This process was just started by the operator and may hand the
        // foreground on; the running one then takes it itself.
        AllowSetForegroundWindow(pid);
        PostMessageW(running, raiseMessage(), 0, 0);
    }
    return Claim::AlreadyRunning;
}

}  // namespace levrix::gui
