// A stand-in for the maker's QXEHid.dll, as its interface table describes
// it: EnumerateQXE, SetupInterface, GetReadLength, GetWriteLength, ReadData,
// WriteData and CloseInterface. Built without ReadData, WriteData and
// CloseInterface (QXEHID_STAND_IN_PARTIAL) it stands for a library that lacks
// functions.

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "qxehid_stand_in.h"

using notchbox::QxeDeviceRecord;
using namespace notchbox::testing;

namespace {
// The exported functions answer from this one object and record their calls in it, so a test
// controls the library by writing fields and checks it by reading them back. The test gets its
// address from QxeStandInScript and fills it before the code under test makes its calls. Reports
// leave the queue at slot 0 as ReadData hands them over, while WriteData appends to a separate
// list. Nothing here takes a lock, so the test and the calls must take turns.
StandInScript script;

// Runs first in an export, so a call that then fails by script is still counted. EnumerateQXE has
// no handle and passes 0.
void called(StandInFunction f, std::int32_t handle) {
    ++script.calls[f];
    script.lastHandle[f] = handle;
}
}  // namespace

extern "C" {

__declspec(dllexport) StandInScript* __stdcall QxeStandInScript() {
    return &script;
}

__declspec(dllexport) std::int32_t
    __stdcall EnumerateQXE(std::int32_t vendorId, QxeDeviceRecord* records, std::int32_t* count) {
    called(kEnumerateCall, 0);
    script.lastVendorId = vendorId;
    if (script.enumerateResult == 0) {
        // Clamped to the table in the script, not to the caller's, which must have room for this
        // many. The count reported is set apart from it, so a script can report 5 while writing 2.
        const int n = std::clamp(script.recordsWritten, 0, StandInScript::kMaxRecords);
        std::memcpy(records, script.records, sizeof(QxeDeviceRecord) * static_cast<std::size_t>(n));
        *count = script.count;
    }
    return script.enumerateResult;
}

__declspec(dllexport) std::int32_t __stdcall SetupInterface(std::int32_t handle) {
    called(kSetupCall, handle);
    return script.setupResult;
}

__declspec(dllexport) std::int32_t __stdcall GetReadLength(std::int32_t handle) {
    called(kReadLengthCall, handle);
    return script.readLength;
}

__declspec(dllexport) std::int32_t __stdcall GetWriteLength(std::int32_t handle) {
    called(kWriteLengthCall, handle);
    return script.writeLength;
}

#ifndef QXEHID_STAND_IN_PARTIAL
// A scripted length may be out of range: 14 stays 14, 100 becomes 64 and -1 becomes 0, which keeps
// the copies inside one row.
static std::size_t bounded(std::int32_t length) {
    return static_cast<std::size_t>(std::clamp(length, 0, StandInScript::kMaxReportLength));
}

__declspec(dllexport) std::int32_t __stdcall ReadData(std::int32_t handle, std::uint8_t* buffer) {
    called(kReadCall, handle);
    if (script.reportCount == 0) {
        return script.idleReadResult;
    }
    // As a library does: as many bytes as it declared, whatever the buffer.
    std::memcpy(buffer, script.reports[0], bounded(script.readLength));
    // Moves the rest of the queue down one row; the ranges overlap, hence memmove. With 3 queued,
    // 2 rows move; with 1, none do.
    std::memmove(script.reports[0], script.reports[1],
                 sizeof script.reports[0] * static_cast<std::size_t>(script.reportCount - 1));
    --script.reportCount;
    return 0;
}

__declspec(dllexport) std::int32_t
    __stdcall WriteData(std::int32_t handle, const std::uint8_t* report) {
    called(kWriteCall, handle);
    // Once 8 reports are kept, later ones are counted and answered but not stored.
    if (script.writtenCount < StandInScript::kMaxReports) {
        std::memcpy(script.written[script.writtenCount++], report, bounded(script.writeLength));
    }
    return script.writeResult;
}

__declspec(dllexport) void __stdcall CloseInterface(std::int32_t handle) {
    called(kCloseCall, handle);
}
#endif

}  // extern "C"
