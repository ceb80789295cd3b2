/*
 * Checks how the launcher finds the simulator's folder in a Wine prefix, maps Windows paths to
 * files below it and starts programs detached from the caller. The registry tests hand text
 * straight to findWineRegistryString(), while the fixtures build on each other: WinePrefix lays
 * out a prefix on disk, and WineStart adds a shell script in place of wine. That script writes
 * what it was given to the file "seen" and then blocks on the pipe "release". A test that expects
 * a start therefore calls the launcher, then waitForStub(), then release(), and compares the
 * recorded lines last.
 */
#include "platform/wine_launcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace levrix {
namespace {
namespace fs = std::filesystem;

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
  public:
    TempDir() {
        // mkdtemp() fills in the six X in place, so pattern is the real folder name afterwards.
        std::string pattern = (fs::temp_directory_path() / "levrix-launch-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempDir() {
        // The overload with an error code does not throw for a file that cannot be removed; an
        // exception leaving a destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Makes the parent folders as needed and replaces a file that is already there.
void writeFile(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The head of a registry file as Wine writes it, with neighbouring keys.
constexpr char kRegistryHead[] =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to \\\\Machine\n"
    "\n"
    "#arch=win32\n"
    "\n"
    "[Software\\\\Microsoft\\\\Microsoft Games] 1702630000\n"
    "#time=1da4f3c2b1e0000\n"
    "\"EXE Path\"=\"C:\\\\Wrong\"\n"
    "\n";

// A subkey of the wanted key with an "EXE Path" of its own. Together with the parent key in the
// head it makes sure that the whole key name is compared, not just its beginning.
constexpr char kRegistryTail[] =
    "\n"
    "[Software\\\\Microsoft\\\\Microsoft Games\\\\Train Simulator\\\\1.0\\\\Sub] 1702630000\n"
    "\"EXE Path\"=\"C:\\\\Wrong too\"\n";

struct RegistryRow {
    const char* name;
    std::string section;  // written between the head and the tail
    // First whether the key is there, then its text. A key without a usable value is {true,
    // nullopt}, which is not the same as a missing key, {false, nullopt}.
    WineRegistryLookup expected;
};

void PrintTo(const RegistryRow& row, std::ostream* os) {
    *os << row.name;
}

class WineRegistryFile : public ::testing::TestWithParam<RegistryRow> {};

TEST_P(WineRegistryFile, FindsTheSimulatorFolder) {
    // The wanted section lies between its parent key and a subkey, both with wrong values, so
    // reading too early or too far gives "C:\Wrong" or "C:\Wrong too".
    const std::string content = kRegistryHead + GetParam().section + kRegistryTail;
    EXPECT_EQ(findWineRegistryString(content, kSimulatorKey, kSimulatorFolderValue),
              GetParam().expected);
}

// The file itself doubles the backslashes in key names, and C++ doubles them again, hence four
// here for one in the name. The number after the bracket and the #time line must be passed over.
constexpr char kKeyLine[] =
    "[Software\\\\Microsoft\\\\Microsoft Games\\\\Train Simulator\\\\1.0] 1702630000\n"
    "#time=1da4f3c2b1e0000\n";

// In OtherEscapes a \x takes at most four hex digits. \xfcge stops at the g and gives "ü" and then
// "ge"; \x20ac is "€"; \x1f682 takes 1f68 as one character and leaves the 2 as plain text.
INSTANTIATE_TEST_SUITE_P(
    Rows, WineRegistryFile,
    ::testing::Values(
        RegistryRow{"EscapedBackslashes",
                    std::string(kKeyLine) + "\"Version\"=\"1.0\"\n" +
                        "\"EXE Path\"=\"C:\\\\Program Files\\\\Microsoft Games\\\\Train "
                        "Simulator\"\n",
                    {true, "C:\\Program Files\\Microsoft Games\\Train Simulator"}},
        RegistryRow{"EndsInABackslash",
                    std::string(kKeyLine) + "\"EXE Path\"=\"D:\\\\TS\\\\\"\n",
                    {true, "D:\\TS\\"}},
        RegistryRow{"CrLfLinesAndOtherCase",
                    "[software\\\\microsoft\\\\microsoft games\\\\train simulator\\\\1.0] 1\r\n"
                    "\"exe path\"=\"E:\\\\TS\"\r\n",
                    {true, "E:\\TS"}},
        RegistryRow{"OtherEscapes",
                    std::string(kKeyLine) +
                        "\"EXE Path\"=\"C:\\\\Spiele\\\\Z\\xfcge \\\"neu\\\" \\x20ac\\x1f682\"\n",
                    {true,
                     "C:\\Spiele\\Züge \"neu\" €\u1f68"
                     "2"}},
        RegistryRow{
            "RawUtf8", std::string(kKeyLine) + "\"EXE Path\"=\"C:\\\\Züge\"\n", {true, "C:\\Züge"}},
        RegistryRow{"ExpandableText",
                    std::string(kKeyLine) + "\"EXE Path\"=str(2):\"C:\\\\TS\"\n",
                    {true, "C:\\TS"}},
        RegistryRow{"NotText",
                    std::string(kKeyLine) + "\"EXE Path\"=dword:00000001\n",
                    {true, std::nullopt}},
        RegistryRow{"KeyWithoutTheValue",
                    std::string(kKeyLine) + "\"EXE Path2\"=\"C:\\\\No\"\n\"Path\"=\"C:\\\\No\"\n",
                    {true, std::nullopt}},
        RegistryRow{"ValueOfTheNextKeyIsNotTaken",
                    std::string(kKeyLine) + "\n[Software\\\\Other] 1\n\"EXE Path\"=\"C:\\\\No\"\n",
                    {true, std::nullopt}},
        RegistryRow{"MissingKey", "", {false, std::nullopt}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WineRegistryFile, SurrogatePairEscape) {
    // Two escapes that form one character outside the 16-bit range: d83d and de82 combine to
    // U+1F682, which must come out as a single UTF-8 sequence and not as two halves.
    const std::string content = std::string(kKeyLine) + "\"EXE Path\"=\"\\xd83d\\xde82\"\n";
    EXPECT_EQ(findWineRegistryString(content, kSimulatorKey, kSimulatorFolderValue).text, "🚂");
}

TEST(WineRegistryFile, UnterminatedTextIsNoValue) {
    // The closing quote is missing. The key still counts as found, but the half-read text must not
    // be returned.
    const std::string content = std::string(kKeyLine) + "\"EXE Path\"=\"C:\\\\TS\n";
    EXPECT_EQ(findWineRegistryString(content, kSimulatorKey, kSimulatorFolderValue),
              (WineRegistryLookup{true, std::nullopt}));
}

// The shapes of a real system.reg around the key: hex values over several
// lines, lists of strings, links, default values, and what other programs or
// a hand edit leave (raw UTF-8, escapes Wine does not write) that the strict
// reader of user.reg refuses. None of it stops the look-up.
TEST(WineRegistryFile, PassesOverTheRestOfASystemReg) {
    const std::string content =
        "WINE REGISTRY Version 2\n"
        ";; All keys relative to REGISTRY\\\\Machine\n"
        "\n"
        "#arch=win64\n"
        "\n"
        "[Software\\\\Classes\\\\.chm] 1797367496\n"
        "#time=1dd8cd51e877828\n"
        "@=\"chm.file\"\n"
        "\"Raw\"=\"Zü\\qge\"\n"
        "\n"
        "[Software\\\\Classes\\\\Wow6432Node\\\\AppId] 1797367485\n"
        "#time=1dd8cd51e877828\n"
        "#link\n"
        "\"SymbolicLinkValue\"=hex(6):5c,00,52,00,65,00,67,00,69,00,73,00,74,00,72,00,79,\\\n"
        "  00,5c,00,4d,00\n"
        "\n" +
        std::string(kKeyLine) +
        "\"HardwareId\"=hex(7):72,00,6f,00,6f,00,\\\n"
        "  00,75,00,73,00,00,00,00,00\n"
        "\"Dll\"=str(7):\"cryptnet.dll\\0\"\n"
        "\"Count\"=dword:00000007\n"
        "\"Bin\"=hex:00,ff\n"
        "\"EXE Path\"=\"C:\\\\TS\"\n";
    // The value comes after hex data continued over several lines, so a continuation line must be
    // taken neither for a value nor for the end of the key.
    EXPECT_EQ(findWineRegistryString(content, kSimulatorKey, kSimulatorFolderValue),
              (WineRegistryLookup{true, "C:\\TS"}));
    EXPECT_EQ(findWineRegistryString(content, kSimulatorKey, "Dll"),
              (WineRegistryLookup{true, std::nullopt}))
        << "a list of strings is no folder";
    // \q is no known escape: the backslash goes and the letter stays, so the text reads "Züqge".
    EXPECT_EQ(findWineRegistryString(content, "Software\\Classes\\.chm", "Raw"),
              (WineRegistryLookup{true, "Züqge"}));
}

// A prefix with drive C linked as Wine links it, and the simulator installed.
class WinePrefix : public ::testing::Test {
  protected:
    // Can call prefix() and installed() because temp_ is a member and so is built before this body
    // runs.
    WinePrefix() {
        fs::create_directories(prefix() / "dosdevices");
        fs::create_directories(installed());
        // The link's target is relative to dosdevices, the folder holding the link, so "c:" leads
        // to drive_c in the same prefix.
        fs::create_symlink("../drive_c", prefix() / "dosdevices" / "c:");
        // Two bytes are enough: the file has to exist, but the script in place of wine does not
        // load it.
        writeFile(installed() / "train.exe", "MZ");
    }

    fs::path prefix() const { return temp_.path() / "prefix"; }
    fs::path installed() const {
        return prefix() / "drive_c" / "Program Files" / "Microsoft Games" / kFolderName;
    }
    // The same folder as installed(), spelled through the drive link. Paths compare as text, so a
    // test expecting this form would fail with the other; fs::equivalent() is used where just the
    // place on disk counts.
    fs::path throughLink() const {
        return prefix() / "dosdevices" / "c:" / "Program Files" / "Microsoft Games" / kFolderName;
    }
    // Adds the head but not kRegistryTail. A second call replaces the file.
    void writeRegistry(const std::string& sections) {
        writeFile(prefix() / "system.reg", kRegistryHead + sections);
    }

    // Shell characters in the folder name: they must reach wine as text.
    static constexpr char kFolderName[] = "Train Simulator $(touch x); 'q'";
    TempDir temp_;
};

TEST_F(WinePrefix, FolderFromTheRegistryFile) {
    writeRegistry(std::string(kKeyLine) + "\"EXE Path\"=\"C:\\\\TS\\\\\"\n");
    WineLauncher launcher({prefix(), "wine"});
    // The trailing backslash of the value is kept; the mapping tests below cover folders that end
    // in one.
    EXPECT_EQ(launcher.findSimulatorFolder(), "C:\\TS\\");
}

TEST_F(WinePrefix, The32BitViewComesFirst) {
    // The 64-bit key stands first in the file, so the answer "C:\32" shows that the Wow6432Node
    // key wins by rule and not by its place.
    writeRegistry(std::string(kKeyLine) + "\"EXE Path\"=\"C:\\\\64\"\n\n" +
                  "[Software\\\\Wow6432Node\\\\Microsoft\\\\Microsoft Games\\\\Train "
                  "Simulator\\\\1.0] 1\n\"EXE Path\"=\"C:\\\\32\"\n");
    WineLauncher launcher({prefix(), "wine"});
    EXPECT_EQ(launcher.findSimulatorFolder(), "C:\\32");
}

TEST_F(WinePrefix, KeyWithoutValueGivesEmptyFolder) {
    writeRegistry(kKeyLine);
    WineLauncher launcher({prefix(), "wine"});
    // An empty text, as opposed to nullopt, tells the caller that the key was there without a
    // folder.
    EXPECT_EQ(launcher.findSimulatorFolder(), "");
}

// Three ways to find nothing: a prefix without system.reg, a registry without the key, and a
// prefix folder that does not exist. Each must give nullopt and not an error.
TEST_F(WinePrefix, NothingFound) {
    WineLauncher launcher({prefix(), "wine"});
    EXPECT_EQ(launcher.findSimulatorFolder(), std::nullopt) << "no system.reg";
    writeRegistry("");
    EXPECT_EQ(launcher.findSimulatorFolder(), std::nullopt) << "no key";
    WineLauncher elsewhere({temp_.path() / "no prefix", "wine"});
    EXPECT_EQ(elsewhere.findSimulatorFolder(), std::nullopt);
}

TEST_F(WinePrefix, PrefixFromTheEnvironment) {
    writeRegistry(std::string(kKeyLine) + "\"EXE Path\"=\"C:\\\\Env\"\n");
    const char* saved = std::getenv("WINEPREFIX");
    // Copied, because the pointer from getenv() may no longer be valid once setenv() has changed
    // the variable.
    const std::string savedText = saved != nullptr ? saved : "";
    ::setenv("WINEPREFIX", prefix().c_str(), 1);
    // Built while WINEPREFIX points at the test's prefix. The variable is put back before the
    // checks, so they also show that the launcher read it in its constructor.
    WineLauncher launcher;
    if (saved != nullptr) {
        ::setenv("WINEPREFIX", savedText.c_str(), 1);
    } else {
        ::unsetenv("WINEPREFIX");
    }
    EXPECT_EQ(launcher.prefix(), prefix());
    EXPECT_EQ(launcher.findSimulatorFolder(), "C:\\Env");
}

TEST_F(WinePrefix, MapsWindowsPathsThroughTheDriveLinks) {
    const std::string folder = std::string("C:\\Program Files\\Microsoft Games\\") + kFolderName;
    EXPECT_EQ(mapWindowsPath(prefix(), folder), throughLink());
    EXPECT_EQ(mapWindowsPath(prefix(), folder + "\\"), throughLink());
    // folder plus two separators: a run of separators counts as one.
    EXPECT_EQ(mapWindowsPath(prefix(), folder + "\\\\train.exe"), throughLink() / "train.exe");
    // A lower-case drive letter, forward slashes and a separator at the end are accepted too.
    EXPECT_EQ(mapWindowsPath(prefix(), "c:/Program Files//Microsoft Games/"),
              prefix() / "dosdevices" / "c:" / "Program Files" / "Microsoft Games");
    // Windows names are not case sensitive; the entry on disk is taken.
    EXPECT_EQ(mapWindowsPath(prefix(), "C:\\PROGRAM FILES\\microsoft games\\" +
                                           std::string(kFolderName) + "\\TRAIN.EXE"),
              throughLink() / "train.exe");
    // A name not on disk is kept as it is.
    EXPECT_EQ(mapWindowsPath(prefix(), "C:\\New"), prefix() / "dosdevices" / "c:" / "New");
    // Follows the drive link and confirms that the mapped path reaches the folder that was created
    // on disk.
    EXPECT_TRUE(fs::equivalent(*mapWindowsPath(prefix(), folder), installed()));
}

TEST_F(WinePrefix, PathsThatDoNotMap) {
    // Mapping needs a drive letter, a colon and a separator, plus a link for that drive. "C:" and
    // "C:TS" lack the separator, "D:" has no link here, "1" is no letter, and the network path
    // names no drive.
    for (const char* path : {"", "\\train.exe", "train.exe", "C:", "C:TS", "D:\\TS",
                             "\\\\server\\share\\TS", "1:\\TS"}) {
        EXPECT_EQ(mapWindowsPath(prefix(), path), std::nullopt) << path;
    }
    // With an empty prefix there is no dosdevices folder to look in, so even a well-formed path
    // does not map.
    EXPECT_EQ(mapWindowsPath({}, "C:\\TS"), std::nullopt);
}

// Starting uses a stand-in for wine that records what it got and then waits
// until the test lets it go, so a launcher that waited would never return.
class WineStart : public WinePrefix {
  protected:
    WineStart() {
        const fs::path out = temp_.path();
        // A named pipe: the script's last command reads from it and blocks until release() writes
        // a line.
        EXPECT_EQ(::mkfifo((out / "release").c_str(), 0600), 0);
        // Records, a line each: the working folder, WINEPREFIX, the session id, the three standard
        // files, the open descriptors, the argument count and then the arguments. With one
        // argument that is seven lines, with none six. The session id is field 6 of the stat file,
        // cut at spaces, so the script's own name must not contain one. Writing to seen.tmp and
        // renaming it means that "seen" is complete as soon as it exists.
        writeFile(stub(),
                  "#!/bin/sh\n"
                  // Before the output below goes to a file of its own.
                  "standard=\"$(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/1) "
                  "$(readlink /proc/$$/fd/2)\"\n"
                  "{\n"
                  "  pwd -P\n"
                  "  printf '%s\\n' \"$WINEPREFIX\"\n"
                  "  cut -d' ' -f6 /proc/$$/stat\n"
                  "  printf '%s\\n' \"$standard\"\n"
                  "  ls /proc/$$/fd | tr '\\n' ' '; echo\n"
                  "  echo $#\n"
                  "  for a in \"$@\"; do printf '%s\\n' \"$a\"; done\n"
                  "} > '" +
                      (out / "seen.tmp").string() + "'\n" + "mv '" + (out / "seen.tmp").string() +
                      "' '" + (out / "seen").string() + "'\n" + "read x < '" +
                      (out / "release").string() + "'\n");
        // Written files have no execute permission, and without it the script could not be
        // started.
        fs::permissions(stub(), fs::perms::owner_all);
    }

    fs::path stub() const { return temp_.path() / "bin" / "fake-wine"; }

    // What the stand-in wrote, one entry a line; empty after 20 s.
    std::vector<std::string> waitForStub() const {
        // Generous, for a loaded machine. When it runs out the empty list makes the caller's size
        // check fail, so that check must come before the lines are indexed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fs::exists(temp_.path() / "seen")) {
            if (std::chrono::steady_clock::now() > deadline) {
                return {};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::vector<std::string> lines;
        std::istringstream in(readFile(temp_.path() / "seen"));
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // Lets the stand-in end.
    void release() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int fd;
        // Opening a pipe for writing without blocking fails with ENXIO while nobody reads. That is
        // the case until the script reaches its last command, so try again until then. A blocking
        // open would hang for good if the script had never run.
        while ((fd = ::open((temp_.path() / "release").c_str(), O_WRONLY | O_NONBLOCK)) < 0 &&
               errno == ENXIO && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (fd >= 0) {
            // The newline completes the script's read, after which it ends.
            EXPECT_EQ(::write(fd, "\n", 1), 1);
            ::close(fd);
        }
    }
};

// Standard input, output and error as the stand-in sees them: none is ours.
constexpr char kNoStandardFiles[] = "/dev/null /dev/null /dev/null";

// waitpid() gives 0 while a child is still running and a process id for one that has ended; ECHILD
// means there is neither. A launcher that left the program or a helper as a child of this process
// would fail here.
bool noChildLeft() {
    return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

TEST_F(WineStart, RunsWineWithTheProgramInItsFolderAndReturnsAtOnce) {
    // A descriptor of ours that the simulator must not get.
    const int ours = ::open("/dev/null", O_RDONLY);
    // dup2() gives a descriptor without close-on-exec, so the launched program would inherit it
    // unless the launcher closes it. The high number keeps it apart from those the script opens
    // itself.
    ASSERT_GE(::dup2(ours, 47), 0);
    ::close(ours);

    WineLauncher launcher({prefix(), stub().string()});
    // Ends in a backslash, so the program path below gets two in a row, as happens when a registry
    // value ends in one.
    const std::string folder =
        std::string("C:\\Program Files\\Microsoft Games\\") + kFolderName + "\\";
    const bool started = launcher.start(folder + "\\train.exe", folder);
    ::close(47);
    ASSERT_TRUE(started);
    EXPECT_TRUE(noChildLeft());

    const std::vector<std::string> seen = waitForStub();
    // Before the first ASSERT, because a failed ASSERT leaves the test at once and the script
    // would stay blocked on the pipe.
    release();
    ASSERT_EQ(seen.size(), 7u);
    // The script prints its folder with links resolved, so the expected path is made canonical as
    // well.
    EXPECT_EQ(seen[0], fs::canonical(installed()).string()) << "working folder";
    EXPECT_EQ(seen[1], prefix().string()) << "WINEPREFIX";
    // A session id different from the test's shows that the program was moved into a session of
    // its own.
    EXPECT_NE(seen[2], std::to_string(::getsid(0))) << "own session";
    EXPECT_EQ(seen[3], kNoStandardFiles) << "standard input, output and error";
    // The space put in front lets " 47 " match at the start of the line too, while 147 or 470 does
    // not match.
    EXPECT_EQ((" " + seen[4]).find(" 47 "), std::string::npos) << "descriptors: " << seen[4];
    EXPECT_EQ(seen[5], "1") << "argument count";
    EXPECT_TRUE(fs::equivalent(seen[6], installed() / "train.exe")) << seen[6];
    // A shell that evaluated the folder name would have run its "touch x" in the working folder
    // and left this file.
    EXPECT_FALSE(fs::exists(installed() / "x"));
}

TEST_F(WineStart, FindsWineInPath) {
    const char* saved = std::getenv("PATH");
    const std::string savedText = saved != nullptr ? saved : "";
    ::setenv("PATH", ((temp_.path() / "bin").string() + ":" + savedText).c_str(), 1);
    WineLauncher launcher({prefix(), "fake-wine"});
    const std::string folder = "C:\\Program Files\\Microsoft Games\\" + std::string(kFolderName);
    // Runs while PATH is changed. The old value is put back before the first check that can leave
    // the test.
    const bool started = launcher.start(folder + "\\train.exe", folder);
    ::setenv("PATH", savedText.c_str(), 1);
    ASSERT_TRUE(started);
    const std::vector<std::string> seen = waitForStub();
    release();
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen[0], fs::canonical(installed()).string());
}

struct NoStartRow {
    const char* name;
    std::string program;
    std::string folder;
    std::string wine;  // empty: the stand-in
};

void PrintTo(const NoStartRow& row, std::ostream* os) {
    *os << row.name;
}

// WineStart is a googletest fixture already, so the parameter comes in through the interface
// class; TestWithParam would bring in the fixture base a second time.
class WineNoStart : public WineStart, public ::testing::WithParamInterface<NoStartRow> {};

TEST_P(WineNoStart, StartsNothing) {
    const NoStartRow& row = GetParam();
    WineLauncher launcher({prefix(), row.wine.empty() ? stub().string() : row.wine});
    EXPECT_FALSE(launcher.start(row.program, row.folder));
    EXPECT_TRUE(noChildLeft());
    // "seen" would exist if the script had run and recorded anything.
    EXPECT_FALSE(fs::exists(temp_.path() / "seen"));
}

// Must stay the same text as WinePrefix::kFolderName. If they differed, the rows using it would
// fail for a missing folder and no longer test their own reason.
const std::string kInstalled =
    std::string("C:\\Program Files\\Microsoft Games\\Train Simulator $(touch x); 'q'");

// Each row has one thing wrong and the rest in order, for example an installed program with a wine
// that does not exist.
INSTANTIATE_TEST_SUITE_P(
    Rows, WineNoStart,
    ::testing::Values(
        // What the window asks for when no installation was found.
        NoStartRow{"NotInstalled", "\\train.exe", "", ""},
        NoStartRow{"FolderMissing", "C:\\Gone\\train.exe", "C:\\Gone", ""},
        NoStartRow{"ProgramMissing", kInstalled + "\\other.exe", kInstalled, ""},
        NoStartRow{"ProgramIsAFolder", kInstalled, kInstalled, ""},
        NoStartRow{"DriveMissing", "D:\\TS\\train.exe", "D:\\TS", ""},
        NoStartRow{"WineMissing", kInstalled + "\\train.exe", kInstalled, "/nonexistent/wine"},
        NoStartRow{"WineNotInPath", kInstalled + "\\train.exe", kInstalled, "levrix-no-such-wine"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WineStart, WineThatCannotRunIsReported) {
    const fs::path notRunnable = temp_.path() / "bin" / "plain";
    writeFile(notRunnable, "not a program");
    // The permission is there but the content is no format the system can execute, so the failure
    // comes at the execution itself and must still reach the caller as false.
    fs::permissions(notRunnable, fs::perms::owner_all);  // executable, but no format
    WineLauncher launcher({prefix(), notRunnable.string()});
    EXPECT_FALSE(launcher.start(kInstalled + "\\train.exe", kInstalled));
    EXPECT_TRUE(noChildLeft());
}

// ---- the program the operator chose -----------------------------------------

struct ChosenRow {
    const char* name;
    // Where the program lies, below the test's folder.
    const char* file;
    // A folder with drive_c but no system.reg does not count as a prefix, as the row
    // DriveCWithoutSystemReg shows.
    bool withSystemReg;
    // Whether it runs in the prefix (else in the launcher's own).
    bool inPrefix;
};

void PrintTo(const ChosenRow& row, std::ostream* os) {
    *os << row.name;
}

// The parameter comes from the interface class, because WineStart already brings the fixture base.
class WineStartChosen : public WineStart, public ::testing::WithParamInterface<ChosenRow> {};

TEST_P(WineStartChosen, RunsWindowsProgramThroughWineInThePrefixHoldingIt) {
    const ChosenRow& row = GetParam();
    if (row.withSystemReg) {
        writeRegistry("");
    }
    const fs::path program = temp_.path() / row.file;
    // For the row with dosdevices in its path this writes through the drive link, so the file ends
    // up in drive_c.
    writeFile(program, "MZ");
    // Different from prefix(), so the recorded WINEPREFIX shows which of the two the launcher
    // picked. The folder is not created on disk.
    const fs::path ownPrefix = temp_.path() / "own prefix";
    WineLauncher launcher({ownPrefix, stub().string()});

    ASSERT_EQ(launcher.startChosen(program.string()).failure, "");
    EXPECT_TRUE(noChildLeft());
    const std::vector<std::string> seen = waitForStub();
    release();
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen[0], fs::canonical(program.parent_path()).string()) << "working folder";
    EXPECT_EQ(seen[1], (row.inPrefix ? prefix() : ownPrefix).string()) << "WINEPREFIX";
    EXPECT_NE(seen[2], std::to_string(::getsid(0))) << "own session";
    EXPECT_EQ(seen[5], "1") << "argument count";
    // Compared by file and not by text, so the launcher may spell the path in any form that leads
    // to the program.
    EXPECT_TRUE(fs::equivalent(seen[6], program)) << seen[6];
}

// The ending .exe is recognised in upper case too. The last row puts shell characters in a folder
// outside any prefix, where the launcher's own prefix applies.
INSTANTIATE_TEST_SUITE_P(
    Rows, WineStartChosen,
    ::testing::Values(
        ChosenRow{"InAPrefix", "prefix/drive_c/Games/TS/train.exe", true, true},
        ChosenRow{"ThroughTheDriveLink", "prefix/dosdevices/c:/Games/TS/Train.EXE", true, true},
        ChosenRow{"DriveCWithoutSystemReg", "prefix/drive_c/Games/TS/train.exe", false, false},
        ChosenRow{"OutsideAnyPrefix", "games/TS $(touch x)/TRAIN.EXE", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The choice LEVRIX for Windows kept, taken over with its settings.
TEST_F(WineStart, ChosenWindowsPathRunsInTheLauncherPrefix) {
    // The path chosen below differs in case from the names on disk, so the start succeeds just
    // when each part is matched without regard to case.
    WineLauncher launcher({prefix(), stub().string()});
    ASSERT_EQ(launcher
                  .startChosen("c:\\program files\\Microsoft Games\\" + std::string(kFolderName) +
                               "\\TRAIN.exe")
                  .failure,
              "");
    const std::vector<std::string> seen = waitForStub();
    release();
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen[0], fs::canonical(installed()).string()) << "working folder";
    EXPECT_EQ(seen[1], prefix().string()) << "WINEPREFIX";
    EXPECT_TRUE(fs::equivalent(seen[6], installed() / "train.exe")) << seen[6];
    // The prefix links drive C and no other, so this path cannot be mapped.
    EXPECT_FALSE(launcher.startChosen("D:\\TS\\train.exe").started()) << "a drive the prefix lacks";
}

// The wine path does not exist, so a launcher that went through wine for a native program would
// fail here.
TEST_F(WineStart, ChosenNativeProgramRunsItselfInItsFolder) {
    // The stand-in itself is the program: it records how it was run.
    WineLauncher launcher({prefix(), "/nonexistent/wine"});
    ASSERT_EQ(launcher.startChosen(stub().string()).failure, "");
    EXPECT_TRUE(noChildLeft());
    const std::vector<std::string> seen = waitForStub();
    release();
    // One line fewer than through wine: the program gets no arguments, so there is no seen[6].
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0], fs::canonical(stub().parent_path()).string()) << "working folder";
    EXPECT_NE(seen[2], std::to_string(::getsid(0))) << "own session";
    EXPECT_EQ(seen[3], kNoStandardFiles) << "standard input, output and error";
    EXPECT_EQ(seen[5], "0") << "argument count";
}

// What cannot start is said, in words a person can act on.
TEST_F(WineStart, ChosenProgramThatCannotStartStartsNothingAndSaysWhy) {
    const fs::path notExecutable = temp_.path() / "bin" / "plain";
    // Has a proper first line but no execute permission, which sets this case apart from the
    // script below.
    writeFile(notExecutable, "#!/bin/sh\n");
    const fs::path noInterpreter = temp_.path() / "bin" / "script";
    writeFile(noInterpreter, "touch started\n");  // no #! line
    // Executable but without an interpreter line. Some ways of starting a program hand such a file
    // to a shell, which would create "started" next to it; the last check makes sure that did not
    // happen.
    fs::permissions(noInterpreter, fs::perms::owner_all);
    writeFile(temp_.path() / "train.exe", "MZ");
    WineLauncher launcher({prefix(), stub().string()});
    // Differs from the other launcher just in the wine name, so that its row fails for that reason
    // alone.
    WineLauncher noWine({prefix(), "levrix-no-such-wine"});
    // Holds the launcher by reference, so both launchers must outlive the loop.
    struct Row {
        const char* name;
        WineLauncher& launcher;
        std::string program;
        const char* why;
    };
    for (const Row& row : {
             Row{"Nothing", launcher, "", "no program chosen"},
             Row{"Missing", launcher, (temp_.path() / "missing.exe").string(), "no such file"},
             Row{"Folder", launcher, installed().string(), "a folder, not a program file"},
             Row{"NotExecutable", launcher, notExecutable.string(), "Permission denied"},
             Row{"ScriptWithoutInterpreter", launcher, noInterpreter.string(),
                 "Exec format error (neither a program nor a script starting with #!)"},
             Row{"NoWine", noWine, (temp_.path() / "train.exe").string(),
                 "'levrix-no-such-wine' cannot be run (not found in PATH)"},
             Row{"DriveTheprefixLacks", launcher, "D:\\TS\\train.exe", "has no drive D:"},
         }) {
        const LaunchResult result = row.launcher.startChosen(row.program);
        EXPECT_FALSE(result.started()) << row.name;
        // Searches for the reason within the message, since the rest of it may contain paths that
        // change from run to run.
        EXPECT_NE(result.failure.find(row.why), std::string::npos)
            << row.name << ": " << result.failure;
    }
    EXPECT_TRUE(noChildLeft());
    EXPECT_FALSE(fs::exists(temp_.path() / "seen"));
    EXPECT_FALSE(fs::exists(temp_.path() / "bin" / "started"));
}

// Kept as given on the command line, the program must still be found from
// another folder.
TEST_F(WinePrefix, AChosenProgramIsKeptAsAnAbsolutePath) {
    const fs::path here = fs::current_path();
    // The current folder belongs to the whole process, so it is put back before the checks.
    fs::current_path(temp_.path());
    WineLauncher launcher({prefix(), "wine"});
    // Relative to the temporary folder at this moment. Neither program exists, and yet
    // checkChosen() must not refuse them.
    const ChosenProgram relative = launcher.checkChosen("games/plain.exe");
    const ChosenProgram windows = launcher.checkChosen("C:\\Games\\wos.exe");
    fs::current_path(here);
    EXPECT_EQ(relative.refusal, "");
    EXPECT_EQ(relative.path, (temp_.path() / "games/plain.exe").string());
    // The form LEVRIX for Windows kept, mapped when it is started.
    EXPECT_EQ(windows.refusal, "");
    EXPECT_EQ(windows.path, "C:\\Games\\wos.exe");
}

}  // namespace
}  // namespace levrix
