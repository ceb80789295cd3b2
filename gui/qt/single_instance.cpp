#include "gui/qt/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <cstring>

namespace levrix::gui {

namespace {
constexpr char kRaise[] = "raise\n";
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
    if (server_ != nullptr) {
        server_->close();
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
        QLocalSocket socket;
        for (int attempt = 0; attempt < 20; ++attempt) {
            socket.connectToServer(socketPath);
            if (socket.waitForConnected(100)) {
                socket.write(kRaise);
                socket.waitForBytesWritten(500);
                socket.disconnectFromServer();
                break;
            }
            ::usleep(100 * 1000);
        }
        return Claim::AlreadyRunning;
    }
    // The lock is ours, so a socket file left there is from one that died.
    QLocalServer::removeServer(socketPath);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath)) {
        error_ = QStringLiteral("cannot listen on %1: %2").arg(socketPath, server_->errorString());
        // Still the only one: the lock holds; only raising the window will not work.
        return Claim::First;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = server_->nextPendingConnection()) {
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                const QByteArray line = s->readAll();
                if (line.startsWith("raise") && onRaiseRequested) {
                    onRaiseRequested();
                }
                s->disconnectFromServer();
            });
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        }
    });
    return Claim::First;
}

}  // namespace levrix::gui
