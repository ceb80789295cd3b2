#pragma once

// The main window's model (MainForm) in a test, with the parts it runs on:
// a virtual event loop, a scripted device with the controller plugged in
// (not yet opened), a key sink that logs every stroke as "T down S" /
// "T up S", an empty settings store in memory, scripted dialogs and a
// launcher that records what it was asked to start. A test that needs
// another part (a store that refuses, another device binding, dialogs of
// its own) passes it in the options; the harness's own part of that kind is
// then left unused.
//
// A fixture derives from FormHarness, so its tests name the parts as members
// (loop, device, keys, store, dialogs, launcher, form). Parts of the
// fixture's own that the window uses go in a base listed before FormHarness,
// so that they exist when the window is made and outlive it; a test body
// declares its own parts before the harness for the same reason.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/levers/key_sink.h"
#include "app/profiles/memory_settings_store.h"
#include "app/ui/launcher.h"
#include "app/ui/main_form.h"
#include "app/ui/scripted_dialogs.h"
#include "control/bindings/scripted_device.h"
#include "control/controller_ids.h"
#include "runtime/virtual_event_loop.h"

namespace levrix::testing {

// Table rows print as their name in test listings. Bring it into a test file's
// namespace with `using levrix::testing::PrintTo;`.
template <typename Row>
requires requires(const Row& r) {
    std::string_view(r.name);
}
void PrintTo(const Row& r, std::ostream* os) {
    *os << r.name;
}

class RecordingKeySink final : public KeySink {
  public:
    explicit RecordingKeySink(const EventLoop& loop) : loop_(loop) {}

    void press(ScanCode scan) override {
        add("down", scan);
        down_.insert(scan);
    }
    void release(ScanCode scan) override {
        add("up", scan);
        down_.erase(scan);
    }
    void releaseAll() override {
        ++releaseAllCalls;
        const std::set<ScanCode> held = down_;
        for (const ScanCode s : held) {
            release(s);
        }
    }

    bool isDown(ScanCode scan) const { return down_.count(scan) != 0; }
    // The keys pressed and not yet released.
    const std::set<ScanCode>& held() const { return down_; }
    int downs(ScanCode scan) const { return count("down", scan); }
    int ups(ScanCode scan) const { return count("up", scan); }
    int totalDowns() const {
        return static_cast<int>(std::count_if(log.begin(), log.end(), [](const std::string& l) {
            return l.find(" down ") != std::string::npos;
        }));
    }
    // The logged strokes from the first one at or after time t.
    std::vector<std::string> from(Millis t) const {
        std::vector<std::string> out;
        for (const auto& l : log) {
            if (std::stoll(l) >= t) {
                out.push_back(l);
            }
        }
        return out;
    }

    std::vector<std::string> log;
    int releaseAllCalls = 0;

  private:
    void add(const char* what, ScanCode scan) {
        log.push_back(std::to_string(loop_.now()) + " " + what + " " + std::to_string(int(scan)));
    }
    int count(const std::string& what, ScanCode scan) const {
        const std::string tail = " " + what + " " + std::to_string(int(scan));
        return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const std::string& l) {
            return l.size() > tail.size() &&
                   l.compare(l.size() - tail.size(), tail.size(), tail) == 0;
        }));
    }

    const EventLoop& loop_;
    std::set<ScanCode> down_;
};

// Finds the simulator folder it is given and records each start.
class RecordingLauncher final : public Launcher {
  public:
    std::optional<std::string> folder;
    std::vector<std::pair<std::string, std::string>> starts;

    std::optional<std::string> findSimulatorFolder() override { return folder; }
    bool start(std::string_view program, std::string_view f) override {
        starts.emplace_back(program, f);
        return false;  // the window does not look at it
    }

    // checkChosen: programs refused, with the reason; programs taken as
    // another path; any other is taken as it is.
    std::map<std::string, std::string, std::less<>> refusals;
    std::map<std::string, std::string, std::less<>> taken;
    ChosenProgram checkChosen(std::string_view program) override {
        if (const auto it = refusals.find(program); it != refusals.end()) {
            return {std::string(program), it->second};
        }
        const auto it = taken.find(program);
        return {it != taken.end() ? it->second : std::string(program), {}};
    }

    // The operator's chosen programs, in order; each start fails with
    // chosenFailure unless it is empty.
    std::vector<std::string> chosenStarts;
    std::string chosenFailure;
    LaunchResult startChosen(std::string_view program) override {
        chosenStarts.emplace_back(program);
        return {chosenFailure};
    }
};

struct FormOptions {
    // A controller (the maker's product id) in the scripted device from the
    // start, its index in FormHarness::controller; false: no device at all.
    bool plugController = true;
    // Parts of the test's own in place of the harness's; nullptr: the
    // harness's device, store, dialogs.
    notchbox::QxeHid* hid = nullptr;
    SettingsStore* store = nullptr;
    Dialogs* dialogs = nullptr;
};

class FormHarness {
  public:
    explicit FormHarness(FormOptions options = {}) : options_(options) {
        if (options_.plugController) {
            plugInController();
        }
        create();
    }
    // Makes the window on the harness's parts, in place of the one there is
    // (which is destroyed first).
    MainForm& create() {
        form.reset();
        form = std::make_unique<MainForm>(loop, options_.hid != nullptr ? *options_.hid : device,
                                          keys, options_.store != nullptr ? *options_.store : store,
                                          options_.dialogs != nullptr ? *options_.dialogs : dialogs,
                                          launcher);
        return *form;
    }

    // Adds the controller to the scripted device (the one the control opens
    // when it is the first) and keeps its index in controller.
    void plugInController() {
        notchbox::ScriptedDevice::Hardware hardware;
        hardware.productId = notchbox::ControllerProductId;
        hardware.usageCode = notchbox::ControllerUsageCode;
        controller = device.addDevice(hardware);
    }

    // The control's initialisation as the program runs it: with the
    // controller plugged in, the control opens it.
    void openController() {
        form->initialiseMotrix1();
        ASSERT_TRUE(form->Motrix1().Opened());
    }

    // Moves a lever of the plugged controller: the byte at offset of its
    // report becomes value; the control reads it at its next poll.
    void setLever(int offset, std::uint8_t value) {
        device.setStateByte(controller, offset, value);
    }

    // The string value name of the key at path in the window's store;
    // "<none>" when there is none.
    std::string storedValue(std::string_view path, std::string_view name) {
        SettingsStore& used = options_.store != nullptr ? *options_.store : store;
        auto key = used.openKey(path, OpenMode::Existing);
        const auto value = key->readString(name);
        key->close();
        return value.value_or("<none>");
    }

    VirtualEventLoop loop;
    notchbox::ScriptedDevice device;
    // The plugged controller's index in device; -1: none.
    int controller = -1;

    RecordingKeySink keys{loop};
    MemorySettingsStore store;
    ScriptedDialogs dialogs;
    RecordingLauncher launcher;
    std::unique_ptr<MainForm> form;

  private:
    FormOptions options_;
};

}  // namespace levrix::testing
