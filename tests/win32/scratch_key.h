#pragma once

// A registry key of a test's own below HKEY_CURRENT_USER\Software\LevrixTests,
// deleted with everything below it at the start and the end.

#include <windows.h>

#include <atomic>
#include <string>

namespace levrix::testing {

class ScratchKey {
  public:
    ScratchKey() {
        static std::atomic<int> counter{0};
        path_ = "Software\\LevrixTests\\" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(counter++);
        wide_ = std::wstring(path_.begin(), path_.end());
        RegDeleteTreeW(HKEY_CURRENT_USER, wide_.c_str());
    }
    ~ScratchKey() { RegDeleteTreeW(HKEY_CURRENT_USER, wide_.c_str()); }
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;

    const std::string& path() const { return path_; }
    // The full path of a key below the scratch key.
    std::wstring below(const std::wstring& sub) const { return wide_ + L"\\" + sub; }

  private:
    std::string path_;
    std::wstring wide_;
};

}  // namespace levrix::testing
