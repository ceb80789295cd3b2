#pragma once

// A main window hosted in virtual time on a scripted controller, with every
// key it sends logged as "T down S" / "T up S".

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/levers/key_sink.h"
#include "app/ui/main_form.h"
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
    int downs(ScanCode scan) const { return count("down", scan); }
    int ups(ScanCode scan) const { return count("up", scan); }
    int totalDowns() const {
        return static_cast<int>(std::count_if(log.begin(), log.end(), [](const std::string& l) {
            return l.find(" down ") != std::string::npos;
        }));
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

// A window in the default start state (steam profile, default calibration,
// German), before any tick has run.
class FormTest : public ::testing::Test {
  protected:
    FormTest() {
        form = std::make_unique<MainForm>(loop, device, keys);
        form->applyDefaultStartState();
    }

    LeverState& s() { return form->leverState(); }

    ui::RadioButton& radio(LeverMode m) {
        switch (m) {
            case LeverMode::gashebel:
                return form->gashebel;
            case LeverMode::kombihebell:
                return form->kombihebell;
            case LeverMode::kombihebelb:
                return form->kombihebelb;
            case LeverMode::ubahn:
                return form->ubahn;
            case LeverMode::world:
                return form->world;
            case LeverMode::dampf:
            case LeverMode::None:
                break;
        }
        return form->dampf;
    }
    void selectMode(LeverMode m) { radio(m).select(); }
    // Whether LEDANzeige has written the digits since the window was created
    // (a fresh control shows the letter m on its hundreds digit).
    bool ledWritten() { return form->Motrix1().LEDSeg3() != notchbox::kLetterPatternM; }

    // Attaches a controller and lets the window's control open it.
    void attachController() {
        notchbox::ScriptedDevice::Hardware hardware;
        hardware.productId = notchbox::ControllerProductId;
        controller = device.addDevice(hardware);
        form->initialiseMotrix1();
        ASSERT_TRUE(form->Motrix1().Opened());
    }

    // The logged keys from the first entry at or after time t.
    std::vector<std::string> keysFrom(Millis t) const {
        std::vector<std::string> out;
        for (const auto& l : keys.log) {
            if (std::stoll(l) >= t) {
                out.push_back(l);
            }
        }
        return out;
    }

    VirtualEventLoop loop;
    notchbox::ScriptedDevice device;
    RecordingKeySink keys{loop};
    std::unique_ptr<MainForm> form;
    int controller = -1;
};

}  // namespace levrix::testing
