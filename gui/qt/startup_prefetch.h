#pragma once

// Start-up work that needs no window, done on a second thread (the
// machine's other core) while the main thread connects to the display,
// starts the form and builds the window.
//
// - The font configuration: Qt asks fontconfig for fonts when the first
//   widget with text is made, and fontconfig then reads its configuration
//   files and font caches (about 4 ms here). fontconfig keeps one
//   configuration per process and installs it with an atomic swap, so a
//   second thread may make it first; when both make one, one is thrown away.
// - The pictures the window's first frame shows: PNG files of the program's
//   resources, decoded and handed to the window once each.

#include <QImage>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace levrix::gui {

// Reads a PNG file as PNG. A reader left to find the format itself loads
// every image format plugin (SVG, JPEG, GIF, ICO and the libraries they
// link) to ask each whether it reads the file, before it tries its own PNG
// reader. Null when the file cannot be read.
QImage readPng(const QString& path);

// Reads fontconfig's configuration on a thread of its own from its
// construction; the destructor waits for it.
class FontConfigWarmUp {
  public:
    FontConfigWarmUp();
    ~FontConfigWarmUp();
    FontConfigWarmUp(const FontConfigWarmUp&) = delete;
    FontConfigWarmUp& operator=(const FontConfigWarmUp&) = delete;

  private:
    std::thread thread_;
};

// Decodes PNG files on a thread of its own (after the application object
// exists: Qt's image readers are then safe on any thread). While one lives,
// readPngOnce() takes from it.
class PngPrefetch {
  public:
    explicit PngPrefetch(QStringList paths);
    // Waits for the thread; images no one took are dropped.
    ~PngPrefetch();
    PngPrefetch(const PngPrefetch&) = delete;
    PngPrefetch& operator=(const PngPrefetch&) = delete;

    // The image decoded for path, once, waiting for the thread if it has not
    // come to it yet; null at once when path was not asked for, and when it
    // was taken already or could not be read.
    QImage take(const QString& path);

    // Decoded on the main thread when it was not prefetched: the picture
    // from the living PngPrefetch if it has it, otherwise readPng(path).
    static QImage readOnce(const QString& path);

  private:
    const std::set<QString> asked_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::map<QString, QImage> images_;
    std::thread thread_;
};

}  // namespace levrix::gui
