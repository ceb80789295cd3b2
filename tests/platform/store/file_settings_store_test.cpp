/*
 * Drives the file-backed settings store through real files in throwaway folders and checks the
 * text on disk as well as what the store returns. Changes go through a key handle that is opened,
 * written and closed. The tests look for the result, or the StoreError, after close(). To play
 * another program, they open a second store on the same path, overwrite the file behind the
 * store's back, or hold its lock file. The refusal tests compare the file before and after,
 * because a failed write has to leave it unchanged. POSIX and Windows differ in locks, special
 * files and error texts, so those parts are chosen by the preprocessor.
 */
#include "platform/file_settings_store.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "tests/app/profiles/settings_store_conformance.h"

namespace fs = std::filesystem;

namespace levrix {
namespace {

// Owns a new folder for its lifetime and deletes it with everything in it at the end. Copying is
// disabled because two owners would both delete the same folder.
class TempDir {
  public:
    TempDir() {
        std::random_device random;
        for (int tries = 0; tries < 100; ++tries) {
            path_ = fs::temp_directory_path() / ("levrix-store-" + std::to_string(random()));
            // create_directory returns false when the folder already exists, so a name that is
            // taken leads to another random number instead of sharing a folder with another run.
            // Other failures throw from here at once, without using up the 100 tries.
            if (fs::create_directory(path_)) {
                return;
            }
        }
        throw std::runtime_error("cannot make a temporary folder");
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing. A folder that cannot be
        // removed is left behind without failing the test.
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Binary mode keeps \r\n and every other byte as stored, so comparisons are exact. A file that
// cannot be opened yields an empty string, not an error.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole content without going through the store or its lock, which is how the tests
// imitate an outside edit. The stream closes on return, so a store that reads next sees the full
// text.
void writeAll(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// One complete change: the key is created if missing, one value is set, and close() commits it. A
// StoreError from any of the three steps reaches the caller, so tests wrap the whole call in
// errorOf().
void put(SettingsStore& store, std::string_view path, std::string_view name,
         std::string_view text) {
    auto key = store.openKey(path, OpenMode::Create);
    key->writeString(name, text);
    key->close();
}

// Another program's hold on the lock file, as the store takes it.
class HeldLock {
  public:
    // Opens the lock file without creating it, so a store must have written at least once before.
    // The lock call has no non-blocking flag and therefore waits until the lock is free. Failure
    // does not throw; callers have to check held().
    explicit HeldLock(const fs::path& path) {
#ifdef _WIN32
        handle_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        OVERLAPPED at{};
        // The zeroed OVERLAPPED means offset 0 and the length is 1, so exactly the first byte of
        // the file is locked.
        held_ = handle_ != INVALID_HANDLE_VALUE &&
                LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != 0;
#else
        fd_ = ::open(path.c_str(), O_RDWR);
        // flock belongs to the open file description, not to the process. This separate open()
        // therefore conflicts with a store's own descriptor even inside the same test program.
        held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0;
#endif
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    ~HeldLock() {
        release();
    }
    bool held() const {
        return held_;
    }
    // Closing the handle or descriptor is what drops the lock. Resetting it to the invalid value
    // makes a second call harmless, which is needed because the destructor calls this again after
    // a test has released early.
    void release() {
#ifdef _WIN32
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
            handle_ = INVALID_HANDLE_VALUE;
        }
#else
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
#endif
        held_ = false;
    }

  private:
#ifdef _WIN32
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
    int fd_ = -1;
#endif
    bool held_ = false;
};

// Returns the message of the StoreError that the action throws. If none is thrown, the fixed text
// comes back, so a search for an expected phrase fails and the test output shows why. Exceptions
// of other types pass through.
std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const StoreError& e) {
        return e.what();
    }
    return "(no StoreError)";
}

}  // namespace

namespace conformance {

// The member order matters: the store's path is built from dir, so dir must be constructed first,
// and it is destroyed last, after the store. The inner "levrix" folder does not exist at the
// start, so the first write has to make it.
struct FileStoreMaker {
    TempDir dir;
    FileSettingsStore file{dir.path() / "levrix" / "settings.reg"};
    SettingsStore& store() { return file; }
};

INSTANTIATE_TYPED_TEST_SUITE_P(File, SettingsStoreConformance, ::testing::Types<FileStoreMaker>);

}  // namespace conformance

namespace {

// GoogleTest builds a new fixture object for each test, so each one starts with its own empty
// folder. settings.reg does not exist until the test writes it.
class FileSettingsStoreTest : public ::testing::Test {
  protected:
    fs::path file() const { return dir_.path() / "settings.reg"; }
    const fs::path& dir() const { return dir_.path(); }

  private:
    TempDir dir_;
};

// Pins the exact output format. Keys and values come out sorted, not in the order written:
// "Sprache" was put after the E-Lok values, yet its key stands before theirs. Parent keys get
// their own lines, and a key without values is kept. Quotes and backslashes are escaped in names
// and texts but not in key paths, so C:\Spiele\"TS" is stored as C:\\Spiele\\\"TS\" while [alt]
// and "A" stay as they are.
TEST_F(FileSettingsStoreTest, WritesRegistryExportTextThatAnotherStoreReadsBack) {
    FileSettingsStore store(file());
    put(store, "SOFTWARE\\Levrix\\E-Lok", "bremse", "2.7");
    put(store, "SOFTWARE\\Levrix\\E-Lok", "gas", "5");
    put(store, "SOFTWARE\\Levrix", "Sprache", "Español");
    put(store, "SOFTWARE\\Levrix\\Lok [alt] \"A\"", "pfad\\name", "C:\\Spiele\\\"TS\"");
    auto empty = store.openKey("SOFTWARE\\Levrix\\Leer", OpenMode::Create);
    empty->close();

    EXPECT_EQ(readAll(file()),
              "; LEVRIX settings. UTF-8 text; edit it only while LEVRIX is closed.\n"
              "; [KEY PATH] starts a key, \"name\"=\"text\" is a value of it; inside quotes\n"
              "; write \\\" for \" and \\\\ for \\.\n"
              "\n[SOFTWARE]\n"
              "\n[SOFTWARE\\Levrix]\n"
              "\"Sprache\"=\"Español\"\n"
              "\n[SOFTWARE\\Levrix\\E-Lok]\n"
              "\"bremse\"=\"2.7\"\n"
              "\"gas\"=\"5\"\n"
              "\n[SOFTWARE\\Levrix\\Leer]\n"
              "\n[SOFTWARE\\Levrix\\Lok [alt] \"A\"]\n"
              "\"pfad\\\\name\"=\"C:\\\\Spiele\\\\\\\"TS\\\"\"\n");

    // A second store has nothing in memory from the first, so what it returns must come from the
    // text on disk.
    FileSettingsStore other(file());
    EXPECT_EQ(other.dump(), store.dump());
    auto key = other.openKey("SOFTWARE\\Levrix\\Lok [alt] \"A\"", OpenMode::Existing);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->readString("pfad\\name"), "C:\\Spiele\\\"TS\"");
}

// Reading is more lenient than writing: a byte order mark, mixed line ends, blanks around lines
// and around =, and comments are all accepted. A key path runs to the last ] of its line, so \]x]]
// ends in the name "]x]". The lower-case path adds lokbremse to the existing E-Lok key, whose
// first spelling stays. Blanks inside the brackets belong to the name, as in " Leerzeichen ".
TEST_F(FileSettingsStoreTest, ReadsAHandEditedFile) {
    writeAll(file(),
             "\xEF\xBB\xBF; written by hand\r\n"
             "\r\n"
             "  [SOFTWARE\\Levrix\\E-Lok]  \r\n"
             "\"gas\" = \"5\"\t\r\n"
             "   ; a comment between values\n"
             "  \"bremse\"=\"2.7\"\n"
             "[SOFTWARE\\Levrix\\E-Lok\\]x]]\n"
             "[software\\levrix\\e-lok]\n"
             "\"lokbremse\"=\"3.2\"\n"
             "[SOFTWARE\\Levrix\\ Leerzeichen ]\n");
    FileSettingsStore store(file());
    const std::vector<StoredKey> expected = {
        {"SOFTWARE", {}},
        {"SOFTWARE\\Levrix", {}},
        {"SOFTWARE\\Levrix\\ Leerzeichen ", {}},
        {"SOFTWARE\\Levrix\\E-Lok", {{"bremse", "2.7"}, {"gas", "5"}, {"lokbremse", "3.2"}}},
        {"SOFTWARE\\Levrix\\E-Lok\\]x]", {}},
    };
    EXPECT_EQ(store.dump(), expected);
}

TEST_F(FileSettingsStoreTest, MissingFileIsAnEmptyStoreAndItsFolderIsMadeOnTheFirstWrite) {
    // Two folder levels are missing here, so the first write has to create both and not just the
    // last one.
    const fs::path nested = dir() / "config" / "levrix" / "settings.reg";
    FileSettingsStore store(nested);
    EXPECT_TRUE(store.dump().empty());
    EXPECT_FALSE(store.keyExists("SOFTWARE"));
    EXPECT_FALSE(fs::exists(dir() / "config"));  // reading creates nothing

    put(store, "SOFTWARE\\Levrix", "Sprache", "english");
    EXPECT_TRUE(fs::is_regular_file(nested));
    // Nothing but the file and its lock file is left behind.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(nested.parent_path())) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"settings.reg", "settings.reg.lock"}));
}

// Closing a handle merges its own changes into the current file and does not write back the state
// seen at opening. All four handles are open before the first one closes, so a store that saved
// its old view would bring "alt" back or lose "bremse".
TEST_F(FileSettingsStoreTest, TwoStoresOnOneFileLoseNothingOfEachOther) {
    FileSettingsStore first(file());
    FileSettingsStore second(file());
    put(first, "SOFTWARE\\Levrix\\E-Lok", "gas", "5");
    put(first, "SOFTWARE\\Levrix\\E-Lok", "alt", "x");
    put(first, "SOFTWARE\\Levrix\\Alt", "gas", "1");

    // Both open the same key and one more each, then close in turn.
    auto a = first.openKey("SOFTWARE\\Levrix\\E-Lok", OpenMode::Existing);
    // The different case must still reach the same key; otherwise the expected dump would list a
    // second E-Lok entry.
    auto b = second.openKey("software\\levrix\\e-lok", OpenMode::Existing);
    auto c = second.openKey("SOFTWARE\\Levrix\\Diesel-Lok", OpenMode::Create);
    auto d = first.openKey("SOFTWARE\\Levrix", OpenMode::Existing);
    a->writeString("bremse", "2.7");
    a->deleteValue("alt");
    // Value names ignore case as well: this changes the existing "gas" from 5 to 6, and the
    // expected dump keeps the old spelling of the name.
    b->writeString("GAS", "6");
    c->writeString("gas", "12.3");
    d->deleteSubkey("Alt");
    d->writeString("Sprache", "Deutsch");
    a->close();
    c->close();
    b->close();
    d->close();

    const std::vector<StoredKey> expected = {
        {"SOFTWARE", {}},
        {"SOFTWARE\\Levrix", {{"Sprache", "Deutsch"}}},
        {"SOFTWARE\\Levrix\\Diesel-Lok", {{"gas", "12.3"}}},
        {"SOFTWARE\\Levrix\\E-Lok", {{"bremse", "2.7"}, {"gas", "6"}}},
    };
    EXPECT_EQ(first.dump(), expected);
    EXPECT_EQ(second.dump(), expected);
}

// Real processes would be two LEVRIX programs; threads with their own store
// and file descriptors contend for the same flock just the same.
TEST_F(FileSettingsStoreTest, ConcurrentWritersLoseNothing) {
    constexpr int kWriters = 3;
    constexpr int kWrites = 20;
    std::vector<std::thread> writers;
    // One slot per thread, sized before the threads start, so no two threads write the same string
    // and the vector never reallocates under them.
    std::vector<std::string> failures(kWriters);
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            try {
                FileSettingsStore store(file());
                for (int i = 0; i < kWrites; ++i) {
                    // Each put is a transaction of its own, so 3 writers with 20 values each make
                    // 60 read-change-write cycles competing for one file.
                    put(store, "SOFTWARE\\Levrix\\W" + std::to_string(w), "v" + std::to_string(i),
                        std::to_string(i));
                }
            } catch (const StoreError& e) {
                // An exception that left the thread function would end the whole program through
                // std::terminate, so the message is kept and checked after the join.
                failures[w] = e.what();
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    for (const auto& failure : failures) {
        EXPECT_EQ(failure, "");
    }
    FileSettingsStore store(file());
    for (int w = 0; w < kWriters; ++w) {
        auto key = store.openKey("SOFTWARE\\Levrix\\W" + std::to_string(w), OpenMode::Existing);
        ASSERT_NE(key, nullptr) << "writer " << w;
        // Had one writer replaced the file from an outdated copy, values of another would be gone
        // and its count would fall below 20.
        EXPECT_EQ(key->valueNames().size(), static_cast<std::size_t>(kWrites)) << "writer " << w;
    }
}

// The comment line and the blanks around = differ from what the store itself would write, so any
// rewrite, even with equal settings, would show up in the final comparison.
TEST_F(FileSettingsStoreTest, UnchangedContentLeavesTheFileAsItIs) {
    const std::string text = "; my notes\n[SOFTWARE\\Levrix\\E-Lok]\n\"gas\" = \"5\"\n";
    writeAll(file(), text);
    FileSettingsStore store(file());
    put(store, "SOFTWARE\\Levrix\\E-Lok", "gas", "5");  // the same text again
    auto key = store.openKey("SOFTWARE\\Levrix\\E-Lok", OpenMode::Existing);
    key->close();
    EXPECT_EQ(readAll(file()), text);
}

TEST_F(FileSettingsStoreTest, KeepsTheFilesPermissionsAndLink) {
#ifdef _WIN32
    GTEST_SKIP() << "permission bits and symbolic links are POSIX; on Windows the file is "
                    "replaced as named";
#else
    // The real file lies in another folder than the link, so a store that worked only on the name
    // it was given would replace the link and leave this file without the new value.
    const fs::path real = dir() / "elsewhere" / "levrix.reg";
    fs::create_directories(real.parent_path());
    writeAll(real, "[A]\n");
    ::chmod(real.c_str(), 0600);
    fs::create_symlink(real, file());

    FileSettingsStore store(file());
    put(store, "A", "x", "1");
    EXPECT_TRUE(fs::is_symlink(file()));
    // Exactly 0600 must remain. A replacement file created with ordinary default permissions could
    // open the settings to other users.
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_NE(readAll(real).find("\"x\"=\"1\""), std::string::npos);
#endif
}

// ---- what the store refuses to read or write --------------------------------------

// The store never writes a file it would refuse to read back.
TEST_F(FileSettingsStoreTest, AWriteBeyondTheSizeLimitIsRefusedAndTheFileStaysReadable) {
    FileSettingsStore store(file());
    put(store, "SOFTWARE\\Levrix\\E-Lok", "gas", "5");
    const std::string before = readAll(file());

    // 17u << 20 is 17,825,792 bytes, above the limit of 16 MiB (16,777,216), so this single value
    // is already too much.
    const std::string huge =
        errorOf([&] { put(store, "SOFTWARE\\Levrix\\Huge", "gas", std::string(17u << 20, '5')); });
    EXPECT_NE(huge.find("more than the 16 MiB a settings file may hold: nothing was written to " +
                        file().string()),
              std::string::npos)
        << huge;
    // The same in one transaction of 14 values of 1.25 MB.
    std::vector<StoredValue> values;
    // Each value fits on its own. 13 of them make 16,250,000 bytes, still under 16,777,216, and
    // the 14th brings the sum to 17,500,000. The limit must therefore apply to the whole file, not
    // to single values.
    for (int i = 0; i < 14; ++i) {
        values.push_back({"v" + std::to_string(i), std::string(1250000, '1')});
    }
    EXPECT_THROW(store.writeKeys({{"SOFTWARE\\Levrix\\Huge", values}}), StoreError);

    EXPECT_EQ(readAll(file()), before);
    // A new store has to parse the file from disk, which shows that it is still readable and that
    // no part of the refused key got in.
    FileSettingsStore later(file());
    EXPECT_FALSE(later.keyExists("SOFTWARE\\Levrix\\Huge"));
    EXPECT_TRUE(later.keyExists("SOFTWARE\\Levrix\\E-Lok"));
}

// One kind of file that is not a regular one. The kind text must appear word for word in the
// store's error message.
struct SpecialFileRow {
    const char* label;
    // Makes the special file at the path; false when this system cannot.
    std::function<bool(const fs::path&)> make;
    const char* kind;
    friend void PrintTo(const SpecialFileRow& row, std::ostream* os) { *os << row.label; }
};

class SpecialSettingsFileTest : public FileSettingsStoreTest,
                                public ::testing::WithParamInterface<SpecialFileRow> {};

// Neither read (a FIFO would block) nor replaced by a regular file (a device
// node would be destroyed).
TEST_P(SpecialSettingsFileTest, IsRefusedForReadingAndWritingAndStaysAsItIs) {
#ifdef _WIN32
    GTEST_SKIP() << "device nodes and FIFOs are POSIX files (Windows devices: "
                    "OperatingSystemFailuresNameTheCallAndThePath)";
#else
    // Making the file can need rights the test run does not have, such as root for a device node.
    // That skips the row instead of failing it.
    if (!GetParam().make(file())) {
        GTEST_SKIP() << "cannot make " << GetParam().label << " here";
    }
    struct stat before {};
    // stat follows links, so for the linked FIFO the comparison covers the FIFO itself and not the
    // link.
    ASSERT_EQ(::stat(file().c_str(), &before), 0);
    FileSettingsStore store(file());

    const std::string onRead = errorOf([&] { store.keyExists("A"); });
    const std::string onWrite = errorOf([&] { put(store, "A", "x", "1"); });
    const std::string says =
        "the settings file " + file().string() + " is " + GetParam().kind + ", not a regular file";
    EXPECT_NE(onRead.find(says), std::string::npos) << onRead;
    EXPECT_NE(onWrite.find(says), std::string::npos) << onWrite;

    struct stat after {};
    ASSERT_EQ(::stat(file().c_str(), &after), 0);
    // st_mode holds the file type along with the permission bits, so this also catches a
    // replacement by a regular file. st_rdev below identifies the device behind a node.
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    // The refusal has to come before the lock file is created, so even the attempted write leaves
    // nothing new in the folder.
    EXPECT_FALSE(fs::exists(dir() / "settings.reg.lock"));
#endif
}

// Each makes a special file at p; false where this system cannot.
bool makeCharacterDevice(const fs::path& p) {
#ifdef _WIN32
    (void)p;
    return false;
#else
    // A node of the null device, as `mknod -m 666 n c 1 3` makes it (root only).
    return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
#endif
}

bool makeFifo(const fs::path& p) {
#ifdef _WIN32
    (void)p;
    return false;
#else
    return ::mkfifo(p.c_str(), 0600) == 0;
#endif
}

// Puts the FIFO beside the link under the name "fifo" and reports a failed link as false through
// the error_code, so the row is skipped instead of ending in an exception.
bool makeLinkToAFifo(const fs::path& p) {
    const fs::path fifo = p.parent_path() / "fifo";
    std::error_code ec;
    if (!makeFifo(fifo)) {
        return false;
    }
    fs::create_symlink(fifo, p, ec);
    return !ec;
}

// The linked FIFO expects the same words as the plain one, because the store has to report what
// the link leads to.
INSTANTIATE_TEST_SUITE_P(
    Rows, SpecialSettingsFileTest,
    ::testing::Values(SpecialFileRow{"CharacterDevice", makeCharacterDevice, "a character device"},
                      SpecialFileRow{"Fifo", makeFifo, "a FIFO (named pipe)"},
                      SpecialFileRow{"LinkToAFifo", makeLinkToAFifo, "a FIFO (named pipe)"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(FileSettingsStoreTest, AReadOnlyFileIsNotChanged) {
    FileSettingsStore store(file());
    put(store, "SOFTWARE\\Levrix\\E-Lok", "gas", "5");
    // On Windows this sets the read-only attribute.
    fs::permissions(file(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string before = readAll(file());
    const fs::perms permissions = fs::status(file()).permissions();

    // On POSIX, replacing a file by renaming needs write permission on the folder only, not on the
    // old file. The store therefore has to look at the read-only state itself, and its message
    // shows that it does.
    const std::string error = errorOf([&] { put(store, "SOFTWARE\\Levrix\\E-Lok", "gas", "6"); });
    EXPECT_NE(error.find("the settings file " + file().string() + " is read-only"),
              std::string::npos)
        << error;
    EXPECT_EQ(readAll(file()), before);
    EXPECT_EQ(fs::status(file()).permissions(), permissions);
    // Reading goes on as before.
    EXPECT_EQ(FileSettingsStore(file()).dump(), store.dump());
    // Windows deletes no read-only file, nor the folder holding it.
    fs::permissions(file(), fs::perms::owner_write, fs::perm_options::add);
}

// ---- reading and writing cost ------------------------------------------------------

TEST_F(FileSettingsStoreTest, TheFileIsReadAgainOnlyWhenAnotherProgramChangedIt) {
    // Two stores take the roles of two programs. The counter is checked on the second one, whose
    // first access costs one read.
    FileSettingsStore first(file());
    put(first, "SOFTWARE\\Levrix\\E-Lok", "gas", "5");
    FileSettingsStore store(file());
    for (int i = 0; i < 10; ++i) {
        auto key = store.openKey("SOFTWARE\\Levrix\\E-Lok", OpenMode::Existing);
        ASSERT_NE(key, nullptr);
        key->close();
        // The text differs in each round, so the file really changes ten times. The count stays at
        // 1 because the store knows the content it has written itself.
        put(store, "SOFTWARE\\Levrix\\E-Lok", "n", std::to_string(i));
    }
    EXPECT_EQ(store.fileReads(), 1u);

    put(first, "SOFTWARE\\Levrix\\E-Lok", "gas", "6");
    auto key = store.openKey("SOFTWARE\\Levrix\\E-Lok", OpenMode::Existing);
    EXPECT_EQ(key->readString("gas"), "6");
    // "9" comes from the last round of the loop. It survives only if the first store read the file
    // again before adding its own change, since its copy dates from before the loop.
    EXPECT_EQ(key->readString("n"), "9");
    EXPECT_EQ(store.fileReads(), 2u);
}

// Sorted lists with an insertion for every line made these files take minutes
// to read (40,000 keys in reverse order: 69 s). With a map they take well
// under a second; the bound is generous for a debug build under sanitizers
// on a busy machine, and still far below the old times.
TEST_F(FileSettingsStoreTest, LargeFilesInAnyOrderAreReadInTimeProportionalToTheirSize) {
    std::string keys = "; reverse order\n";
    for (int i = 40000; i > 0; --i) {
        keys += "[SOFTWARE\\Levrix\\P" + std::to_string(i) + "]\n\"gas\"=\"5\"\n";
    }
    std::string values = "[SOFTWARE\\Levrix\\One]\n";
    for (int i = 80000; i > 0; --i) {
        values += "\"v" + std::to_string(i) + "\"=\"1\"\n";
    }
    // The first text has many keys with one value each, the second has one key with many values,
    // so neither level may become slow as it grows.
    for (const std::string* text : {&keys, &values}) {
        writeAll(file(), *text);
        const auto start = std::chrono::steady_clock::now();
        FileSettingsStore store(file());
        const auto dumped = store.dump();
        put(store, "SOFTWARE\\Levrix\\P1", "gas", "6");
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, std::chrono::seconds(30));
        // 40,000 numbered keys plus SOFTWARE and SOFTWARE\Levrix make 40,002; the other text has
        // those two and One, so 3. The dump was taken before the put, which would otherwise add P1
        // to the second count.
        EXPECT_EQ(dumped.size(), text == &keys ? 40002u : 3u);
    }
}

// A file text that must be refused, the line number the error has to name, counted from 1, and a
// phrase from its reason. The text is a std::string because one row contains a zero byte.
struct CorruptFile {
    const char* label;
    std::string text;
    int line;
    const char* says;
    friend void PrintTo(const CorruptFile& row, std::ostream* os) { *os << row.label; }
};

class CorruptFileTest : public FileSettingsStoreTest,
                        public ::testing::WithParamInterface<CorruptFile> {};

// Starts with a good file so that a handle can be opened, then damages it from outside. Opening,
// dumping, closing and deleting must each fail, and the damaged text must stay for the user to
// repair.
TEST_P(CorruptFileTest, IsReportedWithItsLineAndNeverOverwritten) {
    const CorruptFile& row = GetParam();
    const std::string good = "[SOFTWARE\\Levrix\\E-Lok]\n\"gas\"=\"5\"\n";
    writeAll(file(), good);
    FileSettingsStore store(file());
    // A handle opened while the file was still good.
    auto key = store.openKey("SOFTWARE\\Levrix\\E-Lok", OpenMode::Existing);
    ASSERT_NE(key, nullptr);

    writeAll(file(), row.text);
    const std::string where = file().string() + " cannot be read, line " + std::to_string(row.line);
    // Create mode must fail too. Treating an unreadable file as an empty store would let the next
    // write wipe out its settings.
    const std::string onOpen = errorOf([&] { store.openKey("SOFTWARE", OpenMode::Create); });
    EXPECT_NE(onOpen.find(where), std::string::npos) << onOpen;
    EXPECT_NE(onOpen.find(row.says), std::string::npos) << onOpen;
    EXPECT_THROW(store.dump(), StoreError);

    // This only notes the change in the handle. The file is looked at again in close(), which is
    // where the error appears.
    key->writeString("gas", "6");
    const std::string onClose = errorOf([&] { key->close(); });
    EXPECT_NE(onClose.find(where), std::string::npos) << onClose;
    EXPECT_NE(errorOf([&] { store.deleteKey("SOFTWARE"); }).find(where), std::string::npos);

    EXPECT_EQ(readAll(file()), row.text);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CorruptFileTest,
    ::testing::Values(
        CorruptFile{"ValueBeforeAnyKey", "; c\n\"gas\"=\"5\"\n", 2, "before the first [KEY PATH]"},
        CorruptFile{"UnclosedKeyLine", "[A]\n\"x\"=\"1\"\n[SOFTWARE\\Levrix\n", 3, "end with ]"},
        CorruptFile{"EmptyKeyName", "[A]\n[SOFTWARE\\\\Levrix]\n", 2, "empty name"},
        CorruptFile{"MissingClosingQuote", "[A]\n\"x\"=\"1\n", 2, "closing quote"},
        CorruptFile{"UnknownEscape", "[A]\n\"x\"=\"C:\\Spiele\"\n", 2, "backslash inside quotes"},
        CorruptFile{"NumberValue", "[A]\n\"x\"=dword:00000001\n", 2, "text in quotes"},
        CorruptFile{"DefaultValue", "[A]\n@=\"1\"\n", 2, "without a name"},
        CorruptFile{"TextAfterValue", "[A]\n\"x\"=\"1\" trailing\n", 2, "more after"},
        CorruptFile{"MissingEquals", "[A]\n\"x\" \"1\"\n", 2, "= is missing"},
        CorruptFile{"DuplicateValue", "[A]\n\"Gas\"=\"1\"\n[B]\n[a]\n\"gas\"=\"2\"\n", 5,
                    "already given on line 2"},
        CorruptFile{"Windows1252Text", "[A]\n\"Sprache\"=\"Espa\xF1ol\"\n", 2, "not UTF-8"},
        CorruptFile{"NulByte", std::string("[A]\n\"x\"=\"1\0\"\n", 11), 2, "NUL"},
        CorruptFile{"ControlCharacterInName", "[A]\n\"x\x01\"=\"1\"\n", 2, "control character"},
        CorruptFile{"StrayText", "[A]\ngas=5\n", 2, "expected [KEY PATH]"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(FileSettingsStoreTest, LockHeldByAnotherProgramIsReportedAfterTheTimeout) {
    FileSettingsStore store(file(), std::chrono::milliseconds(50));
    // This first write also creates the lock file, which HeldLock can open but not create.
    put(store, "A", "x", "1");
    const std::string before = readAll(file());

    const fs::path lockPath = dir() / "settings.reg.lock";
    HeldLock held(lockPath);
    ASSERT_TRUE(held.held());
    auto key = store.openKey("A", OpenMode::Existing);  // reading needs no lock
    key->writeString("x", "2");
    // close() retries or waits for at most the 50 ms given to the constructor, then throws and
    // leaves the change to "2" unwritten.
    const std::string error = errorOf([&] { key->close(); });
    EXPECT_NE(error.find(lockPath.string()), std::string::npos) << error;
    EXPECT_NE(error.find("another program"), std::string::npos) << error;
    EXPECT_EQ(readAll(file()), before);

    held.release();
    // The same store must work again once the lock is free, so a timeout may not leave it in a
    // failed state.
    put(store, "A", "x", "3");
    EXPECT_NE(readAll(file()).find("\"x\"=\"3\""), std::string::npos);
}

TEST_F(FileSettingsStoreTest, OperatingSystemFailuresNameTheCallAndThePath) {
    // The settings file is a folder.
    fs::create_directories(file());
    FileSettingsStore folder(file());
    const std::string isFolder = errorOf([&] { folder.openKey("A", OpenMode::Create); });
    EXPECT_NE(isFolder.find(file().string()), std::string::npos) << isFolder;
    EXPECT_NE(isFolder.find("is a folder, not a regular file"), std::string::npos) << isFolder;

    // The settings folder is a file.
    const fs::path blocker = dir() / "blocker";
    writeAll(blocker, "");
    FileSettingsStore underFile(blocker / "levrix" / "settings.reg");
#ifdef _WIN32
    // Windows finds no file under a file, as under a missing folder; the
    // folder is then what cannot be made.
    EXPECT_TRUE(underFile.dump().empty());
    const std::string notFolder = errorOf([&] { put(underFile, "A", "x", "1"); });
    const std::string says =
        "cannot create the settings folder " + blocker.string() + " (CreateDirectoryW failed: ";
    // rfind with position 0 can match only at the start, so this checks that the message begins
    // with the expected text.
    ASSERT_EQ(notFolder.rfind(says, 0), 0u) << notFolder;
    // The system's own words, not an empty or numbered reason.
    EXPECT_GT(notFolder.size(), says.size() + 1) << notFolder;
    EXPECT_EQ(notFolder.find("error "), std::string::npos) << notFolder;
    EXPECT_EQ(notFolder.back(), ')') << notFolder;

    // A device name is a device in every folder.
    FileSettingsStore nul(dir() / "NUL");
    const std::string isDevice = errorOf([&] { nul.dump(); });
    EXPECT_NE(isDevice.find("is a device, not a regular file"), std::string::npos) << isDevice;
    EXPECT_NE(errorOf([&] { put(nul, "A", "x", "1"); }).find("is a device"), std::string::npos);
#else
    // stat on a path below a regular file fails with ENOTDIR, not ENOENT. It is therefore reported
    // as an error and not taken for a missing file, which would count as an empty store.
    const std::string notFolder = errorOf([&] { underFile.openKey("A", OpenMode::Create); });
    EXPECT_NE(notFolder.find("stat failed: Not a directory"), std::string::npos) << notFolder;

    // The folder cannot be made: its parent is a link to nowhere.
    fs::create_symlink(dir() / "nowhere", dir() / "dangling");
    FileSettingsStore unmakeable(dir() / "dangling" / "levrix" / "settings.reg");
    // Here stat fails with ENOENT because the link's target is missing, so reading sees an empty
    // store. Only the write, which has to make the folder, runs into the error.
    EXPECT_TRUE(unmakeable.dump().empty());
    const std::string onWrite = errorOf([&] { put(unmakeable, "A", "x", "1"); });
    EXPECT_NE(onWrite.find("cannot create the settings folder " +
                           (dir() / "dangling" / "levrix").string() +
                           " (mkdir failed: No such file or directory)"),
              std::string::npos)
        << onWrite;
#endif
}

// Paths are wide on Windows; the store takes and names them in UTF-8 text.
TEST_F(FileSettingsStoreTest, AFolderNamedBeyondAsciiIsUsedAndNamedInUtf8) {
    // A path built from a u8 literal is converted from UTF-8 on each platform, so the name does
    // not depend on the system's code page.
    const fs::path folder = dir() / fs::path(u8"Einstellungen \u00df \u4e2d");
    const fs::path path = folder / "settings.reg";
    FileSettingsStore store(path);
    put(store, "SOFTWARE\\Levrix\\E-Lok", "gas", "5");
    EXPECT_EQ(FileSettingsStore(path).dump(), store.dump());

    writeAll(path, "[A]\ngas=5\n");
    const std::string error = errorOf([&] { store.dump(); });
    // u8string() yields char8_t characters, which do not convert to std::string by themselves, so
    // the bytes are copied over one by one for the search.
    const std::u8string name = (folder / "settings.reg").u8string();
    EXPECT_NE(error.find(std::string(name.begin(), name.end()) + " cannot be read, line 2"),
              std::string::npos)
        << error;
}

// Both variables are passed in as arguments, with nullptr for an unset one, so the rows need not
// touch the environment of the test process.
struct DefaultPathRow {
    const char* label;
    const char* xdgConfigHome;
    const char* home;
    const char* expected;  // nullptr: an error
    friend void PrintTo(const DefaultPathRow& row, std::ostream* os) { *os << row.label; }
};

class DefaultPathTest : public ::testing::TestWithParam<DefaultPathRow> {};

TEST_P(DefaultPathTest, FollowsTheXdgRules) {
    const DefaultPathRow& row = GetParam();
    if (row.expected == nullptr) {
        EXPECT_THROW(defaultSettingsPath(row.xdgConfigHome, row.home), StoreError);
    } else {
        EXPECT_EQ(defaultSettingsPath(row.xdgConfigHome, row.home), fs::path(row.expected));
    }
}

// XDG_CONFIG_HOME counts only when it is an absolute path: "/x/cfg" is used, while unset, empty
// and the relative "cfg" all fall back to .config under the home folder. An empty home is treated
// as none, so the last row has nothing left to use and must throw.
INSTANTIATE_TEST_SUITE_P(Environment, DefaultPathTest,
                         ::testing::Values(DefaultPathRow{"XdgConfigHome", "/x/cfg", "/home/u",
                                                          "/x/cfg/levrix/settings.reg"},
                                           DefaultPathRow{"HomeWhenXdgUnset", nullptr, "/home/u",
                                                          "/home/u/.config/levrix/settings.reg"},
                                           DefaultPathRow{"HomeWhenXdgEmpty", "", "/home/u",
                                                          "/home/u/.config/levrix/settings.reg"},
                                           DefaultPathRow{"HomeWhenXdgRelative", "cfg", "/home/u",
                                                          "/home/u/.config/levrix/settings.reg"},
                                           DefaultPathRow{"NeitherIsAnError", nullptr, "",
                                                          nullptr}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace levrix
