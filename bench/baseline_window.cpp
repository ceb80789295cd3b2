// The baseline for levrix's idle cost and start-up: a bare Qt Widgets window
// of the main window's size with one 50 ms and one 500 ms timer, each tick
// doing trivial work, the least a program with levrix's timers can cost.
// It prints nothing, except its first paint under LEVRIX_BENCH_FIRST_PAINT,
// measured by the same probe as levrix's window.

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "gui/qt/first_paint_probe.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("levrix_bench_baseline"));

    QWidget window;
    window.setWindowTitle(QStringLiteral("levrix baseline"));
    window.setFixedSize(425, 614);
    levrix::gui::FirstPaintProbe::installOn(&window);

    // Counted where the compiler cannot drop the ticks.
    volatile unsigned long fastTicks = 0;
    volatile unsigned long slowTicks = 0;
    QTimer fast;
    QTimer slow;
    QObject::connect(&fast, &QTimer::timeout, [&fastTicks] { fastTicks = fastTicks + 1; });
    QObject::connect(&slow, &QTimer::timeout, [&slowTicks] { slowTicks = slowTicks + 1; });
    fast.start(50);
    slow.start(500);

    window.show();
    return QApplication::exec();
}
