/*
 * Plays a scenario file in real time: the constructor parses the whole text into steps with due
 * times, setUp() applies the store lines that belong before the start, and start() sets the clock
 * that a single timer follows. Device changes are parsed while reading but applied only when due.
 * play() runs the steps that are due, and arm() sets the timer for the next one. A bad line
 * becomes a ScenarioFileError naming file and line; during play it is reported and the following
 * steps still run.
 */
#include "replay/live_scenario.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <utility>

namespace levrix::replay {

namespace {

// Known names that are refused with a reason of their own rather than as unknown commands.
const std::set<std::string> kOperatorCommands = {"click",  "select", "type",       "slide",
                                                 "answer", "show",   "dump-store", "quit"};

// About 35 years in milliseconds. Since neither the time nor D exceeds it, their sum in addLine()
// is at most 2^41 and cannot overflow 64 bits.
constexpr std::int64_t kMaxTime = std::int64_t{1} << 40;

}  // namespace

// One parsed line. change is filled for Device, path for both store kinds, name and text for
// StoreSet; due counts from start() and plays no part for setup lines.
struct LiveScenario::Step {
    enum class Kind { Device, Restart, StoreSet, StoreDelete };
    int line = 0;
    Millis due = 0;
    Kind kind = Kind::Device;
    DeviceChange change;
    std::string path;
    std::string name;
    std::string text;
};

LiveScenario::LiveScenario(EventLoop& loop, std::istream& in, std::string fileName)
    : loop_(loop), fileName_(std::move(fileName)) {
    read(in);
    timer_ = loop_.createTimer([this] { play(); });
}

std::unique_ptr<LiveScenario> LiveScenario::fromFile(EventLoop& loop, const std::string& path) {
    return fromFile(loop, std::filesystem::path(path), path);
}

std::unique_ptr<LiveScenario> LiveScenario::fromFile(EventLoop& loop,
                                                     const std::filesystem::path& p,
                                                     const std::string& path) {
    const auto refuse = [&](const std::string& why) {
        return ScenarioFileError(path + ": cannot open the scenario file: " + why);
    };
    std::error_code ec;
    // This overload reports failure through ec and the returned type instead of throwing. It
    // follows symbolic links, so a link to a regular file is accepted.
    const std::filesystem::file_status status = std::filesystem::status(p, ec);
    switch (status.type()) {
        case std::filesystem::file_type::regular:
            break;
        case std::filesystem::file_type::not_found:
            throw refuse("there is no such file");
        case std::filesystem::file_type::directory:
            throw refuse("it is a folder");
        case std::filesystem::file_type::none:
        case std::filesystem::file_type::unknown:
            throw refuse(ec ? ec.message() : std::string("its type cannot be told"));
        default:
            // A FIFO would block before the window, a device such as
            // /dev/zero would never end.
            throw refuse("it is not a regular file (a device, a FIFO or a socket)");
    }
    std::ifstream file(p, std::ios::binary);
    if (!file) {
        throw refuse(std::strerror(errno));
    }
    std::string text;
    char buffer[65536];
    // The last read usually comes up short and fails, yet gcount() tells what it delivered: 70000
    // bytes arrive as 65536 and then 4464.
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(file.gcount()));
        // Checked after each block, so reading stops at most one block past the limit, even if the
        // file grows meanwhile.
        if (text.size() > kMaxScenarioFileSize) {
            throw refuse("it is larger than " +
                         std::to_string(kMaxScenarioFileSize / (1024 * 1024)) +
                         " MB, far more than a recorded session holds");
        }
    }
    // The loop above ends in the same way at the end of the file and on a read error; badbit tells
    // them apart.
    if (file.bad()) {
        throw ScenarioFileError(path + ": the scenario file cannot be read");
    }
    std::istringstream in(std::move(text));
    return std::make_unique<LiveScenario>(loop, in, path);
}

LiveScenario::~LiveScenario() = default;

std::string LiveScenario::where(int line) const {
    return fileName_ + ":" + std::to_string(line) + ": ";
}

void LiveScenario::read(std::istream& in) {
    ScenarioReader reader(in);
    bool setupOver = false;
    Millis time = 0;
    try {
        while (auto c = reader.next()) {
            addLine(*c, setupOver, time);
        }
    } catch (const ScenarioError& e) {
        // The error carries the line number but not the file, whose name is put in front here.
        throw ScenarioFileError(where(e.line()) + e.what());
    }
    if (in.bad()) {
        throw ScenarioFileError(fileName_ + ": the scenario file cannot be read");
    }
}

// setupOver and time belong to read() and carry over from line to line: "at 100", "wait 50",
// "restart" gives the restart a due time of 150.
void LiveScenario::addLine(const Command& c, bool& setupOver, Millis& time) {
    const std::string& n = c.name();
    Step s;
    s.line = c.line;
    s.due = time;
    if (n == "store-set" || n == "store-delete") {
        // Checked with the store's own rules now, so that a line the store
        // can never take shows before the window opens.
        try {
            if (n == "store-set") {
                expectArgs(c, 3, 3, "store-set PATH NAME TEXT");
                splitKeyPath(c.arg(0));
                checkValueName(c.arg(1));
                checkValueText(c.arg(1), c.arg(2));
                s.kind = Step::Kind::StoreSet;
                s.name = c.arg(1);
                s.text = c.arg(2);
            } else {
                expectArgs(c, 1, 1, "store-delete PATH");
                splitKeyPath(c.arg(0));
                s.kind = Step::Kind::StoreDelete;
            }
        } catch (const StoreError& e) {
            throw ScenarioError(c.line, e.what());
        }
        s.path = c.arg(0);
        (setupOver ? steps_ : setupStoreLines_).push_back(std::move(s));
        return;
    }
    if (n == "device") {
        if (setupOver && c.argc() == 1) {
            throw ScenarioError(c.line,
                                "\"device\" sets up the controller and must come before the "
                                "first other command");
        }
        // Nothing uses the controller before setUp(): it can be set up now.
        // Each form describes the whole setup: the last one given holds.
        controller_.setUp(*parseDeviceSetup(c));
        return;
    }
    if (kOperatorCommands.count(n) != 0) {
        throw ScenarioError(c.line, "\"" + n +
                                        "\" is an operator command; in the live program the "
                                        "operator uses the window, so a live scenario cannot "
                                        "hold it");
    }
    // Device setup and store lines have returned before this point, so they leave the setup phase
    // open; even "at 0" ends it.
    setupOver = true;
    if (n == "at") {
        expectArgs(c, 1, 1, "at T");
        const Millis t = parseNumber(c, 0, 0, kMaxTime, "T");
        if (t < time) {
            throw ScenarioError(c.line, "time cannot go backwards: " + std::to_string(t) +
                                            " is before " + std::to_string(time));
        }
        time = t;
        return;
    }
    if (n == "wait") {
        expectArgs(c, 1, 1, "wait D");
        const Millis d = parseNumber(c, 0, 0, kMaxTime, "D");
        if (time + d > kMaxTime) {
            throw ScenarioError(c.line,
                                "the scenario would run past " + std::to_string(kMaxTime) + " ms");
        }
        time += d;
        return;
    }
    if (n == "restart") {
        expectArgs(c, 0, 0, "restart");
        s.kind = Step::Kind::Restart;
        steps_.push_back(std::move(s));
        return;
    }
    // Parsing now shows a mistake at load time; apply() makes the change when the step is due.
    if (auto change = controller_.parseChange(c)) {
        s.kind = Step::Kind::Device;
        s.change = std::move(*change);
        steps_.push_back(std::move(s));
        return;
    }
    throw ScenarioError(c.line, "unknown command \"" + n + "\"");
}

// The store must stay alive as long as steps may play, since its address is kept.
void LiveScenario::setUp(SettingsStore& store) {
    store_ = &store;
    for (const Step& s : setupStoreLines_) {
        playStep(s);
    }
}

void LiveScenario::start() {
    if (started_) {
        return;
    }
    // Checked before the clock starts: a timed store line without setUp() would otherwise use a
    // null store_ in playStep().
    for (const Step& s : steps_) {
        if ((s.kind == Step::Kind::StoreSet || s.kind == Step::Kind::StoreDelete) &&
            store_ == nullptr) {
            throw std::logic_error("LiveScenario: setUp() must come before start()");
        }
    }
    started_ = true;
    startedAt_ = loop_.now();
    arm();
}

// Without timed steps this is true as soon as start() has run.
bool LiveScenario::finished() const {
    return started_ && next_ == steps_.size();
}

void LiveScenario::arm() {
    if (next_ == steps_.size()) {
        timer_->stop();
        return;
    }
    // The delay is worked out from the start of play, so lateness does not add up: due 500 with
    // 320 elapsed waits 180, with 530 elapsed 0.
    const Millis elapsed = loop_.now() - startedAt_;
    timer_->setInterval(std::max<Millis>(steps_[next_].due - elapsed, 0));
    timer_->start();
}

void LiveScenario::play() {
    // A handler may wait inside a line (a restart waits for the first
    // report); the timer stays stopped meanwhile, so no line plays nested
    // inside another.
    timer_->stop();
    // The clock is read again for each step, so lines that fell due during a slow one are played
    // in this same pass.
    while (next_ < steps_.size() && steps_[next_].due <= loop_.now() - startedAt_) {
        // next_ moves on first, so a line that fails is not tried again.
        const Step& s = steps_[next_++];
        try {
            playStep(s);
        } catch (const ScenarioFileError& e) {
            if (onError) {
                onError(e.what());
            } else {
                std::cerr << e.what() << "\n";
            }
        }
    }
    arm();
}

void LiveScenario::playStep(const Step& s) {
    try {
        switch (s.kind) {
            case Step::Kind::Device:
                controller_.apply(s.change);
                // Called after apply(), so the handler runs when the change has been made.
                if (s.change.kind == DeviceChange::Kind::Plug && onPlugged) {
                    onPlugged();
                }
                break;
            case Step::Kind::Restart:
                if (onRestart) {
                    onRestart();
                }
                break;
            case Step::Kind::StoreSet: {
                auto key = store_->openKey(s.path, OpenMode::Create);
                key->writeString(s.name, s.text);
                key->close();
                break;
            }
            case Step::Kind::StoreDelete:
                store_->deleteKey(s.path);
                break;
        }
    } catch (const std::exception& e) {
        // A failed restart (enumeration error) or a store that cannot be
        // written: reported with its line, as the framework would report it.
        throw ScenarioFileError(where(s.line) + e.what());
    }
}

}  // namespace levrix::replay
