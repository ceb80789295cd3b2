/*
 * Starts a private Xvfb as a child process, learns its display number through a pipe and ends the
 * child in the destructor. Failures do not throw: the constructor leaves display_ empty and puts
 * the reason in error_, which callers must look at before they use the display.
 * turnAutoRepeatOff() then runs xset against that display and waits for it to finish.
 */
#include "xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

namespace levrix::testing_x {

std::string findProgram(const std::string& program) {
    const char* path = std::getenv("PATH");
    // With PATH unset, a fixed list of the usual folders is searched.
    std::istringstream dirs(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(dir) / program;
        // An empty entry in PATH would turn into a path relative to the current folder, so it is
        // passed over.
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return {};
}

namespace {

// Runs argv (argv[0] a full path) with output to /dev/null; the exit status or -1.
int runQuietly(const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // _exit() ends the child without running the parent's exit handlers or flushing its copied
        // buffers a second time. 127 is the shell's status for a command that could not be run.
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

XvfbServer::XvfbServer() {
    const std::string xvfb = findProgram("Xvfb");
    if (xvfb.empty()) {
        error_ = "Xvfb is not installed (Debian package xvfb)";
        return;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return;
    }
    // Taken before the fork, so that the child can compare it with its actual parent.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // Xvfb must not outlive a test that crashes.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl() took effect, no death signal will come, so the child
        // checks for a new parent and leaves by itself.
        if (getppid() != parent) {
            _exit(1);
        }
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        // Both pipe ends close on exec. dup() gives a copy without that flag, and Xvfb gets its
        // number as text.
        const int displayFd = dup(fds[1]);  // without close-on-exec
        const std::string fdText = std::to_string(displayFd);
        execl(xvfb.c_str(), "Xvfb", "-displayfd", fdText.c_str(), "-nolisten", "tcp", "-noreset",
              "-screen", "0", "320x240x24", static_cast<char*>(nullptr));
        _exit(127);
    }
    // While this process held the write end open, read() would not report the end of the pipe when
    // Xvfb dies.
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        error_ = "fork failed";
        return;
    }
    // Xvfb writes the display number and a newline once it accepts clients.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) {
            continue;
        }
        char c = 0;
        if (read(fds[0], &c, 1) != 1) {
            break;  // Xvfb ended
        }
        if (c == '\n') {
            // The digits come one at a time: '9', '9' and a newline give ":99".
            display_ = ":" + number;
            break;
        }
        number += c;
    }
    close(fds[0]);
    if (display_.empty()) {
        error_ = "Xvfb did not start";
    }
}

XvfbServer::~XvfbServer() {
    if (pid_ <= 0) {
        return;
    }
    kill(pid_, SIGTERM);
    // Allows about 2 seconds, 200 times 10 ms, for an orderly end before SIGKILL.
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    // Collects the exit status, so no zombie stays behind.
    waitpid(pid_, nullptr, 0);
}

bool XvfbServer::turnAutoRepeatOff() {
    const std::string xset = findProgram("xset");
    if (xset.empty()) {
        error_ = "xset is not installed (Debian package x11-xserver-utils)";
        return false;
    }
    const int status = runQuietly({xset, "-display", display_, "r", "off"});
    if (status != 0) {
        error_ = "xset r off failed with status " + std::to_string(status);
        return false;
    }
    return true;
}

}  // namespace levrix::testing_x
