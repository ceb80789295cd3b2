#pragma once

// What waits for a window's first frame.
//
// afterFirstPaint(window, then) runs `then` once, just after the window's
// first frame has been painted and handed to the display.
//
// Start-up measurement: with LEVRIX_BENCH_FIRST_PAINT set in the environment,
// FirstPaintProbe::installOn(window) prints one line to standard error at
// that moment,
//
//     NAME: first paint at SECONDS.MICROSECONDS
//
// with the wall-clock time, so a script that noted the time of exec can take
// the difference. Without the variable nothing is installed and nothing runs.
// The benchmarks' bare window uses the same probe, so both are measured alike.

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <functional>
#include <utility>

namespace levrix::gui {

class FirstPaintWatch final : public QObject {
  public:
    FirstPaintWatch(QWidget* window, std::function<void()> then)
        : QObject(window), then_(std::move(then)) {
        window->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // The window's paint pass paints the children and flushes the frame
            // to the display before control returns to the event loop; a
            // queued call runs just after that.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    then_();
                    deleteLater();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

  private:
    std::function<void()> then_;
};

// Owned by the window: nothing runs if it goes before its first frame.
inline void afterFirstPaint(QWidget* window, std::function<void()> then) {
    new FirstPaintWatch(window, std::move(then));
}

struct FirstPaintProbe {
    static void installOn(QWidget* window) {
        if (!qEnvironmentVariableIsSet("LEVRIX_BENCH_FIRST_PAINT")) {
            return;
        }
        afterFirstPaint(window, [] {
            const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
            std::fprintf(stderr, "%s: first paint at %lld.%06lld\n",
                         qPrintable(QCoreApplication::applicationName()),
                         static_cast<long long>(now / 1000000),
                         static_cast<long long>(now % 1000000));
            std::fflush(stderr);
        });
    }
};

}  // namespace levrix::gui
