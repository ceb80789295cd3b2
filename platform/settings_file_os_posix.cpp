/*
 * Reads, replaces and locks settings files with POSIX calls, turning failures into StoreError.
 * Reading checks the path first and then the opened descriptor, and returns the text with a stamp
 * of that file. Replacing writes a neighbouring file, flushes it and renames it over the target,
 * so a reader that opens the target sees either the old or the new text. The name of that
 * neighbouring file is fixed, so writers have to take turns, which LockFile provides. Calls that a
 * signal can interrupt with EINTR are repeated.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/profiles/settings_store.h"
#include "platform/settings_file_os.h"

namespace levrix::settings_file_os {
namespace {

namespace fs = std::filesystem;

// The code is a parameter, not read from errno here, so that callers can also report one that no
// call has set, such as ENOTDIR or ELOOP.
std::string errnoError(std::string_view what, const fs::path& path, std::string_view call,
                       int error) {
    return osError(what, path, call, std::strerror(error));
}

// Owns a descriptor and closes it on every way out, exceptions included. release() is for writers,
// who must see the result of close.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    // Closes now and reports close's own result (a delayed write error).
    int release() {
        const int rc = ::close(fd_);
        // Cleared even when close reported an error, so the destructor does not close the number
        // again; it could belong to another file by then.
        fd_ = -1;
        return rc;
    }

  private:
    int fd_;
};

const char* fileKind(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO (named pipe)";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "not a regular file";
}

// Replacing a file normally changes its inode, and rewriting it in place changes its times. The
// change time also moves when a program sets the modification time back.
FileStamp stampFrom(const struct stat& st) {
    FileStamp stamp;
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    stamp.identity = {static_cast<std::uint64_t>(st.st_dev),
                      static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::uint64_t>(st.st_mtim.tv_sec),
                      static_cast<std::uint64_t>(st.st_mtim.tv_nsec),
                      static_cast<std::uint64_t>(st.st_ctim.tv_sec),
                      static_cast<std::uint64_t>(st.st_ctim.tv_nsec)};
    return stamp;
}

void writeAll(int fd, std::string_view text, const fs::path& path) {
    // write may accept only part of the text: if it takes 4096 of 10000 bytes, the next pass goes
    // on with the remaining 5904.
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw StoreError(errnoError(kCannotWrite, path, "write", errno));
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

std::string pathText(const fs::path& path) {
    return path.string();
}

std::optional<FileStamp> stampOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // Only ENOENT means that there is no file; other failures, such as a folder that may not
        // be searched, throw.
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throw StoreError(errnoError(kCannotRead, path, "stat", errno));
    }
    if (!S_ISREG(st.st_mode)) {
        refuseNotRegular(path, fileKind(st.st_mode));
    }
    return stampFrom(st);
}

std::optional<FileText> readFile(const fs::path& path, std::size_t maxSize) {
    // Refuses folders and devices before they are opened, since opening some devices has effects
    // of its own. The file can still change afterwards, so the type is checked again below.
    if (!stampOf(path)) {
        return std::nullopt;
    }
    int fd = -1;
    do {
        // Non-blocking and no controlling terminal: should the file have been
        // swapped for a device or a FIFO since the check, the open cannot hang.
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throw StoreError(errnoError(kCannotRead, path, "open", errno));
    }
    Fd file(fd);
    // From here on the checks look at the open file, not at the path, so the type, size and stamp
    // belong to the file that is read.
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) {
        throw StoreError(errnoError(kCannotRead, path, "fstat", errno));
    }
    if (!S_ISREG(st.st_mode)) {
        refuseNotRegular(path, fileKind(st.st_mode));
    }
    if (static_cast<std::uintmax_t>(st.st_size) > maxSize) {
        refuseTooLarge(path, maxSize);
    }
    std::string text;
    text.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw StoreError(errnoError(kCannotRead, path, "read", errno));
        }
        if (n == 0) {
            // The stamp dates from before the first read. If the file is rewritten during the
            // read, the stamp is the older one, and a later comparison with the file shows a
            // difference.
            return FileText{std::move(text), stampFrom(st)};
        }
        text.append(buffer, static_cast<std::size_t>(n));
        // Needed besides the earlier size check because the file may grow while it is read.
        if (text.size() > maxSize) {
            refuseTooLarge(path, maxSize);
        }
    }
}

void checkWritable(const fs::path& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) {
        return;  // none yet: it is created
    }
    // The mode bits are tested as well as access() because root may write to a file without any
    // write bit, and access() would then miss the user's read-only mark.
    const bool noWriteBit = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    const bool noAccess =
        ::access(target.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS);
    if (noWriteBit || noAccess) {
        refuseReadOnly(target);
    }
}

// New folders are private to the user, as config folders are.
void makeFolders(const fs::path& folder) {
    if (folder.empty()) {
        return;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            throw StoreError(errnoError(kCannotCreateFolder, folder, "mkdir", ENOTDIR));
        }
        return;
    }
    // Parents are made first, by recursion, until an existing folder ends it. Comparing the parent
    // with the folder stops at "/", which is its own parent.
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        makeFolders(folder.parent_path());
    }
    // EEXIST is accepted because another process may have made the folder since the stat above.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw StoreError(errnoError(kCannotCreateFolder, folder, "mkdir", errno));
    }
}

fs::path writeTarget(const fs::path& file) {
    fs::path target = file;
    // The limit ends a chain of links that leads back to itself; after 40 links the loop is left
    // and ELOOP is reported.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return target;
        }
        std::error_code ec;
        const fs::path link = fs::read_symlink(target, ec);
        if (ec) {
            throw StoreError(
                errnoError("cannot follow the settings file link", target, "readlink", ec.value()));
        }
        // A relative link counts from the folder that holds it: /a/s pointing to ../b/s becomes
        // /a/../b/s.
        target = link.is_absolute() ? link : target.parent_path() / link;
    }
    throw StoreError(errnoError("cannot follow the settings file link", file, "readlink", ELOOP));
}

// Writes text to target.new and renames it over target.
void replaceFile(const fs::path& target, std::string_view text) {
    // Placed in the target's own folder because rename cannot move a file to another file system.
    fs::path temp = target;
    temp += ".new";
    struct stat old {};
    const bool hadFile = ::stat(target.c_str(), &old) == 0;

    int fd = -1;
    do {
        // O_TRUNC discards what an interrupted earlier write may have left under this name.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        throw StoreError(errnoError(kCannotWrite, temp, "open", errno));
    }
    Fd file(fd);
    try {
        // Keep the permissions the user gave the old file.
        if (hadFile && ::fchmod(file.get(), old.st_mode & 07777) != 0) {
            throw StoreError(errnoError(kCannotWrite, temp, "fchmod", errno));
        }
        writeAll(file.get(), text, temp);
        // The data must be on the disk before the rename; otherwise a crash could leave the
        // target's name on an empty or partial file.
        if (::fsync(file.get()) != 0) {
            throw StoreError(errnoError(kCannotWrite, temp, "fsync", errno));
        }
        // Closed before the rename, so an error that only close reports still leaves the target
        // untouched.
        if (file.release() != 0) {
            throw StoreError(errnoError(kCannotWrite, temp, "close", errno));
        }
        if (::rename(temp.c_str(), target.c_str()) != 0) {
            throw StoreError(errnoError(kCannotReplace, target, "rename", errno));
        }
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    // Make the rename itself durable. Some file systems cannot sync a folder;
    // the new file is in place either way, so a failure here changes nothing.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

// An flock on the lock file; closing the descriptor releases it.
LockFile::LockFile(const fs::path& path) : path_(path), handle_(-1) {
    int fd = -1;
    do {
        // Opened without O_TRUNC and never deleted here: the file serves only as something to
        // lock.
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        throw StoreError(errnoError("cannot open the lock file", path, "open", errno));
    }
    handle_ = fd;
}

LockFile::~LockFile() {
    ::close(static_cast<int>(handle_));
}

bool LockFile::tryLock() {
    // The lock belongs to the open file, not to the process, so two LockFile objects on one path
    // exclude each other even within one program. EWOULDBLOCK is the normal "held by another"
    // answer and gives false.
    while (::flock(static_cast<int>(handle_), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            throw StoreError(errnoError("cannot lock", path_, "flock", errno));
        }
        return false;
    }
    locked_ = true;
    return true;
}

}  // namespace levrix::settings_file_os
