/*
 * Reads commands one by one and carries them out against a virtual clock, a scripted controller, a
 * settings store and a host. Store and device-setup lines are tried first, because they may come
 * before the program starts; the first other command starts the host, and a scenario without one
 * starts it at the end. Time lines run the loop forward, and the remaining commands change the
 * controller, restart the control or go to the host. Runner and host print to the same trace,
 * stamped by the same loop.
 */
#include "replay/runner.h"

#include <set>

#include "app/profiles/memory_settings_store.h"
#include "app/ui/scripted_dialogs.h"
#include "platform/file_settings_store.h"
#include "replay/app_host.h"
#include "replay/control_only_host.h"

namespace levrix::replay {

namespace {

// Names passed on to the host. A command missing here is reported as unknown, even if a host could
// handle it.
const std::set<std::string> kOperatorCommands = {"click",  "select", "type",       "slide",
                                                 "answer", "show",   "dump-store", "quit"};

}  // namespace

// The hosts are handed the loop, the device, the trace and the store, so host_ is declared after
// those members and is destroyed before them.
Runner::Runner(const Options& options, std::ostream& out) : options_(options), trace_(out, loop_) {
    loop_.setTimersAlwaysRun(options_.timersAlwaysRun);
    controller_.device().setInputWatchable(!options_.timersAlwaysRun);
    traceOutputReports();
    if (options_.settingsFile) {
        store_ = std::make_unique<FileSettingsStore>(*options_.settingsFile);
    } else {
        store_ = std::make_unique<MemorySettingsStore>();
    }
    if (options_.controlOnly) {
        host_ = std::make_unique<ControlOnlyHost>(loop_, controller_.device(), trace_);
    } else {
        host_ = std::make_unique<AppHost>(loop_, controller_.device(), trace_, *store_,
                                          options_.events, options_.timersAlwaysRun);
    }
}

void Runner::traceOutputReports() {
    // Bytes are printed in decimal: a report of 0, 16 and 255 gives "write 0 16 255". Setting the
    // handler once is enough, since ScenarioDevice::setUp() carries it over to each fresh device.
    controller_.device().onWrite = [this](std::span<const std::uint8_t> report) {
        std::string text = "write";
        for (auto b : report) {
            text += ' ' + std::to_string(b);
        }
        trace_.line(text);
    };
}

Runner::~Runner() = default;

void Runner::run(ScenarioReader& reader) {
    while (auto c = reader.next()) {
        execute(*c);
    }
    // An empty scenario, or one of store and setup lines alone, has not started the host yet; this
    // way finish() still follows a start.
    start();
    host_->finish();
}

void Runner::start() {
    if (!started_) {
        // Set before the call, so the host is started at most once even if its start throws.
        started_ = true;
        host_->start();
    }
}

void Runner::execute(const Command& c) {
    if (storeCommand(c) || setupCommand(c)) {
        return;
    }
    start();
    if (timeCommand(c) || deviceCommand(c)) {
        return;
    }
    if (kOperatorCommands.count(c.name()) != 0) {
        try {
            host_->operatorCommand(c);
        } catch (const NoDialogAnswer& e) {
            throw NoDialogAnswer(std::to_string(c.line) + ": " + e.what());
        } catch (const StoreError& e) {
            // A store that cannot be read (dump-store) makes the scenario
            // unusable at this line.
            throw ScenarioError(c.line, e.what());
        }
        return;
    }
    throw ScenarioError(c.line, "unknown command \"" + c.name() + "\"");
}

bool Runner::setupCommand(const Command& c) {
    // Past this check parseDeviceSetup() either returns a setup or throws, so the dereference
    // below never meets an empty optional.
    if (c.name() != "device") {
        return false;
    }
    // A line with the wrong number of arguments passes this check and gets the usage error of
    // parseDeviceSetup() instead.
    if (started_ && c.argc() == 1) {
        throw ScenarioError(c.line,
                            "\"device\" sets up the controller and must come before the "
                            "first other command");
    }
    // Each form describes the whole setup: the last one given holds.
    controller_.setUp(*parseDeviceSetup(c));
    return true;
}

bool Runner::storeCommand(const Command& c) {
    // Allowed at any time; they change the store behind the program's back,
    // as another program or a hand edit would. A store that refuses them
    // makes the scenario unusable.
    try {
        if (c.name() == "store-set") {
            expectArgs(c, 3, 3, "store-set PATH NAME TEXT");
            auto key = store_->openKey(c.arg(0), OpenMode::Create);
            key->writeString(c.arg(1), c.arg(2));
            key->close();
            return true;
        }
        if (c.name() == "store-delete") {
            expectArgs(c, 1, 1, "store-delete PATH");
            store_->deleteKey(c.arg(0));
            return true;
        }
    } catch (const StoreError& e) {
        throw ScenarioError(c.line, e.what());
    }
    return false;
}

void Runner::moveTo(const Command& c, Millis t) {
    // Compared with the last time a line asked for, not with the loop's clock, which a nested
    // delay may have carried further: after "at 1000" and a command that waits 200 ms, "at 1100"
    // is still accepted.
    if (t < scenarioTime_) {
        throw ScenarioError(c.line, "time cannot go backwards: " + std::to_string(t) +
                                        " is before " + std::to_string(scenarioTime_));
    }
    scenarioTime_ = t;
    loop_.runUntil(t);
}

bool Runner::timeCommand(const Command& c) {
    if (c.name() == "at") {
        expectArgs(c, 1, 1, "at T");
        moveTo(c, parseNumber(c, 0, 0, kMaxScenarioTime, "T"));
        return true;
    }
    if (c.name() == "wait") {
        expectArgs(c, 1, 1, "wait D");
        const Millis d = parseNumber(c, 0, 0, kMaxScenarioTime, "D");
        // The wait counts from the loop's clock, so the room left does too: at 86399000 ms a wait
        // of 1000 is accepted and 1001 is refused.
        if (d > kMaxScenarioTime - loop_.now()) {
            throw ScenarioError(c.line, "wait " + std::to_string(d) + " would run past " +
                                            std::to_string(kMaxScenarioTime) +
                                            " ms (24 hours), the longest a scenario runs");
        }
        moveTo(c, loop_.now() + d);
        return true;
    }
    return false;
}

bool Runner::deviceCommand(const Command& c) {
    if (controller_.execute(c)) {
        return true;
    }
    if (c.name() != "restart") {
        return false;
    }
    expectArgs(c, 0, 0, "restart");
    try {
        // The host has been started by execute() at this point, so control() may be called. A
        // ControlError is an outcome of the program, so it is traced and the scenario goes on.
        const bool opened = host_->control().Restart();
        trace_.line(std::string("restart ") + (opened ? "1" : "0"));
    } catch (const notchbox::ControlError& e) {
        trace_.line("error " + traceText(e.description()));
    }
    return true;
}

}  // namespace levrix::replay
