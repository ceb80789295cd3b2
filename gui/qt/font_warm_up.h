#pragma once

// Reads fontconfig's configuration and font caches on a thread of its own
// (the machine's other core) while the main thread connects to the display
// and starts the form. Qt otherwise has fontconfig read them on the main
// thread when the first widget with text is made, a few milliseconds of
// the start-up. fontconfig keeps one configuration per process and installs
// it with an atomic swap, so another thread may make it first; should both
// make one, one is thrown away.

#include <thread>

namespace levrix::gui {

class FontConfigWarmUp {
  public:
    FontConfigWarmUp();
    // Waits for the thread.
    ~FontConfigWarmUp();
    FontConfigWarmUp(const FontConfigWarmUp&) = delete;
    FontConfigWarmUp& operator=(const FontConfigWarmUp&) = delete;

  private:
    std::thread thread_;
};

}  // namespace levrix::gui
