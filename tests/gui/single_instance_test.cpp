// The folder that holds the one-instance lock must be this user's alone:
// whoever else can write there could hold the lock or replace the socket.

#include "gui/qt/single_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <filesystem>
#include <fstream>

namespace levrix::gui {
namespace {

namespace fs = std::filesystem;

class LockFolder : public ::testing::Test {
  protected:
    // Clears the directory before making it as well as in the destructor: the name holds only the
    // process id, so a run that was killed may have left one behind under an id that is now in use
    // again.
    LockFolder() {
        dir_ = fs::temp_directory_path() / ("levrix-test-lockfolder-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    ~LockFolder() override { fs::remove_all(dir_); }

    // create_directory is subject to the umask, so the mode is set again afterwards with replace.
    // Without that step a umask of 022 would turn the 0777 folder into 0755, and the mode in the
    // expected message would not match.
    fs::path folder(const char* name, fs::perms perms) {
        const fs::path p = dir_ / name;
        fs::create_directory(p);
        fs::permissions(p, perms, fs::perm_options::replace);
        return p;
    }
    static std::string problem(const fs::path& p) {
        return SingleInstance::folderProblem(QString::fromStdString(p.string())).toStdString();
    }

    fs::path dir_;
};

TEST_F(LockFolder, OnlyAFolderOfThisUserAloneIsPrivate) {
    const fs::path mine = folder("mine", fs::perms::owner_all);
    const fs::path open = folder("open", fs::perms::all);
    const fs::path groupRead = folder("group", fs::perms::owner_all | fs::perms::group_read);
    fs::create_directory_symlink(mine, dir_ / "link");
    std::ofstream(dir_ / "file") << "x";
    struct Row {
        fs::path path;
        std::string problem;  // empty: private
    };
    // The modes in the messages are the octal sums of the permissions given above: owner_all is
    // 0700 and group_read 0040, so together 0740. The link points to the folder that passes as
    // private, so its refusal shows that the link itself is examined and not what it leads to.
    for (const Row& row : {
             Row{mine, ""},
             Row{open, open.string() +
                           " is not a private folder (mode 0777, others may write or read there)"},
             Row{groupRead,
                 groupRead.string() +
                     " is not a private folder (mode 0740, others may write or read there)"},
             Row{dir_ / "link",
                 (dir_ / "link").string() + " is not a private folder (it is a symbolic link)"},
             Row{dir_ / "file",
                 (dir_ / "file").string() + " is not a private folder (it is not a folder)"},
         }) {
        EXPECT_EQ(problem(row.path), row.problem);
    }
    EXPECT_NE(problem(dir_ / "missing").find("cannot look at"), std::string::npos);
}

TEST_F(LockFolder, AFolderOfAnotherUserIsNotPrivate) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a folder to another user";
    }
    // Mode 0700 leaves the owner as the only thing that can be objected to, so the message has to
    // name the user id.
    const fs::path theirs = folder("theirs", fs::perms::owner_all);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    EXPECT_EQ(problem(theirs),
              theirs.string() + " is not a private folder (it belongs to user 65534)");
}

// The first start listens beside its lock; a later start finds the lock
// taken, asks the first to raise its window and is told it runs already.
// When the first ends, its socket goes with it and the next start is first.
TEST_F(LockFolder, ALaterStartAsksTheFirstToRaiseItsWindow) {
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so both
    // are locals declared before it.
    int argc = 1;
    char name[] = "single_instance_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const QString path = QString::fromStdString(folder("run", fs::perms::owner_all).string());
    const std::string socket = (dir_ / "run" / "levrix.socket").string();

    // Declared outside the inner block because the callback holds a reference to it and must not
    // outlive it.
    int raised = 0;
    {
        SingleInstance first(path);
        first.onRaiseRequested = [&raised] { ++raised; };
        ASSERT_EQ(first.claim(), SingleInstance::Claim::First) << first.error().toStdString();
        EXPECT_TRUE(first.error().isEmpty()) << first.error().toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(socket.c_str(), &st), 0) << "no socket beside the lock";
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        // 077 masks the permission bits of group and others: 0600 leaves 0, while 0660 would leave
        // 060 and fail.
        EXPECT_EQ(st.st_mode & 077, 0u) << "others may use the socket";

        SingleInstance later(path);
        EXPECT_EQ(later.claim(), SingleInstance::Claim::AlreadyRunning);
        const QDeadlineTimer patience(10'000);
        // The request reaches the first instance through the event loop, which nothing else turns
        // here. The loop stops once the callback has counted, or after ten seconds, so a lost
        // request fails the check below instead of hanging the run.
        while (raised == 0 && !patience.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        EXPECT_EQ(raised, 1);
    }
    EXPECT_FALSE(fs::exists(socket)) << "the socket outlived the one that listened on it";
    SingleInstance next(path);
    EXPECT_EQ(next.claim(), SingleInstance::Claim::First) << next.error().toStdString();
}

}  // namespace
}  // namespace levrix::gui
