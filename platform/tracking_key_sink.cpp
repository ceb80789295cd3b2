#include "platform/tracking_key_sink.h"

#include <algorithm>

namespace levrix {

void TrackingKeySink::press(ScanCode scan) {
    if (isHeld(scan)) {
        sendRepeat(scan);
        return;
    }
    held_.push_back(scan);
    sendPress(scan);
}

void TrackingKeySink::release(ScanCode scan) {
    std::erase(held_, scan);
    sendRelease(scan);
}

void TrackingKeySink::releaseAll() {
    // Forget each key before it is sent, so nothing is released twice even
    // if sending fails part way.
    while (!held_.empty()) {
        const ScanCode scan = held_.back();
        held_.pop_back();
        sendRelease(scan);
    }
}

bool TrackingKeySink::isHeld(ScanCode scan) const {
    return std::find(held_.begin(), held_.end(), scan) != held_.end();
}

}  // namespace levrix
