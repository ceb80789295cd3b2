#pragma once

// One LEVRIX per user on Windows: a named mutex in the session's namespace
// named after the user's SID. A second start finds the first one's window by
// its class and asks it to come to the front, so no key is typed twice.

#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace levrix::gui {

class SingleInstance {
  public:
    enum class Claim { First, AlreadyRunning, Failed };

    // name: the mutex's name; defaultName() for the program.
    explicit SingleInstance(std::wstring name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // "Local\LEVRIX-" and the user's SID (the user name where the SID cannot
    // be read).
    static std::wstring defaultName();

    // Takes the mutex. AlreadyRunning: another LEVRIX of this user holds it;
    // its window (found by windowClass, waited for up to raiseWaitMs while it
    // is still being made) was asked to come to the front. Failed: the mutex
    // could not be made (error() says why); the program may run anyway.
    Claim claim(const wchar_t* windowClass, DWORD raiseWaitMs = 5000);
    const std::string& error() const { return error_; }

    // The message the running window receives when a second start asks it to
    // come to the front.
    static UINT raiseMessage();

  private:
    std::wstring name_;
    HANDLE mutex_ = nullptr;
    std::string error_;
};

}  // namespace levrix::gui
