// levrix as a process, on Qt's offscreen platform: how it starts, refuses
// and ends, seen from outside (exit status, standard error, files).

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"

namespace levrix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::Child;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class LevrixProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("levrix-test-process-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "runtime");
        fs::permissions(dir_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(dir_ / "home");
        fs::create_directories(dir_ / "tmp");
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }

    // Starts levrix with a private home, runtime and temporary folder; env
    // adds to or replaces that.
    std::unique_ptr<Child> start(const std::vector<std::string>& args,
                                 std::vector<std::string> env = {}) {
        std::vector<std::string> argv{LEVRIX};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> base{"QT_QPA_PLATFORM=offscreen",
                                      "DISPLAY=",
                                      "HOME=" + (dir_ / "home").string(),
                                      "XDG_CONFIG_HOME=" + (dir_ / "home/.config").string(),
                                      "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(),
                                      "TMPDIR=" + (dir_ / "tmp").string(),
                                      "WINEPREFIX=" + (dir_ / "no-wine").string()};
        for (const std::string& e : env) {
            const std::string name = e.substr(0, e.find('=') + 1);
            std::erase_if(base, [&](const std::string& b) { return b.rfind(name, 0) == 0; });
            base.push_back(e);
        }
        auto child = std::make_unique<Child>(argv, base, dir_ / "out", dir_ / "err");
        EXPECT_GT(child->pid(), 0);
        return child;
    }
    std::string err() const { return readFile(dir_ / "err"); }

    // Waits until standard error holds text.
    bool waitForLog(const std::string& text, std::chrono::milliseconds timeout = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (err().find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    fs::path writeFile(const std::string& name, const std::string& text) {
        const fs::path p = dir_ / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }

    // Every line of standard error is levrix's own and printable.
    void expectCleanLog() {
        std::istringstream lines(err());
        std::string line;
        while (std::getline(lines, line)) {
            EXPECT_EQ(line.rfind("levrix: ", 0), 0u) << line;
            for (const char c : line) {
                EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << line;
            }
        }
    }

    fs::path dir_;
};

// A box open during the start-up: with no key output at all the keys are
// printed and a warning box says so; a read-only settings file without the
// defaults gets an error box from the window's creation; the first start
// offers the settings of a Wine prefix. A signal while any of them is open
// ends levrix as at run time: box closed, status 0.
TEST_F(LevrixProcess, ASignalWhileAStartUpBoxIsOpenEndsTheProgram) {
    const fs::path settings =
        writeFile("settings.reg", "[SOFTWARE\\Levrix]\n\"Sprache\"=\"english\"\n");
    const fs::path readOnly = writeFile("readonly.reg", "; nothing yet\n");
    fs::permissions(readOnly, fs::perms::owner_read);
    struct Row {
        const char* box;
        std::vector<std::string> args;
        std::vector<std::string> env;
        const char* shownAfter;  // the log line after which the box opens
    };
    const std::vector<Row> rows = {
        {"keys printed",
         {"--device", "virtual", "--keys", "auto", "--settings", settings.string()},
         {"DISPLAY="},
         "no key output works"},
        {"settings error",
         {"--device", "virtual", "--keys", "print", "--settings", readOnly.string()},
         {},
         "is read-only"},
        {"Wine offer",
         {"--device", "virtual", "--keys", "print"},
         {"WINEPREFIX=" LEVRIX_WINE_FIXTURE},
         "device: the virtual controller"},
    };
    for (const Row& row : rows) {
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(std::string(row.box) + ", signal " + std::to_string(signal));
            fs::remove_all(dir_ / "home/.config");
            auto levrix = start(row.args, row.env);
            ASSERT_TRUE(waitForLog(row.shownAfter)) << err();
            if (err().find("keys: uinput") != std::string::npos) {
                GTEST_SKIP() << "uinput works here: no box about printed keys";
            }
            // The box is up well before this.
            std::this_thread::sleep_for(700ms);
            ::kill(levrix->pid(), signal);
            EXPECT_EQ(levrix->wait(20s), 0) << err();
            EXPECT_NE(err().find("signal " + std::to_string(signal) + ": closing"),
                      std::string::npos)
                << err();
        }
    }
    // Declined by the signal: the Wine offer took nothing over.
    EXPECT_EQ(readFile(dir_ / "home/.config/levrix/settings.reg").find("Baureihe"),
              std::string::npos);
}

// A signal at any moment of the start-up (from the first log line, once the
// program's own code runs) ends levrix with status 0, never by the signal's
// default action.
TEST_F(LevrixProcess, ASignalAtAnyMomentOfTheStartUpEndsWithStatusZero) {
    const fs::path settings = writeFile("settings.reg", "");
    for (const auto delay : {0ms, 20ms, 60ms, 150ms, 400ms}) {
        SCOPED_TRACE("after " + std::to_string(delay.count()) + " ms");
        auto levrix =
            start({"--device", "virtual", "--keys", "print", "--settings", settings.string()});
        ASSERT_TRUE(waitForLog("levrix: keys: print")) << err();
        std::this_thread::sleep_for(delay);
        ::kill(levrix->pid(), SIGTERM);
        EXPECT_EQ(levrix->wait(20s), 0) << err();
    }
}

// The window's pictures are PNG files and are read as such: no image format
// plugin (SVG, JPEG, GIF, ICO, and the libraries they link) is loaded to be
// asked whether it reads them, at a cost in start-up time and memory.
TEST_F(LevrixProcess, TheWindowIsDrawnWithoutLoadingImageFormatPlugins) {
    const fs::path settings = writeFile("settings.reg", "");
    auto levrix = start({"--device", "hid", "--keys", "print", "--settings", settings.string()},
                        {"LEVRIX_BENCH_FIRST_PAINT=1"});
    ASSERT_TRUE(waitForLog("levrix: first paint at")) << err();
    const std::string maps = readFile("/proc/" + std::to_string(levrix->pid()) + "/maps");
    ASSERT_NE(maps.find("libQt6Gui"), std::string::npos) << "the mappings were not read";
    EXPECT_EQ(maps.find("/imageformats/"), std::string::npos) << maps;
    ::kill(levrix->pid(), SIGTERM);
    EXPECT_EQ(levrix->wait(20s), 0) << err();
}

// Another local user who made the lock folder (or opened it up) must not be
// able to keep LEVRIX from starting: the folder is not used, LEVRIX runs
// without its one-instance guard and says why.
TEST_F(LevrixProcess, ALockFolderOthersCanWriteIsNotUsed) {
    const fs::path lockDir = dir_ / "tmp" / ("levrix-" + std::to_string(::getuid()));
    fs::create_directories(lockDir);
    fs::permissions(lockDir, fs::perms::all, fs::perm_options::replace);
    const int lock = ::open((lockDir / "levrix.lock").c_str(), O_RDWR | O_CREAT, 0666);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    const fs::path settings = writeFile("settings.reg", "");

    auto levrix = start({"--device", "virtual", "--keys", "print", "--settings", settings.string()},
                        {"XDG_RUNTIME_DIR="});
    ASSERT_TRUE(waitForLog("controller opened")) << err();
    EXPECT_EQ(err().find("already running"), std::string::npos) << err();
    EXPECT_NE(err().find("cannot make sure only one LEVRIX runs: " + lockDir.string() +
                         " is not a private folder (mode 0777"),
              std::string::npos)
        << err();
    ::kill(levrix->pid(), SIGTERM);
    EXPECT_EQ(levrix->wait(20s), 0) << err();
    ::close(lock);

    // The same for XDG_RUNTIME_DIR itself.
    fs::permissions(dir_ / "runtime", fs::perms::all, fs::perm_options::replace);
    levrix = start({"--device", "virtual", "--keys", "print", "--settings", settings.string()});
    ASSERT_TRUE(waitForLog("controller opened")) << err();
    EXPECT_NE(err().find((dir_ / "runtime").string() + " is not a private folder"),
              std::string::npos)
        << err();
    ::kill(levrix->pid(), SIGTERM);
    EXPECT_EQ(levrix->wait(20s), 0) << err();
}

// A scenario's text reaches the terminal only escaped, and every line of
// standard error is levrix's own.
TEST_F(LevrixProcess, ScenarioTextInAnErrorIsEscaped) {
    const fs::path scenario = writeFile("evil.scn", "\x1B]0;owned\x07\x1B[31m red\n");
    auto levrix = start({"--device", "replay:" + scenario.string(), "--keys", "print"});
    EXPECT_EQ(levrix->wait(20s), 2);
    EXPECT_NE(err().find(scenario.string() + ":1: unknown command \"\\x1B]0;owned\\x07\\x1B[31m\""),
              std::string::npos)
        << err();
    expectCleanLog();
}

// A scenario file that is not a regular file is refused at once, with the
// reason, before any window (a FIFO used to block the start for ever).
TEST_F(LevrixProcess, AReplayFileThatIsNotARegularFileIsRefused) {
    const fs::path fifo = dir_ / "fifo.scn";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& file : {fifo, dir_ / "missing.scn", dir_}) {
        auto levrix = start({"--device", "replay:" + file.string(), "--keys", "print"});
        EXPECT_EQ(levrix->wait(20s), 2) << err();
        EXPECT_NE(err().find("levrix: " + file.string() + ": cannot open the scenario file: "),
                  std::string::npos)
            << err();
    }
}

// Replaying somebody's session must not touch the user's own settings: only
// an explicit --settings lets a scenario's store lines reach a file.
TEST_F(LevrixProcess, AScenarioChangesASettingsFileOnlyWhenOneIsNamed) {
    // Not one of the profiles the start-up writes when the store is empty.
    const std::string profiles = "[SOFTWARE\\Levrix\\Meine Lok]\n\"gas\"=\"5\"\n";
    const fs::path own = writeFile("home/.config/levrix/settings.reg", profiles);
    const fs::path scenario =
        writeFile("wipe.scn", "store-delete \"SOFTWARE\\Levrix\"\nat 60000\n");

    auto levrix = start({"--device", "replay:" + scenario.string(), "--keys", "print"});
    ASSERT_TRUE(waitForLog("controller opened")) << err();
    EXPECT_NE(err().find("(settings in memory, the settings file is not used)"), std::string::npos)
        << err();
    ::kill(levrix->pid(), SIGTERM);
    EXPECT_EQ(levrix->wait(20s), 0) << err();
    EXPECT_EQ(readFile(own), profiles);

    const fs::path named = writeFile("named.reg", profiles);
    levrix = start({"--device", "replay:" + scenario.string(), "--keys", "print", "--settings",
                    named.string()});
    ASSERT_TRUE(waitForLog("controller opened")) << err();
    ::kill(levrix->pid(), SIGTERM);
    EXPECT_EQ(levrix->wait(20s), 0) << err();
    EXPECT_EQ(readFile(named).find("Meine Lok"), std::string::npos) << readFile(named);
    EXPECT_EQ(readFile(own), profiles);
}

// A settings file that cannot be used ends levrix with status 1 before any
// window, naming the file (and the line).
TEST_F(LevrixProcess, AnUnusableSettingsFileEndsTheStartWithStatusOne) {
    fs::create_symlink("loop-b.reg", dir_ / "loop-a.reg");
    fs::create_symlink("loop-a.reg", dir_ / "loop-b.reg");
    const fs::path garbage = writeFile("garbage.reg", "[SOFTWARE\\Levrix]\nthis is no value\n");
    const std::string longPath = (dir_ / std::string(5000, 'x')).string();
    struct Row {
        std::string file;
        std::string says;
    };
    for (const Row& row : {Row{(dir_ / "loop-a.reg").string(), "loop-a.reg"}, Row{longPath, ""},
                           Row{dir_.string(), dir_.string()},
                           Row{garbage.string(), garbage.string() + " cannot be read, line 2"}}) {
        auto levrix = start({"--device", "virtual", "--keys", "print", "--settings", row.file});
        EXPECT_EQ(levrix->wait(20s), 1) << err();
        EXPECT_NE(err().find("levrix: cannot use the settings file: "), std::string::npos) << err();
        EXPECT_NE(err().find(row.says), std::string::npos) << err();
        EXPECT_EQ(err().find("controller opened"), std::string::npos) << err();
    }
}

// The simulator and the focus guard from the command line: kept in the
// settings file as if chosen in the Start button's menu. A guard the session
// cannot keep (Wayland) is refused in the log, but the choice is stored for
// the next session that can, and follows a new simulator there too.
TEST_F(LevrixProcess, SimulatorAndKeysOnlyIntoFromTheCommandLine) {
    const fs::path settings = dir_ / "s.reg";
    const fs::path program = writeFile("games/wos.exe", "MZ");
    auto levrix = start({"--device", "virtual", "--keys", "print", "--settings", settings.string(),
                         "--simulator", program.string(), "--keys-only-into=train.exe"},
                        {"WAYLAND_DISPLAY=wayland-9"});
    ASSERT_TRUE(waitForLog("keys cannot be kept to train.exe: under Wayland")) << err();
    EXPECT_NE(err().find("levrix: simulator: " + program.string()), std::string::npos) << err();
    ::kill(levrix->pid(), SIGTERM);
    EXPECT_EQ(levrix->wait(20s), 0) << err();
    expectCleanLog();
    EXPECT_NE(readFile(settings).find("\"Simulator\"=\"" + program.string() + "\""),
              std::string::npos)
        << readFile(settings);
    EXPECT_NE(readFile(settings).find("\"TastenNurIn\"=\"train.exe\""), std::string::npos)
        << readFile(settings);

    // Another simulator, still under Wayland: the stored guard follows it.
    const fs::path other = writeFile("games/Other.exe", "MZ");
    levrix = start({"--device", "virtual", "--keys", "print", "--settings", settings.string(),
                    "--simulator", other.string()},
                   {"WAYLAND_DISPLAY=wayland-9"});
    ASSERT_TRUE(waitForLog("levrix: simulator: " + other.string())) << err();
    ::kill(levrix->pid(), SIGTERM);
    EXPECT_EQ(levrix->wait(20s), 0) << err();
    EXPECT_NE(readFile(settings).find("\"TastenNurIn\"=\"Other.exe\""), std::string::npos)
        << readFile(settings);

    // And turned off there.
    levrix = start({"--device", "virtual", "--keys", "print", "--settings", settings.string(),
                    "--keys-only-into="},
                   {"WAYLAND_DISPLAY=wayland-9"});
    ASSERT_TRUE(waitForLog("keys go to whatever window has the focus")) << err();
    ::kill(levrix->pid(), SIGTERM);
    EXPECT_EQ(levrix->wait(20s), 0) << err();
    EXPECT_NE(readFile(settings).find("\"TastenNurIn\"=\"\""), std::string::npos)
        << readFile(settings);

    // Back to train.exe; a program that is not there is said so.
    levrix = start({"--device", "virtual", "--keys", "print", "--settings", settings.string(),
                    "--simulator=", "--simulator", (dir_ / "gone.exe").string()});
    ASSERT_TRUE(waitForLog("gone.exe: no such program file")) << err();
    ::kill(levrix->pid(), SIGTERM);
    EXPECT_EQ(levrix->wait(20s), 0) << err();
    levrix = start({"--device", "virtual", "--keys", "print", "--settings", settings.string(),
                    "--simulator="});
    ASSERT_TRUE(waitForLog("simulator: the installation's train.exe")) << err();
    ::kill(levrix->pid(), SIGTERM);
    EXPECT_EQ(levrix->wait(20s), 0) << err();
    EXPECT_NE(readFile(settings).find("\"Simulator\"=\"\""), std::string::npos)
        << readFile(settings);
}

// A program given relative to the folder levrix was started in is kept as
// an absolute path, so that a start from another folder finds it; an option
// where the program should be is a bad command line, not a program.
TEST_F(LevrixProcess, ASimulatorIsKeptAbsolute_AnOptionIsNoSimulator) {
    const fs::path settings = dir_ / "s.reg";
    const fs::path program = writeFile("games/plain.exe", "MZ");
    const fs::path here = fs::current_path();
    fs::current_path(dir_ / "games");
    auto levrix = start({"--device", "virtual", "--keys", "print", "--settings", settings.string(),
                         "--simulator", "plain.exe"});
    fs::current_path(here);
    ASSERT_TRUE(waitForLog("levrix: simulator: " + program.string())) << err();
    ::kill(levrix->pid(), SIGTERM);
    EXPECT_EQ(levrix->wait(20s), 0) << err();
    EXPECT_NE(readFile(settings).find("\"Simulator\"=\"" + program.string() + "\""),
              std::string::npos)
        << readFile(settings);

    levrix = start({"--device", "virtual", "--keys", "print", "--settings", settings.string(),
                    "--simulator", "--help"});
    EXPECT_EQ(levrix->wait(20s), 2) << err();
    EXPECT_NE(err().find("option '--simulator' needs a value, not the option '--help'"),
              std::string::npos)
        << err();
    EXPECT_NE(readFile(settings).find("\"Simulator\"=\"" + program.string() + "\""),
              std::string::npos)
        << readFile(settings);
}

}  // namespace
}  // namespace levrix
