/*
 * Turns key presses and releases into keybd_event calls.
 */
#include "platform/keybd_event_key_sink.h"

#include <windows.h>

namespace levrix {

KeybdEventKeySink::~KeybdEventKeySink() {
    // Must run here: a base destructor could no longer reach this class's sendRelease.
    releaseAll();
}

void KeybdEventKeySink::sendPress(ScanCode scan) {
    keybd_event(0, scan, 0, 0);
}

void KeybdEventKeySink::sendRelease(ScanCode scan) {
    keybd_event(0, scan, KEYEVENTF_KEYUP, 0);
}

}  // namespace levrix
