#pragma once

// The stand-in for the maker's QXEHid.dll that the tests build: the six
// functions with the maker's names, the standard calling convention and
// 32-bit values, behaving as the test scripts them. The test reaches the
// script through one more export, QxeStandInScript.

#include <cstdint>

#include "control/bindings/qxehid_library.h"

namespace notchbox::testing {

struct StandInScript {
    static constexpr int kMaxRecords = 64;
    static constexpr int kMaxReports = 8;
    static constexpr int kMaxReportLength = 64;

    // EnumerateQXE: the result, the count it reports and the records it
    // writes (recordsWritten of them, into the caller's table).
    std::int32_t enumerateResult = 0;
    std::int32_t count = 0;
    std::int32_t recordsWritten = 0;
    QxeDeviceRecord records[kMaxRecords] = {};

    std::int32_t setupResult = 0;
    std::int32_t readLength = 14;
    std::int32_t writeLength = 9;

    // ReadData: with a report queued, it writes readLength bytes of the
    // oldest one and returns 0; otherwise it returns idleReadResult.
    std::int32_t idleReadResult = 1;
    std::uint8_t reports[kMaxReports][kMaxReportLength] = {};
    std::int32_t reportCount = 0;

    // WriteData: the result; each call keeps the writeLength bytes it read.
    std::int32_t writeResult = 0;
    std::uint8_t written[kMaxReports][kMaxReportLength] = {};
    std::int32_t writtenCount = 0;

    // What the calls were given.
    std::int32_t lastVendorId = 0;
    std::int32_t lastHandle[7] = {};
    std::int32_t calls[7] = {};
};

// Index into lastHandle and calls.
enum StandInFunction {
    kEnumerateCall,
    kSetupCall,
    kReadLengthCall,
    kWriteLengthCall,
    kReadCall,
    kWriteCall,
    kCloseCall
};

using StandInScriptFn = StandInScript*(__stdcall*)();

}  // namespace notchbox::testing
