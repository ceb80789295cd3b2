#pragma once

// A scenario played live: `levrix --device replay:FILE` runs the desktop
// program against a scripted controller that a scenario file drives in real
// time, so a session can be shown or a bug report re-enacted without the
// hardware.
//
// How it runs:
//   1. The constructor reads and checks the whole file, so every mistake is
//      reported (FILE:LINE: reason) before a window opens. Operator lines
//      (click, select, ...) are refused: in the live program the operator is
//      the person at the window.
//   2. setUp() applies the setup lines (device, and store-set/store-delete
//      before the first other line) to the controller and the program's
//      settings store; the program then creates the control on device().
//   3. start() starts the clock: `at T` is T ms after start(), `wait D` moves
//      on by D. One timer, armed for the next line's due time, plays each
//      line when it falls due; lines due together play in file order.
//      `restart` calls onRestart, `plug` also calls onPlugged.
//   4. After the last line nothing more happens; the program keeps running.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/profiles/settings_store.h"
#include "replay/scenario.h"
#include "replay/scenario_device.h"
#include "runtime/event_loop.h"

namespace levrix::replay {

// A scenario that cannot be played, as a user reads it: "FILE:LINE: reason",
// or "FILE: reason" when the file itself cannot be read.
// The largest scenario file levrix plays: a recorded hour is a few MB.
inline constexpr std::size_t kMaxScenarioFileSize = 8 * 1024 * 1024;

class ScenarioFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class LiveScenario {
  public:
    // Reads every line of in. Throws ScenarioFileError for the first line
    // that does not parse or cannot be played live; nothing has happened then.
    LiveScenario(EventLoop& loop, std::istream& in, std::string fileName);
    // The same from the file at path, which must be a regular file of at
    // most kMaxScenarioFileSize bytes (a FIFO or a device could block or
    // never end before the window opens).
    static std::unique_ptr<LiveScenario> fromFile(EventLoop& loop, const std::string& path);
    // The same with the file's own path (a wide name on Windows) and the
    // name that messages give.
    static std::unique_ptr<LiveScenario> fromFile(EventLoop& loop,
                                                  const std::filesystem::path& file,
                                                  const std::string& name);
    ~LiveScenario();
    LiveScenario(const LiveScenario&) = delete;
    LiveScenario& operator=(const LiveScenario&) = delete;

    // The controller port to hand to the control.
    notchbox::QxeHid& device() { return controller_.device(); }
    const notchbox::ScriptedDevice& scriptedDevice() const { return controller_.device(); }
    int controllerIndex() const { return controller_.controller(); }

    // Applies the setup lines; store is kept for store lines played later.
    // Throws ScenarioFileError when the store refuses a line.
    void setUp(SettingsStore& store);
    // Starts playing (once; later calls do nothing).
    void start();
    // Every line has been played.
    bool finished() const;

    // The host re-opens the controller (Motrix1().Restart()).
    std::function<void()> onRestart;
    // The controller was plugged in again (the form's deviceArrived()).
    std::function<void()> onPlugged;
    // A line that failed while playing, as "FILE:LINE: reason"; the remaining
    // lines still play. Unset: the text goes to standard error.
    std::function<void(const std::string&)> onError;

  private:
    struct Step;

    void read(std::istream& in);
    void addLine(const Command& c, bool& setupOver, Millis& time);
    void play();
    void playStep(const Step& s);
    void arm();
    std::string where(int line) const;

    EventLoop& loop_;
    std::string fileName_;
    ScenarioDevice controller_;
    std::vector<Step> setupStoreLines_;
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    SettingsStore* store_ = nullptr;
    std::unique_ptr<Timer> timer_;
    bool started_ = false;
    Millis startedAt_ = 0;
};

}  // namespace levrix::replay
