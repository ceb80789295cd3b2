/*
 * Passes each device call on to an installed DLL whose functions are found by name when first
 * needed. Each call goes through bind(), and a function that cannot be had becomes a failure code,
 * a length of 0 or, on closing, no call at all. The library's data functions take a bare pointer,
 * so the lengths it declares are remembered per handle and ioLength() sizes scratch_ from them
 * before a read or write. Reports travel through scratch_, not straight from or to the caller's
 * span.
 */
#include "control/bindings/qxehid_library.h"

#include <windows.h>

#include <algorithm>
#include <array>

#include "control/bindings/windows_text.h"

namespace notchbox {

namespace {

using EnumerateFn = std::int32_t(WINAPI*)(std::int32_t vendorId, QxeDeviceRecord* records,
                                          std::int32_t* count);
using HandleFn = std::int32_t(WINAPI*)(std::int32_t handle);
using DataFn = std::int32_t(WINAPI*)(std::int32_t handle, std::uint8_t* report);
using CloseFn = void(WINAPI*)(std::int32_t handle);

// bind() indexes this table with its Function value, so the order here must match that
// enumeration.
constexpr std::array<const char*, 7> kFunctionNames = {
    "EnumerateQXE", "SetupInterface", "GetReadLength",  "GetWriteLength",
    "ReadData",     "WriteData",      "CloseInterface",
};

template <typename Fn, typename Proc>
Fn as(Proc p) {
    return reinterpret_cast<Fn>(p);
}

// The library declares its lengths as 16-bit numbers, as the control takes them.
std::size_t reportLength(std::int32_t declared) {
    // The clamp comes before the narrowing so that nothing wraps: -1 gives 0 and 70000 gives
    // 65535, where the bare cast would give 4464.
    return static_cast<std::uint16_t>(std::clamp<std::int32_t>(declared, 0, 0xFFFF));
}

}  // namespace

std::unique_ptr<QxeHidLibrary> QxeHidLibrary::openInstalled(std::string* why,
                                                            const wchar_t* libraryName) {
    auto library = std::make_unique<QxeHidLibrary>(libraryName);
    if (!library->loaded()) {
        // The reason is copied out here because the object holding it is destroyed on return.
        if (why != nullptr) {
            *why = library->lastError();
        }
        return nullptr;
    }
    return library;
}

QxeHidLibrary::QxeHidLibrary(const wchar_t* libraryName) {
    HMODULE module = LoadLibraryW(libraryName);
    if (module == nullptr) {
        loadError_ = narrow(libraryName) + ".dll cannot be loaded: " +
                     systemErrorText(static_cast<std::uint32_t>(GetLastError()));
        // loadError_ is kept apart because later failures overwrite lastError_; bind() restores it
        // from there.
        lastError_ = loadError_;
    }
    module_ = module;
}

QxeHidLibrary::~QxeHidLibrary() {
    if (module_ != nullptr) {
        FreeLibrary(static_cast<HMODULE>(module_));
    }
}

std::string QxeHidLibrary::path() const {
    if (module_ == nullptr) {
        return {};
    }
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(static_cast<HMODULE>(module_), name.data(),
                                           static_cast<DWORD>(name.size()));
        if (n == 0) {
            return {};
        }
        // A result equal to the buffer size means the path was cut. A path of 300 characters fills
        // the first 260, the buffer doubles to 520, and the second round returns 300.
        if (n < name.size()) {
            name.resize(n);
            return narrow(name);
        }
        name.resize(name.size() * 2);
    }
}

QxeHidLibrary::Proc QxeHidLibrary::bind(Function f) {
    // A failed lookup is remembered too, so a missing function is searched for once, while the
    // error text below is set again at every call.
    if (!looked_[f]) {
        looked_[f] = true;
        if (module_ != nullptr) {
            // Through void(*)(): the one function pointer type any other may be cast to.
            bound_[f] = as<Proc>(GetProcAddress(static_cast<HMODULE>(module_), kFunctionNames[f]));
        }
    }
    if (bound_[f] == nullptr) {
        lastError_ =
            module_ == nullptr ? loadError_ : std::string("QXEHid has no ") + kFunctionNames[f];
    }
    return bound_[f];
}

std::int32_t QxeHidLibrary::EnumerateQXE(std::int32_t vendorId, std::span<DeviceRecord> records,
                                         std::int32_t& count) {
    const auto enumerate = as<EnumerateFn>(bind(kEnumerate));
    if (enumerate == nullptr) {
        return qxe::kFailed;
    }
    // The library is not told how much room there is; it was made for a table of 41.
    std::vector<QxeDeviceRecord> table(
        std::max<std::size_t>(records.size(), static_cast<std::size_t>(qxe::kMaxDevices)),
        QxeDeviceRecord{});
    std::int32_t found = 0;
    const std::int32_t r = enumerate(vendorId, table.data(), &found);
    // On failure the caller's records and count stay as they were.
    if (r != qxe::kOk) {
        return r;
    }
    // The library's count is held to the caller's room: 50 found with room for 41 gives 41, and a
    // negative count gives 0.
    const auto n = static_cast<std::size_t>(
        std::clamp<std::int32_t>(found, 0, static_cast<std::int32_t>(records.size())));
    for (std::size_t i = 0; i < n; ++i) {
        const QxeDeviceRecord& t = table[i];
        records[i] = DeviceRecord::make(t.productId, t.reserved, t.usageCode, t.handle);
    }
    count = static_cast<std::int32_t>(n);
    return r;
}

std::int32_t QxeHidLibrary::SetupInterface(std::int32_t handle) {
    const auto setup = as<HandleFn>(bind(kSetup));
    return setup == nullptr ? qxe::kFailed : setup(handle);
}

std::int32_t QxeHidLibrary::GetReadLength(std::int32_t handle) {
    const auto length = as<HandleFn>(bind(kReadLength));
    if (length == nullptr) {
        return 0;
    }
    const std::int32_t n = length(handle);
    // Kept as declared; reportLength() bounds it only when a buffer is sized.
    readLengths_[handle] = n;
    return n;
}

std::int32_t QxeHidLibrary::GetWriteLength(std::int32_t handle) {
    const auto length = as<HandleFn>(bind(kWriteLength));
    if (length == nullptr) {
        return 0;
    }
    const std::int32_t n = length(handle);
    writeLengths_[handle] = n;
    return n;
}

// The library reads or writes as many bytes as it declared for the handle;
// a buffer at least that long (and at least atLeast) keeps it inside.
std::size_t QxeHidLibrary::ioLength(std::int32_t handle, bool input, std::size_t atLeast) {
    auto& known = input ? readLengths_ : writeLengths_;
    auto it = known.find(handle);
    if (it == known.end()) {
        // Called for its side effect of recording the length. If the function is missing nothing
        // is recorded, and atLeast alone decides the size.
        if (input) {
            GetReadLength(handle);
        } else {
            GetWriteLength(handle);
        }
        it = known.find(handle);
    }
    const std::size_t declared = it == known.end() ? 0 : reportLength(it->second);
    return std::max(declared, atLeast);
}

std::int32_t QxeHidLibrary::ReadData(std::int32_t handle, std::span<std::uint8_t> buffer) {
    const auto read = as<DataFn>(bind(kRead));
    if (read == nullptr) {
        return qxe::kFailed;
    }
    // With 14 bytes declared and a buffer of 10, scratch_ gets 14 and the first 10 are handed on.
    // It is never shorter than buffer, which the copy below relies on.
    scratch_.assign(ioLength(handle, true, std::max<std::size_t>(buffer.size(), 1)), 0);
    const std::int32_t r = read(handle, scratch_.data());
    if (r == qxe::kOk) {
        std::copy_n(scratch_.begin(), buffer.size(), buffer.begin());
    }
    return r;
}

std::int32_t QxeHidLibrary::WriteData(std::int32_t handle, std::span<const std::uint8_t> report) {
    const auto write = as<DataFn>(bind(kWrite));
    if (write == nullptr) {
        return qxe::kFailed;
    }
    if (report.empty()) {
        lastError_ = "WriteData: empty report";
        return qxe::kFailed;
    }
    // A report shorter than the declared length is padded with zeros: 3 bytes for a declared 9 are
    // followed by 6 zeros.
    scratch_.assign(ioLength(handle, false, report.size()), 0);
    std::copy(report.begin(), report.end(), scratch_.begin());
    return write(handle, scratch_.data());
}

void QxeHidLibrary::CloseInterface(std::int32_t handle) {
    if (const auto close = as<CloseFn>(bind(kClose))) {
        close(handle);
    }
    // Forgotten even when the library has no close function, so the next read or write on this
    // handle asks for its lengths afresh.
    readLengths_.erase(handle);
    writeLengths_.erase(handle);
}

}  // namespace notchbox
