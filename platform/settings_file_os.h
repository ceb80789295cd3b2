#pragma once

// The operating-system calls of the file store (file_settings_store.cpp), one
// implementation per system: settings_file_os_posix.cpp (open, flock, fsync,
// rename) and settings_file_os_win32.cpp (CreateFileW, LockFileEx,
// FlushFileBuffers, MoveFileExW). Internal to levrix_store.
//
// Every function reports failure with a StoreError whose text names the file
// and the call that failed, in the shapes below; none returns an error code.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace levrix::settings_file_os {

// One version of one file: it changes when the file is rewritten in place or
// replaced by another one.
struct FileStamp {
    std::uint64_t size = 0;
    // POSIX: device, inode, modification and change time (s, ns).
    // Windows: volume serial, file index, last write and creation time.
    std::array<std::uint64_t, 6> identity{};
    bool operator==(const FileStamp&) const = default;
};

struct FileText {
    std::string text;
    FileStamp stamp;
};

// The path as a person reads it, in UTF-8.
std::string pathText(const std::filesystem::path& path);

// The stamp of the regular file at path, links followed, or nothing when
// there is no file there (nor its folder). Throws StoreError for anything
// else at the path (a folder, a device, a FIFO) and when it cannot be looked
// at.
std::optional<FileStamp> stampOf(const std::filesystem::path& path);

// The whole text of the regular file at path, or nothing when there is none.
// Throws StoreError as stampOf does, and when the file is larger than
// maxSize or cannot be read.
std::optional<FileText> readFile(const std::filesystem::path& path, std::size_t maxSize);

// Throws StoreError when the existing file at target is read-only (the user
// marked it "do not change"); a missing file is writable.
void checkWritable(const std::filesystem::path& target);

// Creates the folder and any missing parent. Throws StoreError when one
// cannot be made or a file stands where a folder belongs.
void makeFolders(const std::filesystem::path& folder);

// The file a write replaces: a symbolic link is followed (POSIX), so that a
// linked settings file stays linked. Throws StoreError for a broken link.
std::filesystem::path writeTarget(const std::filesystem::path& file);

// Writes text to a new file beside target, flushes it to the disk and puts
// it in target's place in one step, so target is always either the old file
// or the whole new one. Throws StoreError; target is unchanged then and the
// new file is removed.
void replaceFile(const std::filesystem::path& target, std::string_view text);

// The lock file that writers of one settings file take in turn; opened (and
// created) by the constructor, which throws StoreError when it cannot be.
class LockFile {
  public:
    explicit LockFile(const std::filesystem::path& path);
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    // Releases the lock, when held, and closes the file.
    ~LockFile();

    // Takes the exclusive lock without waiting: true when this object holds
    // it now, false when another holder has it. Throws StoreError for any
    // other failure.
    bool tryLock();

  private:
    std::filesystem::path path_;
    std::intptr_t handle_;  // a file descriptor or a HANDLE
    bool locked_ = false;
};

// ---- the texts of the store's errors ------------------------------------------------

// "WHAT PATH (CALL failed: REASON)"
std::string osError(std::string_view what, const std::filesystem::path& path, std::string_view call,
                    std::string_view reason);
// "16 MiB" or "1000 bytes".
std::string sizeText(std::size_t bytes);
// kind: "a folder", "a FIFO (named pipe)", ...
[[noreturn]] void refuseNotRegular(const std::filesystem::path& path, std::string_view kind);
[[noreturn]] void refuseTooLarge(const std::filesystem::path& path, std::size_t maxSize);
[[noreturn]] void refuseReadOnly(const std::filesystem::path& path);

inline constexpr std::string_view kCannotRead = "cannot read the settings file";
inline constexpr std::string_view kCannotWrite = "cannot write the settings file";
inline constexpr std::string_view kCannotReplace = "cannot replace the settings file";
inline constexpr std::string_view kCannotCreateFolder = "cannot create the settings folder";

}  // namespace levrix::settings_file_os
