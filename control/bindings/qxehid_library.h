#pragma once

// The QxeHid port on the controller maker's own library, QXEHid.dll
// (Windows).
//
// The library is loaded by name through the normal DLL search, and each of
// its six functions is looked up by name at its first call, so a library
// that lacks one still serves the others. All six use the standard Windows
// calling convention and 32-bit values (on x64 there is only one convention
// and the exports carry their plain names).
//
// Results are passed on exactly as the library gives them. Around the calls
// the binding keeps the library inside the buffers it is given: the
// enumeration fills a table of its own with room for at least 41 records and
// only the records asked for (and a count within 0..records.size()) come
// back; ReadData and WriteData go through a buffer of the length the library
// itself declared for the handle, so a control buffer of another length is
// never read or written past its end.
//
// When the library or one of its functions cannot be found, the call fails
// with the code the control already treats as that operation's failure, and
// lastError() names what is missing:
//   EnumerateQXE 2 (enumeration failed: the control reports it, rather than
//   pretending that nothing is attached), SetupInterface 2 (cannot be
//   opened), GetReadLength and GetWriteLength 0, ReadData 2 (nothing new:
//   the device was never seen to go, so no Unplugged), WriteData 2 (not
//   sent); CloseInterface does nothing.
//
// Not thread-safe: every call comes from the control's thread.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "control/qxe_hid.h"

namespace notchbox {

// One device record as QXEHid.dll writes it: 16 bytes, four little-endian
// 32-bit words.
struct QxeDeviceRecord {
    std::int32_t productId;
    std::int32_t reserved;   // not read
    std::int32_t usageCode;  // 12 for the controller's interface
    std::int32_t handle;
};
static_assert(sizeof(QxeDeviceRecord) == 16);
static_assert(offsetof(QxeDeviceRecord, productId) == 0);
static_assert(offsetof(QxeDeviceRecord, reserved) == 4);
static_assert(offsetof(QxeDeviceRecord, usageCode) == 8);
static_assert(offsetof(QxeDeviceRecord, handle) == 12);

class QxeHidLibrary final : public QxeHid {
  public:
    // The name the library is loaded by.
    static constexpr const wchar_t* kLibraryName = L"QXEHid";

    // The library when it is installed (found by the DLL search); nullptr
    // otherwise, with the reason in *why when why is given.
    static std::unique_ptr<QxeHidLibrary> openInstalled(std::string* why = nullptr,
                                                        const wchar_t* libraryName = kLibraryName);

    // Loads the library of that name; when it cannot be loaded every call
    // fails as above and lastError() says why.
    explicit QxeHidLibrary(const wchar_t* libraryName = kLibraryName);
    ~QxeHidLibrary() override;
    QxeHidLibrary(const QxeHidLibrary&) = delete;
    QxeHidLibrary& operator=(const QxeHidLibrary&) = delete;

    bool loaded() const { return module_ != nullptr; }
    // Full path of the loaded library; empty when none is loaded.
    std::string path() const;

    // The library's results unchanged; 2 when it lacks the function.
    std::int32_t EnumerateQXE(std::int32_t vendorId, std::span<DeviceRecord> records,
                              std::int32_t& count) override;
    std::int32_t SetupInterface(std::int32_t handle) override;
    // The library's lengths unchanged; 0 when it lacks the function.
    std::int32_t GetReadLength(std::int32_t handle) override;
    std::int32_t GetWriteLength(std::int32_t handle) override;
    // The library's result; on 0 the report is copied into buffer (cut to it,
    // the rest zeroed). 2 when the library lacks the function.
    std::int32_t ReadData(std::int32_t handle, std::span<std::uint8_t> buffer) override;
    // The library's result; 2 when the library lacks the function or the
    // report is empty.
    std::int32_t WriteData(std::int32_t handle, std::span<const std::uint8_t> report) override;
    void CloseInterface(std::int32_t handle) override;

    // What was missing or refused last, for a person to read; empty when none.
    const std::string& lastError() const { return lastError_; }

  private:
    enum Function {
        kEnumerate,
        kSetup,
        kReadLength,
        kWriteLength,
        kRead,
        kWrite,
        kClose,
        kFunctionCount
    };
    using Proc = void (*)();
    // The address of a function, looked up at its first use; nullptr when the
    // library or the function is missing (lastError() says which).
    Proc bind(Function f);
    std::size_t ioLength(std::int32_t handle, bool input, std::size_t atLeast);

    void* module_ = nullptr;
    std::string loadError_;
    Proc bound_[kFunctionCount] = {};
    bool looked_[kFunctionCount] = {};
    // Lengths the library declared per handle, as last asked.
    std::map<std::int32_t, std::int32_t> readLengths_;
    std::map<std::int32_t, std::int32_t> writeLengths_;
    std::vector<std::uint8_t> scratch_;
    std::string lastError_;
};

}  // namespace notchbox
