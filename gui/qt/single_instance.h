#pragma once

// One LEVRIX per user: two would read the same controller and type every key
// twice. The first start holds a lock file and listens on a local socket
// beside it; a later start finds the lock taken, asks the running one to
// raise its window, and ends.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <utility>
#include <vector>

class QSocketNotifier;

namespace levrix::gui {

class SingleInstance final : public QObject {
  public:
    // folder: where the lock and the socket live ($XDG_RUNTIME_DIR, else a
    // per-user folder of the temporary directory).
    explicit SingleInstance(QString folder);
    ~SingleInstance() override;

    enum class Claim { First, AlreadyRunning, Failed };
    // First: this is the only LEVRIX and now listens for later starts.
    // AlreadyRunning: another one runs and was asked to show its window.
    // Failed: the lock could not be made, or the folder is not private to
    // this user (a link, another user's, or open to others): error() says
    // why; the program may run on without the guard.
    Claim claim();
    const QString& error() const { return error_; }

    // Called when a later start asks for the window.
    std::function<void()> onRaiseRequested;

    // $XDG_RUNTIME_DIR, else <temp>/levrix-<uid>.
    static QString defaultFolder();

    // Why folder cannot hold the lock (not a folder, a symbolic link, owned
    // by another user, or with any access for group or others), or empty
    // when it is private to this user.
    static QString folderProblem(const QString& folder);

  private:
    void acceptCallers();
    void readCaller(int fd);

    QString folder_;
    QString error_;
    int lockFd_ = -1;
    // The socket later starts call (a plain Unix socket: no Qt Network).
    QByteArray socketPath_;
    int serverFd_ = -1;
    QSocketNotifier* listening_ = nullptr;
    // Callers connected whose request is not read yet.
    std::vector<std::pair<int, QSocketNotifier*>> callers_;
};

}  // namespace levrix::gui
