#pragma once

// Test hooks of Notchbox-test.dll, the build of Notchbox.dll on a scripted
// controller. The shipped DLL has none of them. A client finds them with
// GetProcAddress on the loaded DLL once a control has been created.
//
// The scripted world is one per process: every control created afterwards
// finds its devices.

#include <cstddef>
#include <cstdint>

extern "C" {

// Attaches the controller (product id and usage of this build, reports of 14
// and 9 bytes) and returns its index.
using NotchboxTestAddController = int(__stdcall*)();
// Makes the enumeration answer result (0: it works, 102: nothing attached).
using NotchboxTestSetEnumerationResult = void(__stdcall*)(std::int32_t result);
// Makes bytes (padded with 0) the device's state and queues it as one input
// report. 0, or -1 for an unknown device.
using NotchboxTestQueueReport = int(__stdcall*)(int device, const std::uint8_t* bytes,
                                                std::size_t size);
// The device is gone (queued reports still read) / attached again. 0 or -1.
using NotchboxTestUnplug = int(__stdcall*)(int device);
using NotchboxTestPlug = int(__stdcall*)(int device);
// How many output reports were sent; the latest one into buf (up to size
// bytes) and its length into *length when not NULL.
using NotchboxTestWrites = std::size_t(__stdcall*)(std::uint8_t* buf, std::size_t size,
                                                   std::size_t* length);
}
