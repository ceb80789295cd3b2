// The file store's system calls on Windows. Paths are wide (std::filesystem
// keeps them so there); texts for people are UTF-8.
//
// Every handle on the settings file shares reading, writing and deleting, so
// that a program reading it never stops another from putting a new file in
// its place. Windows still refuses, for a moment, to replace a file another
// handle has open (a reader, a virus scanner): the replace is tried again
// for a while before it is reported.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/profiles/settings_store.h"
#include "platform/settings_file_os.h"
#include "platform/win32_text.h"

namespace levrix::settings_file_os {
namespace {

namespace fs = std::filesystem;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// How long a refused open or replace of the settings file is tried again.
constexpr auto kBusyRetry = std::chrono::seconds(2);

// The system's text for an error code, without its final full stop.
std::string systemText(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length > 0 ? std::wstring(buffer, length) : std::wstring();
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                             text.back() == L'.')) {
        text.pop_back();
    }
    if (text.empty()) {
        return "error " + std::to_string(error);
    }
    return narrow(text);
}

std::string lastError(std::string_view what, const fs::path& path, std::string_view call,
                      DWORD error = GetLastError()) {
    return osError(what, path, call, systemText(error));
}

bool notFound(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// A file someone else has open in a way that excludes ours, for the moment.
bool busy(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
           error == ERROR_ACCESS_DENIED;
}

class Handle {
  public:
    explicit Handle(HANDLE h) : h_(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (valid()) {
            CloseHandle(h_);
        }
    }
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
    // Closes now and reports CloseHandle's own result.
    bool close() {
        const bool ok = CloseHandle(h_) != 0;
        h_ = INVALID_HANDLE_VALUE;
        return ok;
    }

  private:
    HANDLE h_;
};

std::uint64_t join(DWORD high, DWORD low) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

std::uint64_t ticks(const FILETIME& t) {
    return join(t.dwHighDateTime, t.dwLowDateTime);
}

// Opens what is at path for access, sharing everything; a folder opens too
// (FILE_FLAG_BACKUP_SEMANTICS) so that it can be told apart.
HANDLE openShared(const fs::path& path, DWORD access) {
    return CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Opens path; a moment's sharing violation is waited out. INVALID_HANDLE_VALUE
// with GetLastError() set when it cannot be opened.
HANDLE openSharedWaiting(const fs::path& path, DWORD access) {
    const auto deadline = std::chrono::steady_clock::now() + kBusyRetry;
    for (;;) {
        const HANDLE h = openShared(path, access);
        const DWORD error = GetLastError();
        if (h != INVALID_HANDLE_VALUE || error != ERROR_SHARING_VIOLATION ||
            std::chrono::steady_clock::now() >= deadline) {
            SetLastError(error);
            return h;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The stamp of the open file, or a refusal when it is not a regular file.
FileStamp stampOfHandle(HANDLE h, const fs::path& path) {
    if (GetFileType(h) != FILE_TYPE_DISK) {
        // NUL, CON, COM1, a pipe: a name that is not a file on a disk.
        refuseNotRegular(path, "a device");
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) {
        throw StoreError(lastError(kCannotRead, path, "GetFileInformationByHandle"));
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        refuseNotRegular(path, "a folder");
    }
    FileStamp stamp;
    stamp.size = join(info.nFileSizeHigh, info.nFileSizeLow);
    stamp.identity = {info.dwVolumeSerialNumber,
                      join(info.nFileIndexHigh, info.nFileIndexLow),
                      ticks(info.ftLastWriteTime),
                      ticks(info.ftCreationTime),
                      0,
                      0};
    return stamp;
}

void writeAll(HANDLE h, std::string_view text, const fs::path& path) {
    while (!text.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 20));
        DWORD written = 0;
        if (!WriteFile(h, text.data(), chunk, &written, nullptr)) {
            throw StoreError(lastError(kCannotWrite, path, "WriteFile"));
        }
        text.remove_prefix(written);
    }
}

}  // namespace

std::string pathText(const fs::path& path) {
    return narrow(path.native());
}

std::optional<FileStamp> stampOf(const fs::path& path) {
    // No access asked for: only the file's information is read, and no other
    // handle's sharing mode stands in the way.
    Handle h(openSharedWaiting(path, 0));
    if (!h.valid()) {
        const DWORD error = GetLastError();
        if (notFound(error)) {
            return std::nullopt;
        }
        throw StoreError(lastError(kCannotRead, path, "CreateFileW", error));
    }
    return stampOfHandle(h.get(), path);
}

std::optional<FileText> readFile(const fs::path& path, std::size_t maxSize) {
    Handle h(openSharedWaiting(path, GENERIC_READ));
    if (!h.valid()) {
        const DWORD error = GetLastError();
        if (notFound(error)) {
            return std::nullopt;
        }
        throw StoreError(lastError(kCannotRead, path, "CreateFileW", error));
    }
    const FileStamp stamp = stampOfHandle(h.get(), path);
    if (stamp.size > maxSize) {
        refuseTooLarge(path, maxSize);
    }
    std::string text;
    text.reserve(static_cast<std::size_t>(stamp.size));
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(h.get(), buffer, sizeof buffer, &got, nullptr)) {
            throw StoreError(lastError(kCannotRead, path, "ReadFile"));
        }
        if (got == 0) {
            return FileText{std::move(text), stamp};
        }
        text.append(buffer, got);
        if (text.size() > maxSize) {
            refuseTooLarge(path, maxSize);
        }
    }
}

void checkWritable(const fs::path& target) {
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return;  // none yet: it is created
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        refuseReadOnly(target);
    }
    // No write access for this user (the file's security settings).
    Handle h(CreateFileW(target.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid() && GetLastError() == ERROR_ACCESS_DENIED) {
        refuseReadOnly(target);
    }
}

void makeFolders(const fs::path& folder) {
    if (folder.empty() || folder == folder.root_path()) {
        return;
    }
    if (CreateDirectoryW(folder.c_str(), nullptr)) {
        return;
    }
    DWORD error = GetLastError();
    if (error == ERROR_PATH_NOT_FOUND && folder.has_parent_path() &&
        folder.parent_path() != folder) {
        makeFolders(folder.parent_path());
        if (CreateDirectoryW(folder.c_str(), nullptr)) {
            return;
        }
        error = GetLastError();
    }
    if (error == ERROR_ALREADY_EXISTS) {
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return;
        }
    }
    throw StoreError(lastError(kCannotCreateFolder, folder, "CreateDirectoryW", error));
}

// Links on Windows need privileges to make and are rare for a settings
// file: the path is replaced as given.
fs::path writeTarget(const fs::path& file) {
    return file;
}

// Writes text to target.new and moves it over target. MoveFileExW with
// MOVEFILE_REPLACE_EXISTING is one rename in the file system's journal, so
// after a power cut the name holds either the old file or the whole new one
// (whose data FlushFileBuffers put on the disk before). ReplaceFileW keeps
// more of the old file's metadata but works in several steps and can fail
// between them with the target renamed away.
void replaceFile(const fs::path& target, std::string_view text) {
    fs::path temp = target;
    temp += ".new";
    Handle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        throw StoreError(lastError(kCannotWrite, temp, "CreateFileW"));
    }
    try {
        writeAll(file.get(), text, temp);
        if (!FlushFileBuffers(file.get())) {
            throw StoreError(lastError(kCannotWrite, temp, "FlushFileBuffers"));
        }
        if (!file.close()) {
            throw StoreError(lastError(kCannotWrite, temp, "CloseHandle"));
        }
        const auto deadline = std::chrono::steady_clock::now() + kBusyRetry;
        while (!MoveFileExW(temp.c_str(), target.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            const DWORD error = GetLastError();
            if (!busy(error) || std::chrono::steady_clock::now() >= deadline) {
                throw StoreError(lastError(kCannotReplace, target, "MoveFileExW", error));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    } catch (...) {
        if (file.valid()) {
            file.close();
        }
        DeleteFileW(temp.c_str());
        throw;
    }
}

// LockFileEx on the first byte of the lock file: each handle is one holder,
// and closing it (or the program ending) releases the lock.
LockFile::LockFile(const fs::path& path)
    : path_(path), handle_(reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE)) {
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        throw StoreError(lastError("cannot open the lock file", path, "CreateFileW"));
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
}

LockFile::~LockFile() {
    const HANDLE h = reinterpret_cast<HANDLE>(handle_);
    if (locked_) {
        OVERLAPPED at{};
        UnlockFileEx(h, 0, 1, 0, &at);
    }
    CloseHandle(h);
}

bool LockFile::tryLock() {
    OVERLAPPED at{};
    if (LockFileEx(reinterpret_cast<HANDLE>(handle_),
                   LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        locked_ = true;
        return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
        return false;
    }
    throw StoreError(lastError("cannot lock", path_, "LockFileEx", error));
}

}  // namespace levrix::settings_file_os
