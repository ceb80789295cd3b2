#pragma once

// Start-up measurement: with LEVRIX_BENCH_FIRST_PAINT set in the environment,
// a window prints one line to standard error once its first frame has been
// painted and handed to the display,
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

namespace levrix::gui {

class FirstPaintProbe final : public QObject {
  public:
    static void installOn(QWidget* window) {
        if (qEnvironmentVariableIsSet("LEVRIX_BENCH_FIRST_PAINT")) {
            window->installEventFilter(new FirstPaintProbe(window));
        }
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
                    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count();
                    std::fprintf(stderr, "%s: first paint at %lld.%06lld\n",
                                 qPrintable(QCoreApplication::applicationName()),
                                 static_cast<long long>(now / 1000000),
                                 static_cast<long long>(now % 1000000));
                    std::fflush(stderr);
                    deleteLater();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

  private:
    explicit FirstPaintProbe(QObject* parent) : QObject(parent) {}
};

}  // namespace levrix::gui
