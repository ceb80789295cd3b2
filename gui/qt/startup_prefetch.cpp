#include "gui/qt/startup_prefetch.h"

#include <fontconfig/fontconfig.h>

#include <QImageReader>
#include <atomic>
#include <utility>

namespace levrix::gui {

namespace {
// At most one prefetch lives at a time: the start-up's.
std::atomic<PngPrefetch*> living{nullptr};
}  // namespace

QImage readPng(const QString& path) {
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

FontConfigWarmUp::FontConfigWarmUp() : thread_([] { FcInit(); }) {}

FontConfigWarmUp::~FontConfigWarmUp() {
    thread_.join();
}

PngPrefetch::PngPrefetch(QStringList paths) : asked_(paths.begin(), paths.end()) {
    thread_ = std::thread([this, paths = std::move(paths)] {
        for (const QString& path : paths) {
            QImage image = readPng(path);
            const std::lock_guard lock(mutex_);
            images_.insert_or_assign(path, std::move(image));
            done_.notify_all();
        }
        const std::lock_guard lock(mutex_);
        finished_ = true;
        done_.notify_all();
    });
    living.store(this);
}

PngPrefetch::~PngPrefetch() {
    living.store(nullptr);
    thread_.join();
}

QImage PngPrefetch::take(const QString& path) {
    if (asked_.count(path) == 0) {
        return {};
    }
    std::unique_lock lock(mutex_);
    // The files are decoded in the order asked, which is the order the
    // window reads them: only what comes before path is waited for.
    done_.wait(lock, [&] { return finished_ || images_.count(path) != 0; });
    const auto it = images_.find(path);
    if (it == images_.end()) {
        return {};
    }
    QImage image = std::move(it->second);
    images_.erase(it);
    return image;
}

QImage PngPrefetch::readOnce(const QString& path) {
    if (PngPrefetch* prefetch = living.load()) {
        if (QImage image = prefetch->take(path); !image.isNull()) {
            return image;
        }
    }
    return readPng(path);
}

}  // namespace levrix::gui
