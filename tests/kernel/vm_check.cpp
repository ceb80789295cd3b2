// The end-to-end check that runs inside the VM (see run_vm_test.sh): LEVRIX's
// hidapi binding, the control, the lever and button behaviour of the window
// and the uinput key sink against a real kernel's hidraw and uinput, the
// controller made either through uhid (`levrix_vm_check`, the default) or as
// a USB device on the dummy host controller (`levrix_vm_check --usb`), which
// adds the host's idle wakeups; `levrix_vm_check --usb --flood` runs only a
// flood of reports and what the host makes of it.
//
// Three processes: this one plays the controller and checks; a child ("host") runs LEVRIX's parts
// on a real-time loop and takes commands on a pipe; another ("reader") reads the uinput keyboard's
// event device and passes every EV_KEY on. Results go to standard output (the serial console) as
// "CHECK ok NAME: ..." / "CHECK FAIL NAME: ..." lines and one "VMTEST RESULT=0" (or 1) at the end.

#include <fcntl.h>
#include <linux/hidraw.h>
#include <linux/input.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/ui/main_form.h"
#include "control/bindings/hidapi_device.h"
#include "control/controller_ids.h"
#include "control/motrix.h"
#include "platform/uinput_key_sink.h"
#include "tests/kernel/real_time_loop.h"
#include "tests/kernel/uhid_controller.h"
#include "tests/kernel/usb_gadget_controller.h"

namespace levrix::vmtest {
namespace {

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

void writeLine(int fd, std::string line) {
    line += '\n';
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n <= 0) {
            return;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Lines from a pipe.
class LineReader {
  public:
    explicit LineReader(int fd) : fd_(fd) {}
    int fd() const { return fd_; }
    // A complete line if one is buffered or can be read without waiting.
    bool tryRead(std::string& line) {
        if (take(line)) {
            return true;
        }
        pollfd p{fd_, POLLIN, 0};
        while (::poll(&p, 1, 0) == 1 && fill()) {
            if (take(line)) {
                return true;
            }
        }
        return false;
    }
    // Waits for a line; false at the end of the pipe.
    bool readBlocking(std::string& line) {
        while (!take(line)) {
            if (!fill()) {
                return false;
            }
        }
        return true;
    }
    // Reads what is there (after poll said so) and takes every complete
    // line; false at the end of the pipe.
    bool readLines(const std::function<void(const std::string&)>& onLine) {
        const bool more = fill();
        std::string line;
        while (take(line)) {
            onLine(line);
        }
        return more;
    }
    // Reads what is there (after poll said so); false at the end.
    bool fill() {
        char chunk[4096];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n <= 0) {
            return false;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    bool take(std::string& line) {
        const auto nl = buffer_.find('\n');
        if (nl == std::string::npos) {
            return false;
        }
        line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return true;
    }

  private:
    int fd_;
    std::string buffer_;
};

// ---- the host: LEVRIX's parts ------------------------------------------------

struct RunningHost : notchbox::ControlSite {
    bool AmbientUserMode() const override { return true; }
};

// Every event of the control as a line.
struct EventLines : notchbox::MotrixEvents {
    std::function<void(std::string)> say;
    void line(const char* name, int a) {
        say(std::string("event ") + name + " " + std::to_string(a));
    }
    void ButtonChange(std::int16_t index, std::int16_t state) override {
        say("event ButtonChange " + std::to_string(index) + " " + std::to_string(state));
    }
    void ReverserChange(std::int16_t v) override { line("ReverserChange", v); }
    void ThrottleChange(std::int16_t v) override { line("ThrottleChange", v); }
    void AutoBrakeChange(std::int16_t v) override { line("AutoBrakeChange", v); }
    void IndBrakeChange(std::int16_t v) override { line("IndBrakeChange", v); }
    void BailOffChange(std::int16_t v) override { line("BailOffChange", v); }
    void Switch1Change(std::int16_t v) override { line("Switch1Change", v); }
    void Switch2Change(std::int16_t v) override { line("Switch2Change", v); }
    void Unplugged() override { say("event Unplugged"); }
};

// The control's lever events counted, and the value of the last of each.
struct LastEvents : notchbox::MotrixEvents {
    long events = 0;
    std::map<std::string, int> last;
    void note(const char* name, std::int16_t v) {
        ++events;
        last[name] = v;
    }
    void ReverserChange(std::int16_t v) override { note("reverser", v); }
    void ThrottleChange(std::int16_t v) override { note("throttle", v); }
    void AutoBrakeChange(std::int16_t v) override { note("autobrake", v); }
    void IndBrakeChange(std::int16_t v) override { note("indbrake", v); }
    void BailOffChange(std::int16_t v) override { note("bailoff", v); }
    // "stats events N reverser R throttle T ..." (a lever without an event: -1).
    std::string line() const {
        std::string out = "stats events " + std::to_string(events);
        for (const char* name : {"reverser", "throttle", "autobrake", "indbrake", "bailoff"}) {
            const auto it = last.find(name);
            out +=
                std::string(" ") + name + " " + std::to_string(it == last.end() ? -1 : it->second);
        }
        return out;
    }
};

void hostEnumerate(const std::function<void(std::string)>& say) {
    notchbox::HidapiDevice hid;
    std::array<notchbox::DeviceRecord, notchbox::qxe::kMaxDevices> list{};
    std::int32_t count = 0;
    const std::int32_t r = hid.EnumerateQXE(notchbox::ControllerVendorId, list, count);
    for (std::int32_t i = 0; r == notchbox::qxe::kOk && i < count; ++i) {
        const auto& rec = list[static_cast<std::size_t>(i)];
        say("record product " + std::to_string(rec.productId()) + " usagecode " +
            std::to_string(rec.usageCode()) + " path " + hid.pathOf(rec.handle()));
    }
    say("enumerated " + std::to_string(r) + " passedover [" + hid.passedOver() + "]");
}

// The control alone: each open is timed, every event printed.
void hostBare(LineReader& cmd, const std::function<void(std::string)>& say) {
    RealTimeLoop loop;
    notchbox::HidapiDevice hid;
    RunningHost site;
    EventLines events;
    events.say = say;
    notchbox::Motrix motrix(loop, hid, site);
    motrix.setEventSink(&events);
    const auto timed = [&](const std::function<bool()>& open) {
        const auto t0 = Clock::now();
        bool ok = false;
        try {
            ok = open();
        } catch (const std::exception& e) {
            say(std::string("error open: ") + e.what());
        }
        say("opened " + std::to_string(ok ? 1 : 0) + " " + std::to_string(msSince(t0)) + " [" +
            hid.lastError() + "]");
    };
    timed([&] {
        motrix.InitNew();
        return motrix.Opened();
    });
    // Commands wake the loop when they come: it polls nothing of its own.
    const auto onCommand = [&](const std::string& l) {
        if (l == "restart") {
            timed([&] { return motrix.Restart(); });
        } else if (l == "end") {
            loop.quit();
        }
    };
    std::string early;
    while (cmd.take(early)) {
        onCommand(early);
    }
    const auto commands = loop.watch(cmd.fd(), [&] {
        if (!cmd.readLines(onCommand)) {
            loop.quit();
        }
    });
    loop.run();
    say("bare ended");
}

// The window's model with the real key sink: levers and buttons become keys.
void hostApp(LineReader& cmd, KeySink& keys, const std::function<void(std::string)>& say) {
    RealTimeLoop loop;
    notchbox::HidapiDevice hid;
    MainForm form(loop, hid, keys);
    form.applyDefaultStartState();
    form.setLog([&](std::string_view l) { say("log " + std::string(l)); });
    form.initialiseMotrix1();
    // The simulator's train brake already stands where the lever at 100 puts
    // it (notch 74 of the steam profile: 100 x 2 / 2.7), so that small lever
    // moves give a few pulses rather than the whole way from notch 0.
    form.leverState().autoBrakePos = 100;
    form.leverState().autoSent = 74;
    LastEvents last;
    form.setEventObserver(&last);
    const auto onCommand = [&](const std::string& l) {
        if (l == "arrived") {
            form.deviceArrived();
        } else if (l == "stats") {
            auto& m = form.Motrix1();
            say(last.line() + " properties " + std::to_string(m.Reverser()) + " " +
                std::to_string(m.Throttle()) + " " + std::to_string(m.AutoBrake()) + " " +
                std::to_string(m.IndBrake()) + " " + std::to_string(m.BailOff()) + " timers " +
                loop.describeTimers());
        } else if (l == "end") {
            form.close();
        }
    };
    const auto commands = loop.watch(cmd.fd(), [&] {
        if (!cmd.readLines(onCommand)) {
            form.close();
        }
    });
    say("app ready");
    loop.run();
    say("app ended");
}

int runHost(int cmdFd, int outFd) {
    const auto say = [outFd](std::string line) { writeLine(outFd, std::move(line)); };
    // Created before any key can go out: a reader only sees keys sent after
    // it opened the keyboard.
    std::unique_ptr<UinputKeySink> sink;
    try {
        sink = std::make_unique<UinputKeySink>();
    } catch (const std::exception& e) {
        say(std::string("error uinput: ") + e.what());
        return 1;
    }
    say("devnode " + sink->devnode());
    LineReader cmd(cmdFd);
    std::string line;
    while (cmd.readBlocking(line)) {
        if (line == "enumerate") {
            hostEnumerate(say);
        } else if (line == "bare") {
            hostBare(cmd, say);
        } else if (line == "app") {
            hostApp(cmd, *sink, say);
        } else if (line == "exit") {
            break;
        }
    }
    sink.reset();
    say("host ended");
    return 0;
}

// ---- the reader: the keys as the kernel delivers them ------------------------

int runReader(const std::string& node, int outFd) {
    const int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        writeLine(outFd, "error open " + node + ": " + std::strerror(errno));
        return 1;
    }
    int clock = CLOCK_MONOTONIC;
    ::ioctl(fd, EVIOCSCLOCKID, &clock);
    writeLine(outFd, "ready");
    input_event ev{};
    while (::read(fd, &ev, sizeof ev) == static_cast<ssize_t>(sizeof ev)) {
        if (ev.type == EV_KEY) {
            const long long us = static_cast<long long>(ev.input_event_sec) * 1000000 +
                                 static_cast<long long>(ev.input_event_usec);
            writeLine(outFd, "key " + std::to_string(ev.code) + " " + std::to_string(ev.value) +
                                 " " + std::to_string(us));
        }
    }
    return 0;
}

// ---- the driver: the controller and the checks -------------------------------

struct KeyEvent {
    int code;
    int value;
    long long us;
};

std::string keyName(int code) {
    switch (code) {
        case KEY_APOSTROPHE:
            return "KEY_APOSTROPHE";
        case KEY_1:
            return "KEY_1";
        case KEY_X:
            return "KEY_X";
        default:
            return "key " + std::to_string(code);
    }
}

std::string describe(const std::vector<KeyEvent>& keys, std::size_t from) {
    std::ostringstream out;
    for (std::size_t i = from; i < keys.size(); ++i) {
        out << (i == from ? "" : ", ") << keyName(keys[i].code) << "=" << keys[i].value << " @"
            << (keys[i].us - keys[from].us) / 1000;
    }
    return out.str();
}

std::string hex(const Bytes& b) {
    std::string out;
    char two[4];
    for (std::size_t i = 0; i < b.size(); ++i) {
        std::snprintf(two, sizeof two, "%02x", b[i]);
        out += (i == 0 ? "" : " ") + std::string(two);
    }
    return out;
}

// The voluntary context switches of each thread of a process, by thread id.
std::map<std::string, long> threadSwitches(pid_t pid) {
    std::map<std::string, long> out;
    std::error_code ec;
    const std::string task = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& t : std::filesystem::directory_iterator(task, ec)) {
        std::ifstream status(t.path() / "status");
        std::string key;
        long value = 0;
        while (status >> key) {
            if (key == "voluntary_ctxt_switches:" && status >> value) {
                out[t.path().filename().string()] = value;
                break;
            }
        }
    }
    return out;
}

// The switches between two lists of the threads alive at the end (a thread
// born meanwhile counts in full).
long switchesBetween(const std::map<std::string, long>& before,
                     const std::map<std::string, long>& after) {
    long sum = 0;
    for (const auto& [tid, n] : after) {
        const auto it = before.find(tid);
        sum += n - (it == before.end() ? 0 : it->second);
    }
    return sum;
}

// User and system CPU time of a process in clock ticks.
long cpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto paren = text.rfind(')');
    if (paren == std::string::npos) {
        return -1;
    }
    std::istringstream fields(text.substr(paren + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    // Field 3 (state) is the first after the name; utime and stime are 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) {
            utime = std::stol(field);
        } else if (i == 15) {
            stime = std::stol(field);
        }
    }
    return utime + stime;
}

long rssKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        long kb = 0;
        if (key == "VmRSS:" && status >> kb) {
            return kb;
        }
    }
    return -1;
}

// The hidraw node a process has open, or empty.
std::string openHidrawNode(pid_t pid) {
    std::error_code ec;
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& fd : std::filesystem::directory_iterator(dir, ec)) {
        const auto target = std::filesystem::read_symlink(fd.path(), ec);
        if (!ec && target.string().rfind("/dev/hidraw", 0) == 0) {
            return target.string();
        }
    }
    return {};
}

class Driver {
  public:
    // uhid is the same device as dev when the controller is made through uhid.
    Driver(VmController& dev, UhidController* uhid) : dev_(dev), uhid_(uhid) {}
    // Runs the flood of reports alone instead of the other phases.
    void floodOnly() { flood_ = true; }
    int run();

  private:
    void check(const std::string& name, bool ok, const std::string& detail) {
        std::printf("CHECK %s %s: %s\n", ok ? "ok" : "FAIL", name.c_str(), detail.c_str());
        std::fflush(stdout);
        failed_ = failed_ || !ok;
    }
    void info(const std::string& text) {
        std::printf("INFO %s\n", text.c_str());
        std::fflush(stdout);
    }
    void send(const std::string& command) { writeLine(hostCmd_, command); }

    // Serves the device and collects lines: once, waiting up to ms for
    // something to happen.
    void pumpOnce(int ms);
    // The same for ms in all.
    void pump(int ms) {
        const auto t0 = Clock::now();
        for (long long left = ms; left > 0; left = ms - msSince(t0)) {
            pumpOnce(static_cast<int>(left));
        }
    }
    bool until(const std::function<bool()>& done, int timeoutMs) {
        const auto t0 = Clock::now();
        while (!done()) {
            if (msSince(t0) >= timeoutMs) {
                return false;
            }
            pumpOnce(5);
        }
        return true;
    }
    // The first host line from index `from` on that starts with prefix.
    std::string hostLine(const std::string& prefix, std::size_t from = 0) const {
        for (std::size_t i = from; i < fromHost_.size(); ++i) {
            if (fromHost_[i].rfind(prefix, 0) == 0) {
                return fromHost_[i];
            }
        }
        return {};
    }
    bool waitHostLine(const std::string& prefix, std::size_t from, int timeoutMs,
                      std::string* got) {
        const bool ok = until([&] { return !hostLine(prefix, from).empty(); }, timeoutMs);
        if (got != nullptr) {
            *got = hostLine(prefix, from);
        }
        return ok;
    }
    int countHostLines(const std::string& line) const {
        return static_cast<int>(std::count(fromHost_.begin(), fromHost_.end(), line));
    }
    bool createDevice(const std::string& name);
    bool unplug(const std::string& name);
    void setByte(int reportByte, std::uint8_t v) {
        dev_.state.at(static_cast<std::size_t>(reportByte - 1)) = v;
    }
    void setButton(int index, bool down) {
        const int byte = notchbox::report::kButtons + (index - 1) / 8;
        const auto bit = static_cast<std::uint8_t>(1u << ((index - 1) % 8));
        auto& b = dev_.state.at(static_cast<std::size_t>(byte - 1));
        b = down ? static_cast<std::uint8_t>(b | bit) : static_cast<std::uint8_t>(b & ~bit);
    }
    int presses(int code, std::size_t from) const {
        return static_cast<int>(
            std::count_if(keys_.begin() + static_cast<long>(from), keys_.end(),
                          [&](const KeyEvent& k) { return k.code == code && k.value == 1; }));
    }
    // Press-to-release times of code's pulses from index from on, in ms.
    std::vector<double> pulseTimes(int code, std::size_t from) const;
    // The same for every key that was pulsed, sorted, each with its key:
    // keys held down (with auto-repeat, or the bail-off key in its zone) are
    // left out.
    std::vector<std::pair<double, int>> allPulseTimes(std::size_t from) const;
    void checkPulseTimes(const std::string& name, int code, std::size_t from);
    // Serves until no key is down and none came for 300 ms (at most 5 s).
    void settle() {
        std::size_t seen = keys_.size();
        auto quietSince = Clock::now();
        const auto t0 = Clock::now();
        while (msSince(t0) < 5000) {
            pumpOnce(20);
            if (keys_.size() != seen) {
                seen = keys_.size();
                quietSince = Clock::now();
            } else if (keysDown().empty() && msSince(quietSince) >= 300) {
                return;
            }
        }
    }
    // The codes the kernel has down now, from the events read.
    std::vector<int> keysDown() const;

    // An output report as the device receives it: USB drops the report
    // number 0 that uhid keeps.
    Bytes asReceived(const Bytes& withNumber) const {
        return dev_.keepsReportNumber() ? withNumber
                                        : Bytes(withNumber.begin() + 1, withNumber.end());
    }
    // The pid of the host process and the node it has open, with the chain
    // of drivers under it.
    void reportDriverChain();
    // Starts the window's model and waits until it opened the controller.
    bool startApp(const std::string& name);

    void phaseEnumerate();
    void phaseGetReport();
    void phaseDecode();
    void phaseApp();
    void phaseSilent();
    void phaseIdle();
    void phaseFlood();

    VmController& dev_;
    UhidController* uhid_;
    bool flood_ = false;
    int hostCmd_ = -1;
    pid_t hostPid_ = -1;
    pid_t readerPid_ = -1;
    std::unique_ptr<LineReader> hostOut_;
    std::unique_ptr<LineReader> readerOut_;
    std::vector<std::string> fromHost_;
    std::vector<KeyEvent> keys_;
    bool failed_ = false;
};

void Driver::pumpOnce(int ms) {
    std::vector<pollfd> fds;
    if (dev_.plugged() && dev_.fd() >= 0) {
        fds.push_back({dev_.fd(), dev_.pollEvents(), 0});
    }
    if (hostOut_) {
        fds.push_back({hostOut_->fd(), POLLIN, 0});
    }
    if (readerOut_) {
        fds.push_back({readerOut_->fd(), POLLIN, 0});
    }
    if (::poll(fds.data(), fds.size(), ms) <= 0) {
        return;
    }
    dev_.handleEvents();
    std::string line;
    for (const auto& p : fds) {
        if ((p.revents & (POLLIN | POLLHUP)) == 0) {
            continue;
        }
        if (hostOut_ && p.fd == hostOut_->fd()) {
            if (!hostOut_->fill()) {
                hostOut_.reset();
                continue;
            }
            while (hostOut_->take(line)) {
                std::printf("host: %s\n", line.c_str());
                fromHost_.push_back(line);
            }
        } else if (readerOut_ && p.fd == readerOut_->fd()) {
            if (!readerOut_->fill()) {
                readerOut_.reset();
                continue;
            }
            while (readerOut_->take(line)) {
                KeyEvent k{};
                if (std::sscanf(line.c_str(), "key %d %d %lld", &k.code, &k.value, &k.us) == 3) {
                    keys_.push_back(k);
                } else {
                    std::printf("reader: %s\n", line.c_str());
                }
            }
        }
    }
    std::fflush(stdout);
}

bool Driver::createDevice(const std::string& name) {
    if (!dev_.plug()) {
        check(name, false, "cannot plug in the " + dev_.kind() + " device: " + dev_.why());
        return false;
    }
    // hid-generic makes the hidraw node shortly after, asynchronously (for
    // USB after the enumeration of the device).
    const bool ok = until([] { return !firstHidrawNode().empty(); }, 5000);
    if (!ok) {
        check(name, false,
              "no hidraw node appeared within 5 s of plugging in the " + dev_.kind() + " device");
    }
    return ok;
}

bool Driver::unplug(const std::string& name) {
    dev_.unplug();
    const bool ok = until([] { return firstHidrawNode().empty(); }, 3000);
    if (!ok) {
        check(name, false,
              "the hidraw node stayed after unplugging the " + dev_.kind() + " device");
    }
    return ok;
}

std::vector<double> Driver::pulseTimes(int code, std::size_t from) const {
    std::vector<double> out;
    long long downAt = -1;
    for (std::size_t i = from; i < keys_.size(); ++i) {
        const KeyEvent& k = keys_[i];
        if (k.code != code) {
            continue;
        }
        if (k.value == 1) {
            downAt = k.us;
        } else if (k.value == 0 && downAt >= 0) {
            out.push_back(static_cast<double>(k.us - downAt) / 1000.0);
            downAt = -1;
        }
    }
    return out;
}

std::vector<std::pair<double, int>> Driver::allPulseTimes(std::size_t from) const {
    std::map<int, bool> held;
    for (std::size_t i = from; i < keys_.size(); ++i) {
        held[keys_[i].code] = held[keys_[i].code] || keys_[i].value == 2 ||
                              keys_[i].code == KEY_SLASH;
    }
    std::vector<std::pair<double, int>> out;
    for (const auto& [code, isHeld] : held) {
        if (!isHeld) {
            for (const double t : pulseTimes(code, from)) {
                out.emplace_back(t, code);
            }
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// "N pulses: min a (key), median b, p99 c, max d ms (key)" of sorted times.
std::string pulseSummary(const std::vector<std::pair<double, int>>& sorted) {
    if (sorted.empty()) {
        return "no complete pulse";
    }
    const auto at = [&](double q) {
        const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(sorted.size())));
        return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1].first;
    };
    char text[300];
    std::snprintf(text, sizeof text,
                  "%zu pulses: min %.1f (%s), median %.1f, p99 %.1f, max %.1f ms (%s)",
                  sorted.size(), sorted.front().first, keyName(sorted.front().second).c_str(),
                  at(0.5), at(0.99), sorted.back().first, keyName(sorted.back().second).c_str());
    return text;
}

void Driver::checkPulseTimes(const std::string& name, int code, std::size_t from) {
    auto times = pulseTimes(code, from);
    std::ostringstream list;
    // The wait never ends early, so no pulse is shorter than about 50 ms; a
    // late wakeup on the emulated, shared machine can stretch any one pulse,
    // so only the typical one is held to about 50 ms.
    bool ok = !times.empty();
    for (const double t : times) {
        list << (list.tellp() > 0 ? " " : "") << t;
        ok = ok && t >= 40.0;
    }
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        ok = ok && times[times.size() / 2] <= 150.0;
    }
    check(name, ok,
          keyName(code) + " press to release (ms, want each >= 40, median <= 150): " +
              (times.empty() ? std::string("no complete pulse") : list.str()));
}

std::vector<int> Driver::keysDown() const {
    std::vector<int> down;
    for (const KeyEvent& k : keys_) {
        const auto it = std::find(down.begin(), down.end(), k.code);
        if (k.value == 0 && it != down.end()) {
            down.erase(it);
        } else if (k.value != 0 && it == down.end()) {
            down.push_back(k.code);
        }
    }
    return down;
}

void Driver::phaseEnumerate() {
    send("enumerate");
    std::string done;
    if (!waitHostLine("enumerated", 0, 10000, &done)) {
        check("enumerate", false, "the host did not finish the enumeration");
        return;
    }
    const std::string want = "record product " + std::to_string(notchbox::ControllerProductId) +
                             " usagecode " + std::to_string(notchbox::ControllerUsageCode) +
                             " path /dev/hidraw";
    check("enumerate", !hostLine(want).empty() && done.rfind("enumerated 0 ", 0) == 0,
          "want a record \"" + want + "...\"; got: " + done);
}

void Driver::phaseDecode() {
    const std::size_t start = fromHost_.size();
    send("bare");
    std::string opened;
    if (!waitHostLine("opened ", start, 10000, &opened) || opened.rfind("opened 1 ", 0) != 0) {
        check("decode.open", false, "the control did not open the device: " + opened);
        send("end");
        waitHostLine("bare ended", start, 5000, nullptr);
        return;
    }
    if (dev_.seesHost()) {
        check("decode.open", dev_.opens == 1 && dev_.getReports >= 1,
              opened + "; UHID_OPEN " + std::to_string(dev_.opens) + ", UHID_GET_REPORT " +
                  std::to_string(dev_.getReports));
    } else {
        check("decode.open", true, opened);
    }
    reportDriverChain();
    until([&] { return dev_.outputs.size() >= 2; }, 2000);
    {
        using notchbox::kLetterPatternM;
        using notchbox::kLetterPatternX;
        const Bytes led = asReceived(
            {0, notchbox::report::kLedCommand, 0, kLetterPatternX, kLetterPatternM, 0, 0, 0, 0});
        const Bytes speaker =
            asReceived({0, notchbox::report::kSpeakerCommand, 0, 0, 0, 0, 0, 1, 0});
        const bool ok =
            dev_.outputs.size() == 2 && dev_.outputs[0] == led && dev_.outputs[1] == speaker;
        std::string got;
        for (const auto& o : dev_.outputs) {
            got += "[" + hex(o) + "] ";
        }
        check("output.led-speaker", ok,
              "want LED [" + hex(led) + "] then speaker [" + hex(speaker) + "] (" +
                  (dev_.keepsReportNumber() ? "uhid keeps the leading report number 0"
                                            : "USB carries the data bytes alone") +
                  "); got " + got);
    }

    struct Step {
        std::function<void()> change;
        std::vector<std::string> events;
    };
    using notchbox::report::kAutoBrake;
    using notchbox::report::kBailOff;
    using notchbox::report::kIndBrake;
    using notchbox::report::kReverser;
    using notchbox::report::kSwitch1;
    using notchbox::report::kSwitch2;
    using notchbox::report::kThrottle;
    const std::vector<Step> steps = {
        // The control starts with the switches in no position: the first
        // report also puts both in position 1.
        {[&] { setByte(kReverser, 120); },
         {"event ReverserChange 120", "event Switch1Change 1", "event Switch2Change 1"}},
        {[&] { setByte(kThrottle, 77); }, {"event ThrottleChange 77"}},
        {[&] { setByte(kAutoBrake, 90); }, {"event AutoBrakeChange 90"}},
        {[&] { setByte(kIndBrake, 60); }, {"event IndBrakeChange 60"}},
        {[&] { setByte(kBailOff, 150); }, {"event BailOffChange 150"}},
        // Within the tolerance of 3: nothing.
        {[&] { setByte(kThrottle, 79); }, {}},
        {[&] {
             setByte(kSwitch1, 140);
             setByte(kSwitch2, 200);
         },
         {"event Switch1Change 2", "event Switch2Change 3"}},
        {[&] {
             setButton(1, true);
             setButton(44, true);
         },
         {"event ButtonChange 1 1", "event ButtonChange 44 1"}},
        {[&] {
             setButton(1, false);
             setButton(44, false);
         },
         {"event ButtonChange 1 0", "event ButtonChange 44 0"}},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const std::size_t from = fromHost_.size();
        steps[i].change();
        dev_.sendState();
        const auto eventsSince = [&] {
            std::vector<std::string> out;
            for (std::size_t j = from; j < fromHost_.size(); ++j) {
                if (fromHost_[j].rfind("event ", 0) == 0) {
                    out.push_back(fromHost_[j]);
                }
            }
            return out;
        };
        // Three polls are plenty for the events; a step that wants none waits as long.
        until(
            [&] {
                return eventsSince().size() >= std::max<std::size_t>(steps[i].events.size(), 1);
            },
            steps[i].events.empty() ? 300 : 3000);
        pump(120);  // more than two polls: any event too many shows
        const auto got = eventsSince();
        std::string text;
        for (const auto& e : got) {
            text += "\"" + e + "\" ";
        }
        std::string want;
        for (const auto& e : steps[i].events) {
            want += "\"" + e + "\" ";
        }
        check("decode.report" + std::to_string(i + 1) + " [" + hex(dev_.state) + "]",
              got == steps[i].events,
              "want " + (want.empty() ? "no event " : want) + "got " +
                  (text.empty() ? "none" : text));
    }
    send("end");
    waitHostLine("bare ended", start, 5000, nullptr);
    if (dev_.seesHost()) {
        check("decode.closed", until([&] { return !dev_.open; }, 2000),
              "UHID_CLOSE when the control was destroyed");
    }
}

void Driver::phaseApp() {
    // Every lever back to 0, the device's state as the window starts.
    dev_.state.assign(13, 0);
    const std::size_t start = fromHost_.size();
    send("app");
    if (!waitHostLine("app ready", start, 10000, nullptr) ||
        hostLine("log controller opened", start).empty()) {
        check("app.open", false, "the window did not open the controller");
        return;
    }
    using notchbox::report::kAutoBrake;
    setByte(kAutoBrake, 100);  // where the simulator's brake stands: no lever keys
    dev_.sendState();
    // The first report also puts the switches in position 1, which sends
    // their keys: let those go by.
    settle();

    // Train brake 100 -> 104: notch 74 -> 77, three pulses of the brake key.
    std::size_t from = keys_.size();
    setByte(kAutoBrake, 104);
    dev_.sendState();
    until([&] { return presses(KEY_APOSTROPHE, from) >= 3 && keysDown().empty(); }, 5000);
    pump(700);  // one more tick of the brake timer: nothing more
    {
        std::vector<std::pair<int, int>> got;
        for (std::size_t i = from; i < keys_.size(); ++i) {
            got.emplace_back(keys_[i].code, keys_[i].value);
        }
        const std::vector<std::pair<int, int>> want = {{KEY_APOSTROPHE, 1}, {KEY_APOSTROPHE, 0},
                                                       {KEY_APOSTROPHE, 1}, {KEY_APOSTROPHE, 0},
                                                       {KEY_APOSTROPHE, 1}, {KEY_APOSTROPHE, 0}};
        check("keys.lever", got == want,
              "want 3 x KEY_APOSTROPHE press/release; got " + describe(keys_, from));
        checkPulseTimes("keys.lever.timing", KEY_APOSTROPHE, from);
    }

    // Button 17 (a stroke: key 1) pressed and let go.
    from = keys_.size();
    setButton(17, true);
    dev_.sendState();
    pump(400);
    setButton(17, false);
    dev_.sendState();
    until([&] { return keys_.size() >= from + 2; }, 3000);
    pump(200);
    check("keys.button",
          keys_.size() == from + 2 && keys_[from].code == KEY_1 && keys_[from].value == 1 &&
              keys_[from + 1].code == KEY_1 && keys_[from + 1].value == 0,
          "want KEY_1=1, KEY_1=0; got " + describe(keys_, from));
    checkPulseTimes("keys.button.timing", KEY_1, from);

    // Button 40 (sand: held, key X repeated every 50 ms) held for 600 ms.
    from = keys_.size();
    setButton(40, true);
    dev_.sendState();
    pump(600);
    setButton(40, false);
    dev_.sendState();
    until([&] { return !keys_.empty() && keys_.back().code == KEY_X && keys_.back().value == 0; },
          3000);
    pump(200);
    {
        int repeats = 0;
        bool shape = keys_.size() >= from + 2 && keys_[from].code == KEY_X &&
                     keys_[from].value == 1 && keys_.back().code == KEY_X &&
                     keys_.back().value == 0;
        for (std::size_t i = from + 1; shape && i + 1 < keys_.size(); ++i) {
            shape = keys_[i].code == KEY_X && keys_[i].value == 2;
            ++repeats;
        }
        check("keys.held-button", shape && repeats >= 4,
              "want KEY_X=1, at least 4 x KEY_X=2 (repeats while held), KEY_X=0; got " +
                  std::to_string(repeats) + " repeats: " + describe(keys_, from));
    }

    // Train brake 104 -> 115: notch 77 -> 85, eight pulses; the controller
    // is unplugged while the second one is down.
    from = keys_.size();
    const std::size_t logFrom = fromHost_.size();
    setByte(kAutoBrake, 115);
    dev_.sendState();
    const bool second = until(
        [&] {
            return presses(KEY_APOSTROPHE, from) >= 2 &&
                   keysDown() == std::vector<int>{KEY_APOSTROPHE};
        },
        5000);
    if (!second) {
        check("unplug", false, "the second pulse never went down: " + describe(keys_, from));
        send("end");
        return;
    }
    dev_.unplug();
    const bool lost =
        until([&] { return !hostLine("log controller lost", logFrom).empty(); }, 3000);
    // Keys sent before the control's next poll noticed the loss may still
    // be on their way; after that nothing more may go down.
    pump(150);
    const int atLoss = presses(KEY_APOSTROPHE, from);
    pump(700);
    check(
        "unplug.released", lost && keysDown().empty(),
        std::string(lost ? "" : "\"controller lost\" was not logged; ") +
            "no key may stay down after the loss; the kernel has down: " +
            [&] {
                std::string s;
                for (int c : keysDown()) {
                    s += keyName(c) + " ";
                }
                return s.empty() ? std::string("none") : s;
            }() +
            "; events: " + describe(keys_, from));
    check("unplug.no-more-keys", presses(KEY_APOSTROPHE, from) == atLoss,
          "no pulse after the loss was noticed; got " + describe(keys_, from));
    check("unplug.reported", countHostLines("log controller lost") == 1,
          "\"controller lost\" logged " + std::to_string(countHostLines("log controller lost")) +
              " times (want 1)");

    // Plugged in again (the same node name comes back): picked up, and the
    // pulses owed follow, eight in all for the move.
    pump(300);
    const std::size_t replugFrom = fromHost_.size();
    if (!createDevice("replug")) {
        send("end");
        return;
    }
    send("arrived");
    std::string again;
    const bool reopened = waitHostLine("log controller opened again", replugFrom, 5000, &again);
    check("replug.reopened", reopened, reopened ? again : "no \"controller opened again\"");
    const std::size_t afterReopen = keys_.size();
    // The digits and the speaker state go to the re-plugged controller.
    until([&] { return dev_.outputs.size() >= 2; }, 2000);
    {
        std::string got;
        for (const auto& o : dev_.outputs) {
            got += "[" + hex(o) + "] ";
        }
        // The command byte follows the report number where the device gets it.
        const std::size_t at = dev_.keepsReportNumber() ? 1 : 0;
        check("replug.outputs",
              dev_.outputs.size() >= 2 && dev_.outputs[0].size() == 8 + at &&
                  dev_.outputs[0][at] == notchbox::report::kLedCommand &&
                  dev_.outputs[1].size() == 8 + at &&
                  dev_.outputs[1][at] == notchbox::report::kSpeakerCommand,
              "want an LED and then a speaker report; got " + got);
    }
    until([&] { return presses(KEY_APOSTROPHE, from) >= 8 && keysDown().empty(); }, 8000);
    pump(700);
    check("replug.keys", presses(KEY_APOSTROPHE, from) == 8 && keysDown().empty(),
          "want 8 KEY_APOSTROPHE pulses in all for notch 77 -> 85 (" + std::to_string(atLoss) +
              " before the loss); got " + std::to_string(presses(KEY_APOSTROPHE, from)) + ": " +
              describe(keys_, from));
    checkPulseTimes("replug.timing", KEY_APOSTROPHE, afterReopen);
    check("replug.reported-once", countHostLines("log controller lost") == 1,
          "\"controller lost\" logged " + std::to_string(countHostLines("log controller lost")) +
              " times in all");

    send("end");
    waitHostLine("app ended", start, 5000, nullptr);
    pump(200);
    check("app.end", keysDown().empty(), "no key down after the window closed");
}

void Driver::phaseSilent() {
    if (uhid_ == nullptr || !unplug("silent")) {
        return;
    }
    uhid_->setGetReport(UhidController::GetReport::Ignore);
    if (!createDevice("silent")) {
        return;
    }
    const std::size_t start = fromHost_.size();
    send("bare");
    std::string opened;
    if (!waitHostLine("opened ", start, 15000, &opened)) {
        check("silent.open-bound", false, "the open did not return within 15 s");
        return;
    }
    long long ms = -1;
    int ok = -1;
    std::sscanf(opened.c_str(), "opened %d %lld", &ok, &ms);
    // The control waits one second for a first report; the current-state
    // request that the device leaves unanswered must not add to it.
    check("silent.open-bound", ok == 0 && ms >= 0 && ms < 1500 && dev_.getReports >= 1,
          "a device that neither reports nor answers UHID_GET_REPORT: want not opened within "
          "1.5 s; got \"" +
              opened + "\", UHID_GET_REPORT " + std::to_string(dev_.getReports));

    // Now it reports, but still leaves the request unanswered.
    const std::size_t again = fromHost_.size();
    dev_.state.assign(13, 0);
    dev_.state[1] = 33;
    send("restart");
    // Reported every 100 ms, as a controller that sends its state all the time.
    const auto t0 = Clock::now();
    while (hostLine("opened ", again).empty() && msSince(t0) < 15000) {
        dev_.sendState();
        pump(100);
    }
    if (!waitHostLine("opened ", again, 0, &opened)) {
        check("silent.reports", false, "the re-open did not return within 15 s");
        return;
    }
    std::sscanf(opened.c_str(), "opened %d %lld", &ok, &ms);
    check("silent.reports", ok == 1 && ms < 1000,
          "a device that reports but leaves UHID_GET_REPORT unanswered: want opened within 1 s; "
          "got \"" +
              opened + "\"");
    send("end");
    waitHostLine("bare ended", start, 5000, nullptr);
}

void Driver::reportDriverChain() {
    const std::string node = openHidrawNode(hostPid_);
    const std::string chain =
        node.empty() ? std::string("(the host has no hidraw node open)") : driverChain(node);
    info("driver chain of the node the host opened: " + chain);
    if (!dev_.seesHost()) {
        // A USB device: the node must hang off usbhid, not a software device.
        check("usb.driver-chain", chain.find("[usbhid]") != std::string::npos,
              "want usbhid in the chain; got " + chain);
    }
}

bool Driver::startApp(const std::string& name) {
    dev_.state.assign(13, 0);
    const std::size_t start = fromHost_.size();
    send("app");
    if (!waitHostLine("app ready", start, 10000, nullptr) ||
        hostLine("log controller opened", start).empty()) {
        check(name, false, "the window did not open the controller");
        return false;
    }
    return true;
}

void Driver::phaseGetReport() {
    // Before the control opens the device: what the kernel answers to the
    // current-state request when the device last sent other values.
    const std::string node = firstHidrawNode();
    const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        check("getreport", false, "cannot open " + node + ": " + std::strerror(errno));
        return;
    }
    dev_.state = {11, 22, 33, 44, 55, 66, 77, 0x01, 0, 0, 0, 0, 0x80};
    const Bytes sent = dev_.state;
    dev_.sendState();
    // The report comes over the interrupt endpoint once the node is open.
    Bytes got(64);
    pollfd p{fd, POLLIN, 0};
    ssize_t n = -1;
    const auto t0 = Clock::now();
    while (msSince(t0) < 3000 && n <= 0) {
        dev_.handleEvents();
        if (::poll(&p, 1, 20) == 1) {
            n = ::read(fd, got.data(), got.size());
        }
    }
    got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    check("getreport.input", got == sent,
          "the report written to /dev/hidg0 read from " + node + ": want [" + hex(sent) +
              "]; got [" + hex(got) + "]");
    // hidapi's hid_get_input_report: HIDIOCGINPUT with the report number first.
    Bytes answer(1 + sent.size(), 0);
    const auto t1 = Clock::now();
    const int r = ::ioctl(fd, HIDIOCGINPUT(answer.size()), answer.data());
    const long long ms = msSince(t1);
    ::close(fd);
    if (r > 0) {
        answer.resize(static_cast<std::size_t>(r));
    }
    const Bytes zeros(1 + sent.size(), 0);
    info(std::string("usb_f_hid answers get-report in ") + std::to_string(ms) + " ms with " +
         (r < 0 ? std::string("an error: ") + std::strerror(errno) : "[" + hex(answer) + "]") +
         (answer == zeros ? " (report number 0 and zeros, not the last report sent)"
          : r > 0 && Bytes(answer.begin() + 1, answer.end()) == sent ? " (the last report sent)"
                                                                     : ""));
    check("getreport.answered", r == static_cast<int>(answer.size()) && r > 0 && ms < 1000,
          "the current-state request is answered at once with a whole report: " +
              std::to_string(r) + " bytes in " + std::to_string(ms) + " ms");
    dev_.state.assign(13, 0);
}

void Driver::phaseIdle() {
    if (!startApp("idle.open")) {
        send("end");
        return;
    }
    dev_.state[notchbox::report::kAutoBrake - 1] = 100;
    dev_.sendState();
    settle();
    // The controller attached and untouched: only the host's own timers and
    // polls wake it.
    pump(1000);
    auto before = threadSwitches(hostPid_);
    auto t0 = Clock::now();
    pump(20000);
    auto after = threadSwitches(hostPid_);
    double seconds = static_cast<double>(msSince(t0)) / 1000.0;
    char text[200];
    std::snprintf(text, sizeof text,
                  "idle wakeups per second with the controller attached: %.1f (%ld in %.1f s, "
                  "%zu threads)",
                  static_cast<double>(switchesBetween(before, after)) / seconds,
                  switchesBetween(before, after), seconds, after.size());
    info(text);
    check("idle.measured", !before.empty() && !after.empty(),
          "the host's threads were readable in /proc");

    // The same with the throttle moving: 20 reports a second, each a step of 4.
    using notchbox::report::kThrottle;
    before = threadSwitches(hostPid_);
    t0 = Clock::now();
    int step = 0;
    while (msSince(t0) < 10000) {
        const int phase = step++ % 40;
        dev_.state[kThrottle - 1] =
            static_cast<std::uint8_t>(60 + 4 * (phase < 20 ? phase : 40 - phase));
        dev_.sendState();
        pump(50);
    }
    after = threadSwitches(hostPid_);
    seconds = static_cast<double>(msSince(t0)) / 1000.0;
    std::snprintf(
        text, sizeof text,
        "wakeups per second with the throttle moving (20 reports/s): %.1f (%ld in %.1f s)",
        static_cast<double>(switchesBetween(before, after)) / seconds,
        switchesBetween(before, after), seconds);
    info(text);
    settle();
    const std::size_t start = fromHost_.size();
    send("end");
    waitHostLine("app ended", start, 5000, nullptr);
}

void Driver::phaseFlood() {
    auto* usb = dynamic_cast<UsbGadgetController*>(&dev_);
    if (usb == nullptr || !startApp("flood.open")) {
        send("end");
        return;
    }
    using notchbox::report::kAutoBrake;
    dev_.state[kAutoBrake - 1] = 100;
    dev_.sendState();
    settle();

    // Every lever changes by 7 from one report to the next, within 30..209
    // (the bail-off lever within 30..169: its upper zone holds its key down
    // for as long as it stays there); the flood ends on values outside those
    // ranges, so each makes an event.
    const auto floodState = [&](long n) {
        for (int k = 0; k < 5; ++k) {
            const long span = k == notchbox::report::kBailOff - 1 ? 140 : 180;
            dev_.state[static_cast<std::size_t>(k)] =
                static_cast<std::uint8_t>(30 + (n * 7 + k * 37) % span);
        }
    };
    const std::vector<std::pair<std::string, int>> finalValues = {
        {"reverser", 12}, {"throttle", 222}, {"autobrake", 18}, {"indbrake", 228}, {"bailoff", 24}};
    const long rssBefore = rssKb(hostPid_);
    const long cpuBefore = cpuTicks(hostPid_);
    const std::size_t keysFrom = keys_.size();
    const long writtenBefore = usb->written;
    const auto t0 = Clock::now();
    constexpr long kFloodMs = 30000;
    constexpr long long kCatchUpMs = 600000;
    long sent = 0;
    // One report a millisecond, the newest state when the host is behind.
    long nextStats = 5000;
    for (long ms = msSince(t0); ms < kFloodMs; ms = msSince(t0)) {
        if (ms >= nextStats) {
            // How far the control has got, every 5 s.
            send("stats");
            nextStats += 5000;
        }
        if (ms >= sent) {
            floodState(ms);
            dev_.sendState();
            sent = ms + 1;
        }
        pumpOnce(1);
    }
    const double seconds = static_cast<double>(msSince(t0)) / 1000.0;
    const long cpuAfter = cpuTicks(hostPid_);
    const long rssAfter = rssKb(hostPid_);
    for (std::size_t k = 0; k < finalValues.size(); ++k) {
        dev_.state[k] = static_cast<std::uint8_t>(finalValues[k].second);
    }
    dev_.sendState();
    const long written = usb->written - writtenBefore;
    const auto tStop = Clock::now();
    char text[300];
    std::snprintf(text, sizeof text,
                  "flood: %ld input reports taken by the host in %.1f s (%.0f a second, aim "
                  "1000); host CPU %.1f %% of one CPU; host RSS %ld kB before, %ld kB after",
                  written, seconds, static_cast<double>(written) / seconds,
                  100.0 * static_cast<double>(cpuAfter - cpuBefore) /
                      static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds,
                  rssBefore, rssAfter);
    info(text);

    // The last events carry the final values once the host has worked off
    // what it had begun and the reports the binding kept for it (the newest
    // 256): every report raises lever events, and each of those runs key
    // pulses that wait 50 ms with the loop running nested, whole pulse runs
    // inside them, so under emulation the host takes about a second or more
    // per report. Asked every 2 s, progress shown every 30 s.
    std::string stats;
    const auto lastValues = [](const std::string& line) {
        std::istringstream words(line.substr(6));
        std::map<std::string, int> last;
        std::string name;
        int value = 0;
        while (words >> name >> value && name != "properties") {
            last[name] = value;
        }
        return last;
    };
    bool reached = false;
    long long nextProgress = 30000;
    while (!reached && msSince(tStop) < kCatchUpMs) {
        const std::size_t from = fromHost_.size();
        send("stats");
        if (!waitHostLine("stats ", from, 5000, &stats)) {
            break;
        }
        auto last = lastValues(stats);
        reached = std::all_of(finalValues.begin(), finalValues.end(),
                              [&](const auto& f) { return last[f.first] == f.second; });
        if (!reached) {
            if (msSince(tStop) >= nextProgress) {
                info("after " + std::to_string(msSince(tStop) / 1000) + " s: " + stats);
                nextProgress += 30000;
            }
            pump(2000);
        }
    }
    const long long toFinal = msSince(tStop);
    std::string wantText;
    for (const auto& [name, value] : finalValues) {
        wantText += name + " " + std::to_string(value) + " ";
    }
    check("flood.final-values", reached,
          "the last lever events after the flood: want " + wantText + "within " +
              std::to_string(kCatchUpMs / 1000) + " s; got \"" + stats + "\" after " +
              std::to_string(toFinal) + " ms");
    info("the host reached the final values " + std::to_string(toFinal) +
         " ms after the flood (to within 2 s)");
    check("flood.rate", written >= 1000,
          "the host took " + std::to_string(written) + " reports during the flood");

    // The keys owed for the final lever positions run out, each pulse ~50 ms.
    const auto tSettle = Clock::now();
    while (msSince(tSettle) < 60000 && !keysDown().empty()) {
        settle();
    }
    settle();
    std::map<int, int> codes;
    double longest = 0;
    std::string longestKey;
    for (std::size_t i = keysFrom; i < keys_.size(); ++i) {
        ++codes[keys_[i].code];
    }
    for (const auto& [code, count] : codes) {
        if (presses(code, keysFrom) > 0 && code != KEY_SLASH) {  // bail-off: held in its zone
            checkPulseTimes("flood.pulses." + keyName(code), code, keysFrom);
            for (const double t : pulseTimes(code, keysFrom)) {
                if (t > longest) {
                    longest = t;
                    longestKey = keyName(code);
                }
            }
        }
    }
    // Not a check: a pulse's release waits for the pulse runs nested in its
    // wait, seconds long in such a flood, as the window's key output has it.
    info("the longest press to release during and after the flood: " +
         std::to_string(static_cast<long>(longest)) + " ms (" + longestKey + ")");
    check("flood.keys", !codes.empty() && keysDown().empty(),
          std::to_string(keys_.size() - keysFrom) +
              " key events during and after the flood; want some and none left down");
    info("flood pulses, press to release (evdev timestamps of the uinput keyboard, under TCG "
         "emulation): " + pulseSummary(allPulseTimes(keysFrom)));
    const long rssEnd = rssKb(hostPid_);
    check("flood.memory", rssBefore > 0 && rssEnd - rssBefore < 2048,
          "host RSS " + std::to_string(rssBefore) + " kB before the flood, " +
              std::to_string(rssEnd) + " kB after it settled (want less than 2 MB more)");
    const std::size_t start = fromHost_.size();
    send("end");
    waitHostLine("app ended", start, 5000, nullptr);
}

int Driver::run() {
    std::printf("VMTEST controller %s %04x:%04x\n", dev_.kind().c_str(),
                static_cast<unsigned>(notchbox::ControllerVendorId),
                static_cast<unsigned>(notchbox::ControllerProductId));
    if (uhid_ != nullptr) {
        uhid_->setGetReport(UhidController::GetReport::Answer);
    }
    if (!createDevice("create")) {
        std::printf("VMTEST RESULT=1\n");
        return 1;
    }
    int toHost[2];
    int fromHostPipe[2];
    int fromReader[2];
    if (::pipe2(toHost, O_CLOEXEC) != 0 || ::pipe2(fromHostPipe, O_CLOEXEC) != 0 ||
        ::pipe2(fromReader, O_CLOEXEC) != 0) {
        std::printf("CHECK FAIL pipes: %s\nVMTEST RESULT=1\n", std::strerror(errno));
        return 1;
    }
    std::fflush(stdout);
    hostPid_ = ::fork();
    if (hostPid_ == 0) {
        ::close(toHost[1]);
        ::close(fromHostPipe[0]);
        ::close(fromReader[0]);
        ::close(fromReader[1]);
        dev_.closeInChild();
        ::_exit(runHost(toHost[0], fromHostPipe[1]));
    }
    ::close(toHost[0]);
    ::close(fromHostPipe[1]);
    hostCmd_ = toHost[1];
    hostOut_ = std::make_unique<LineReader>(fromHostPipe[0]);

    std::string devnode;
    if (!waitHostLine("devnode ", 0, 10000, &devnode) || devnode.size() <= 8) {
        check("uinput", false,
              "the host made no uinput keyboard: " + hostLine("error") + " " + devnode);
        std::printf("VMTEST RESULT=1\n");
        return 1;
    }
    const std::string node = devnode.substr(8);
    readerPid_ = ::fork();
    if (readerPid_ == 0) {
        ::close(fromReader[0]);
        ::close(hostCmd_);
        ::close(fromHostPipe[0]);
        dev_.closeInChild();
        ::_exit(runReader(node, fromReader[1]));
    }
    ::close(fromReader[1]);
    readerOut_ = std::make_unique<LineReader>(fromReader[0]);
    std::string ready;
    if (!readerOut_->readBlocking(ready) || ready != "ready") {
        check("reader", false, "cannot read " + node + ": " + ready);
        std::printf("VMTEST RESULT=1\n");
        return 1;
    }
    info("uinput keyboard " + node);

    const auto t0 = Clock::now();
    if (flood_) {
        phaseFlood();
    } else {
        phaseEnumerate();
        if (uhid_ == nullptr) {
            phaseGetReport();
        }
        phaseDecode();
        phaseApp();
        if (uhid_ != nullptr) {
            phaseSilent();
        } else {
            phaseIdle();
        }
    }
    send("exit");
    until([&] { return !hostLine("host ended").empty(); }, 5000);
    int status = 0;
    ::close(hostCmd_);
    ::waitpid(hostPid_, &status, 0);
    check("host.exit", WIFEXITED(status) && WEXITSTATUS(status) == 0,
          "the host process ended with status " + std::to_string(status));
    pump(200);
    check("keys.none-down", keysDown().empty(), "no key down at the end");
    // Figures, not limits: the emulated machine is shared and much slower than a real one.
    info("pulse timing of this run, press to release (kernel timestamps of the uinput "
         "keyboard's evdev events, under TCG emulation, no KVM): " +
         pulseSummary(allPulseTimes(0)));
    ::kill(readerPid_, SIGTERM);
    ::waitpid(readerPid_, nullptr, 0);
    info("checks took " + std::to_string(msSince(t0)) + " ms");
    std::printf("VMTEST RESULT=%d\n", failed_ ? 1 : 0);
    std::fflush(stdout);
    return failed_ ? 1 : 0;
}

}  // namespace
}  // namespace levrix::vmtest

int main(int argc, char** argv) {
    const bool usb = argc > 1 && std::string(argv[1]) == "--usb";
    const bool flood = argc > 2 && std::string(argv[2]) == "--flood";
    ::signal(SIGPIPE, SIG_IGN);
    // Ends a run that hangs, with a line the host side reports.
    ::signal(SIGALRM, [](int) {
        const char text[] =
            "CHECK FAIL watchdog: the in-VM checks did not end in time (150 s, on USB 300 s, "
            "the flood 780 s)\n"
            "VMTEST RESULT=1\n";
        ::write(1, text, sizeof text - 1);
        ::_exit(1);
    });
    ::alarm(flood ? 780 : usb ? 300 : 150);
    if (usb) {
        levrix::vmtest::UsbGadgetController dev;
        levrix::vmtest::Driver driver(dev, nullptr);
        if (flood) {
            driver.floodOnly();
        }
        return driver.run();
    }
    levrix::vmtest::UhidController dev;
    levrix::vmtest::Driver driver(dev, &dev);
    return driver.run();
}
