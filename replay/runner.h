#pragma once

// levrix-replay's engine: carries out a scenario in virtual time against a
// scripted controller and prints the trace.

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "app/profiles/settings_store.h"
#include "control/motrix.h"
#include "replay/scenario.h"
#include "replay/scenario_device.h"
#include "replay/trace.h"
#include "runtime/virtual_event_loop.h"

namespace levrix::replay {

// The latest time a scenario may reach: 24 hours, longer than any real drive.
// Virtual time still runs every 50 ms poll on the way, so a bound keeps a
// mistyped time from running for hours.
inline constexpr Millis kMaxScenarioTime = 24 * 60 * 60 * 1000;

struct Options {
    bool events = false;
    bool controlOnly = false;
    std::optional<std::string> settingsFile;
    // The program as if it could not pause timers: the scripted controller
    // cannot tell when input waits, so the control polls every 50 ms, the
    // held-button timer is never paused, and the loop ignores every pause
    // and resume. The reference a run with paused timers must equal.
    bool timersAlwaysRun = false;
};

// What hosts the control during a replay: the control alone, or the whole
// application.
class Host {
  public:
    virtual ~Host() = default;
    // The program starts (time 0): the control is created and initialised.
    virtual void start() = 0;
    // The hosted control; only after start().
    virtual notchbox::Motrix& control() = 0;
    // click, select, type, slide, answer, show, dump-store, quit.
    virtual void operatorCommand(const Command& c) = 0;
    // The end of the scenario.
    virtual void finish() {}
};

class Runner {
  public:
    Runner(const Options& options, std::ostream& out);
    ~Runner();

    // Carries out every command; a ScenarioError leaves the run where it is.
    void run(ScenarioReader& reader);

  private:
    void execute(const Command& c);
    bool setupCommand(const Command& c);
    bool storeCommand(const Command& c);
    bool timeCommand(const Command& c);
    bool deviceCommand(const Command& c);
    void start();
    // Every output report the control writes goes to the trace.
    void traceOutputReports();
    void moveTo(const Command& c, Millis t);

    Options options_;
    VirtualEventLoop loop_;
    Trace trace_;
    ScenarioDevice controller_;
    std::unique_ptr<SettingsStore> store_;
    std::unique_ptr<Host> host_;
    bool started_ = false;
    Millis scenarioTime_ = 0;
};

}  // namespace levrix::replay
