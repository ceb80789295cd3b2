#include "replay/runner.h"

#include <array>
#include <set>

#include "app/profiles/memory_settings_store.h"
#include "app/ui/scripted_dialogs.h"
#include "control/controller_ids.h"
#include "platform/file_settings_store.h"
#include "replay/app_host.h"
#include "replay/control_only_host.h"

namespace levrix::replay {

namespace {

const std::set<std::string> kOperatorCommands = {"click",  "select", "type",       "slide",
                                                 "answer", "show",   "dump-store", "quit"};

struct LeverByte {
    const char* name;
    int offset;
};
constexpr std::array<LeverByte, 5> kLevers = {{
    {"reverser", notchbox::report::kReverser},
    {"throttle", notchbox::report::kThrottle},
    {"autobrake", notchbox::report::kAutoBrake},
    {"indbrake", notchbox::report::kIndBrake},
    {"bailoff", notchbox::report::kBailOff},
}};

}  // namespace

Runner::Runner(const Options& options, std::ostream& out) : options_(options), trace_(out, loop_) {
    attachController(false);
    if (options_.settingsFile) {
        store_ = std::make_unique<FileSettingsStore>(*options_.settingsFile);
    } else {
        store_ = std::make_unique<MemorySettingsStore>();
    }
    if (options_.controlOnly) {
        host_ = std::make_unique<ControlOnlyHost>(loop_, device_, trace_);
    } else {
        host_ = std::make_unique<AppHost>(loop_, device_, trace_, *store_, options_.events);
    }
}

void Runner::attachController(bool silent) {
    device_ = notchbox::ScriptedDevice();
    notchbox::ScriptedDevice::Spec spec;
    spec.productId = notchbox::ControllerProductId;
    spec.usageCode = notchbox::ControllerUsageCode;
    spec.silent = silent;
    controller_ = device_.addDevice(spec);
    device_.onWrite = [this](std::span<const std::uint8_t> report) {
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
    start();
    host_->finish();
}

void Runner::start() {
    if (!started_) {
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
    if (c.name() != "device") {
        return false;
    }
    expectArgs(c, 1, 1, "device present|absent|silent|enumfail");
    if (started_) {
        throw ScenarioError(c.line,
                            "\"device\" sets up the controller and must come before the "
                            "first other command");
    }
    const std::string& how = c.arg(0);
    if (how != "present" && how != "absent" && how != "silent" && how != "enumfail") {
        throw ScenarioError(c.line, "usage: device present|absent|silent|enumfail");
    }
    // Each form describes the whole setup: the last one given holds.
    attachController(how == "silent");
    if (how == "absent") {
        device_.unplug(controller_);
    } else if (how == "enumfail") {
        device_.setEnumerationResult(notchbox::qxe::kFailed);
    }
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
    const std::string& n = c.name();
    if (n == "lever") {
        expectArgs(c, 2, 2, "lever reverser|throttle|autobrake|indbrake|bailoff VALUE");
        for (const auto& lever : kLevers) {
            if (c.arg(0) == lever.name) {
                device_.setStateByte(controller_, lever.offset,
                                     static_cast<std::uint8_t>(parseNumber(c, 1, 0, 255, "VALUE")));
                return true;
            }
        }
        throw ScenarioError(c.line, "unknown lever \"" + c.arg(0) +
                                        "\": reverser, throttle, autobrake, indbrake or bailoff");
    }
    if (n == "switch") {
        expectArgs(c, 2, 2, "switch 1|2 VALUE");
        const auto which = parseNumber(c, 0, 1, 2, "N");
        const auto value = parseNumber(c, 1, 0, 255, "VALUE");
        device_.setStateByte(controller_,
                             which == 1 ? notchbox::report::kSwitch1 : notchbox::report::kSwitch2,
                             static_cast<std::uint8_t>(value));
        return true;
    }
    if (n == "press" || n == "release") {
        expectArgs(c, 1, 1, "press|release N");
        const int button = static_cast<int>(parseNumber(c, 0, 1, notchbox::kButtonCount, "N"));
        const int offset = notchbox::report::kButtons + (button - 1) / 8;
        const auto mask = static_cast<std::uint8_t>(1u << ((button - 1) % 8));
        const std::uint8_t old = device_.state(controller_).at(static_cast<std::size_t>(offset));
        device_.setStateByte(controller_, offset,
                             n == "press" ? std::uint8_t(old | mask) : std::uint8_t(old & ~mask));
        return true;
    }
    if (n == "report") {
        const std::size_t length = device_.state(controller_).size();
        if (c.argc() < 1 || c.argc() > length) {
            throw ScenarioError(c.line, "usage: report B0 B1 ... (1 to " + std::to_string(length) +
                                            " hexadecimal bytes)");
        }
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i < c.argc(); ++i) {
            bytes.push_back(parseHexByte(c, i));
        }
        device_.queueReport(controller_, bytes);
        return true;
    }
    if (n == "unplug" || n == "plug" || n == "restart") {
        expectArgs(c, 0, 0, n.c_str());
        if (n == "unplug") {
            device_.unplug(controller_);
        } else if (n == "plug") {
            device_.plug(controller_);
        } else {
            try {
                const bool opened = host_->control().Restart();
                trace_.line(std::string("restart ") + (opened ? "1" : "0"));
            } catch (const notchbox::ControlError& e) {
                trace_.line("error " + traceText(e.description()));
            }
        }
        return true;
    }
    return false;
}

}  // namespace levrix::replay
