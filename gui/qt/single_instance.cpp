#include "gui/qt/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace levrix::gui {

namespace {

constexpr char kRaise[] = "raise\n";

// The socket's address, or false when the path does not fit in one.
bool socketAddress(const QByteArray& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= static_cast<qsizetype>(sizeof address.sun_path)) {
        return false;
    }
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    return true;
}

QString errnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Asks the one listening on path to raise its window: true once the request
// is written.
bool askToRaise(const QByteArray& path) {
    sockaddr_un address{};
    if (!socketAddress(path, address)) {
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const bool sent =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, kRaise, sizeof kRaise - 1, MSG_NOSIGNAL) ==
            static_cast<ssize_t>(sizeof kRaise - 1);
    ::close(fd);
    return sent;
}

}  // namespace

QString SingleInstance::folderProblem(const QString& folder) {
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0) {
        return QStringLiteral("cannot look at %1: %2")
            .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    }
    const auto notPrivate = [&](const QString& why) {
        return QStringLiteral("%1 is not a private folder (%2)").arg(folder, why);
    };
    if (S_ISLNK(st.st_mode)) {
        return notPrivate(QStringLiteral("it is a symbolic link"));
    }
    if (!S_ISDIR(st.st_mode)) {
        return notPrivate(QStringLiteral("it is not a folder"));
    }
    if (st.st_uid != ::geteuid()) {
        return notPrivate(QStringLiteral("it belongs to user %1").arg(st.st_uid));
    }
    if ((st.st_mode & 077) != 0) {
        return notPrivate(QStringLiteral("mode %1, others may write or read there")
                              .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')));
    }
    return {};
}

SingleInstance::SingleInstance(QString folder) : folder_(std::move(folder)) {}

SingleInstance::~SingleInstance() {
    for (auto& [fd, notifier] : callers_) {
        delete notifier;
        ::close(fd);
    }
    delete listening_;
    if (serverFd_ >= 0) {
        ::close(serverFd_);
        ::unlink(socketPath_.constData());
    }
    if (lockFd_ >= 0) {
        ::close(lockFd_);
    }
}

QString SingleInstance::defaultFolder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        return QString::fromLocal8Bit(runtime);
    }
    return QDir::tempPath() + QStringLiteral("/levrix-") + QString::number(::getuid());
}

SingleInstance::Claim SingleInstance::claim() {
    const QByteArray dir = QFile::encodeName(folder_);
    // A private folder of our own when it does not exist yet.
    if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST) {
        error_ = QStringLiteral("cannot create %1: %2")
                     .arg(folder_, QString::fromLocal8Bit(std::strerror(errno)));
        return Claim::Failed;
    }
    // Another user who made or opened up the folder could hold the lock (no
    // window would ever show) or replace the socket: only a folder that is
    // ours alone is used.
    if (const QString problem = folderProblem(folder_); !problem.isEmpty()) {
        error_ = problem;
        return Claim::Failed;
    }
    const QString lockPath = folder_ + QStringLiteral("/levrix.lock");
    lockFd_ = ::open(QFile::encodeName(lockPath).constData(),
                     O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0) {
        error_ = QStringLiteral("cannot open %1: %2")
                     .arg(lockPath, QString::fromLocal8Bit(std::strerror(errno)));
        return Claim::Failed;
    }
    const QString socketPath = folder_ + QStringLiteral("/levrix.socket");
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(lockFd_);
        lockFd_ = -1;
        if (errno != EWOULDBLOCK) {
            error_ = QStringLiteral("cannot lock %1: %2")
                         .arg(lockPath, QString::fromLocal8Bit(std::strerror(errno)));
            return Claim::Failed;
        }
        // The running one may still be starting: its socket follows its lock.
        const QByteArray path = QFile::encodeName(socketPath);
        for (int attempt = 0; attempt < 20 && !askToRaise(path); ++attempt) {
            ::usleep(100 * 1000);
        }
        return Claim::AlreadyRunning;
    }
    // The lock is ours, so a socket file left there is from one that died.
    socketPath_ = QFile::encodeName(socketPath);
    ::unlink(socketPath_.constData());
    sockaddr_un address{};
    if (!socketAddress(socketPath_, address)) {
        error_ = QStringLiteral("cannot listen on %1: the path is too long").arg(socketPath);
        // Still the only one: the lock holds; only raising the window will not work.
        return Claim::First;
    }
    serverFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (serverFd_ < 0 ||
        ::bind(serverFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(socketPath_.constData(), 0600) != 0 || ::listen(serverFd_, 4) != 0) {
        error_ = QStringLiteral("cannot listen on %1: %2").arg(socketPath, errnoText());
        if (serverFd_ >= 0) {
            ::close(serverFd_);
            serverFd_ = -1;
        }
        return Claim::First;
    }
    listening_ = new QSocketNotifier(static_cast<qintptr>(serverFd_), QSocketNotifier::Read, this);
    connect(listening_, &QSocketNotifier::activated, this, [this] { acceptCallers(); });
    return Claim::First;
}

void SingleInstance::acceptCallers() {
    for (;;) {
        const int fd = ::accept4(serverFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            return;  // none left waiting (EAGAIN), or a caller gone already
        }
        auto* notifier = new QSocketNotifier(static_cast<qintptr>(fd), QSocketNotifier::Read, this);
        callers_.emplace_back(fd, notifier);
        connect(notifier, &QSocketNotifier::activated, this, [this, fd] { readCaller(fd); });
    }
}

void SingleInstance::readCaller(int fd) {
    char line[sizeof kRaise] = {};
    const ssize_t got = ::recv(fd, line, sizeof line - 1, 0);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    // One request per caller: whatever it sent, it is answered by closing.
    const auto it = std::find_if(callers_.begin(), callers_.end(),
                                 [fd](const auto& caller) { return caller.first == fd; });
    if (it != callers_.end()) {
        it->second->setEnabled(false);
        it->second->deleteLater();
        callers_.erase(it);
    }
    ::close(fd);
    if (got > 0 && std::strncmp(line, "raise", 5) == 0 && onRaiseRequested) {
        onRaiseRequested();
    }
}

}  // namespace levrix::gui
