#include "control/bindings/hidapi_backend.h"

#include <fcntl.h>
#include <hidapi.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <fstream>

#include "runtime/wide_text.h"

namespace notchbox {

namespace {

// A report descriptor has at most this many bytes (the kernel's limit).
constexpr std::size_t kMaxDescriptorBytes = 4096;

// hidapi's texts are wide strings, shown to a person: what is not a
// character becomes U+FFFD.
std::string toUtf8(const wchar_t* text) {
    if (text == nullptr) {
        return {};
    }
    return levrix::wideToUtf8(text, levrix::Invalid::Replace).value();
}

class SystemInterface final : public HidapiInterface {
  public:
    // The second descriptor is opened here, right after hid_open_path and
    // before the current-state request: while that request waits, the kernel
    // lets no hidraw node be opened.
    SystemInterface(hid_device* dev, std::string path)
        : dev_(dev),
          path_(std::move(path)),
          readyFd_(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
    ~SystemInterface() override {
        if (readyFd_ >= 0) {
            ::close(readyFd_);
        }
        hid_close(dev_);
    }
    SystemInterface(const SystemInterface&) = delete;
    SystemInterface& operator=(const SystemInterface&) = delete;

    int readNow(std::span<std::uint8_t> data) override {
        return hid_read_timeout(dev_, data.data(), data.size(), 0);
    }
    int write(std::span<const std::uint8_t> data) override {
        return hid_write(dev_, data.data(), data.size());
    }
    // hidapi's hid_get_input_report is this same ioctl on the handle's own
    // descriptor, but it records its failure in the hid_device, which the
    // control's thread reads and frees: the request opens the node for itself.
    ReportRequest currentReportRequest() override {
        return [path = path_](std::span<std::uint8_t> data) {
            const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0) {
                return -1;
            }
            const int n = ::ioctl(fd, HIDIOCGINPUT(data.size()), data.data());
            ::close(fd);
            return n;
        };
    }
    std::string error() override { return toUtf8(hid_error(dev_)); }

    int readyFd() override { return readyFd_; }
    void drainReady() override {
        // hidraw hands out one report per read and drops what does not fit,
        // and its queue holds 64: a bound only against a device that never stops.
        std::uint8_t scratch[64];
        for (int i = 0; i < 4096 && ::read(readyFd_, scratch, sizeof scratch) > 0; ++i) {
        }
    }

  private:
    hid_device* dev_;
    std::string path_;
    int readyFd_;
};

class SystemBackend final : public HidapiBackend {
  public:
    // hid_exit is left out on purpose: other parts of the process may use hidapi.
    bool init() override { return hid_init() == 0; }

    std::vector<HidapiDeviceInfo> enumerate(std::uint16_t vendorId) override {
        std::vector<HidapiDeviceInfo> found;
        hid_device_info* all = hid_enumerate(vendorId, 0);
        for (const hid_device_info* d = all; d != nullptr; d = d->next) {
            HidapiDeviceInfo info;
            info.path = d->path != nullptr ? d->path : "";
            info.vendorId = d->vendor_id;
            info.productId = d->product_id;
            info.usagePage = d->usage_page;
            info.usage = d->usage;
            info.interfaceNumber = d->interface_number;
            found.push_back(std::move(info));
        }
        hid_free_enumeration(all);
        return found;
    }

    std::unique_ptr<HidapiInterface> open(const std::string& path) override {
        hid_device* dev = hid_open_path(path.c_str());
        if (dev == nullptr) {
            return nullptr;
        }
        // Reads go through hid_read_timeout(..., 0) anyway; this keeps a plain
        // hid_read from ever waiting too.
        hid_set_nonblocking(dev, 1);
        return std::make_unique<SystemInterface>(dev, path);
    }

    std::string error() override { return toUtf8(hid_error(nullptr)); }

    std::optional<std::vector<std::uint8_t>> reportDescriptor(const std::string& path) override {
        return readHidrawReportDescriptor(path);
    }
};

bool isHidrawNodeName(std::string_view name) {
    constexpr std::string_view kPrefix = "hidraw";
    if (name.size() <= kPrefix.size() || name.size() > kPrefix.size() + 6 ||
        name.substr(0, kPrefix.size()) != kPrefix) {
        return false;
    }
    for (const char c : name.substr(kPrefix.size())) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

std::unique_ptr<HidapiBackend> makeSystemHidapiBackend() {
    return std::make_unique<SystemBackend>();
}

std::optional<std::vector<std::uint8_t>> readHidrawReportDescriptor(
    std::string_view devicePath, const std::filesystem::path& classRoot) {
    const auto slash = devicePath.find_last_of('/');
    const std::string_view node =
        slash == std::string_view::npos ? devicePath : devicePath.substr(slash + 1);
    if (!isHidrawNodeName(node)) {
        return std::nullopt;
    }
    std::ifstream in(classRoot / std::string(node) / "device" / "report_descriptor",
                     std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // One byte more than allowed, to tell a full descriptor from a longer file.
    std::vector<std::uint8_t> bytes(kMaxDescriptorBytes + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0 || got > kMaxDescriptorBytes || in.bad()) {
        return std::nullopt;
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace notchbox
