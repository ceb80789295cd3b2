#pragma once

// A binding seen through a binding that counts reads and may hide its input
// notification, as a binding that cannot tell would: for tests of the
// control's poll.

#include <cstdint>
#include <functional>
#include <span>
#include <utility>

#include "control/qxe_hid.h"

namespace notchbox::testing {

class CountingHid final : public QxeHid {
  public:
    explicit CountingHid(QxeHid& inner, bool canWatch = true) : d_(inner), canWatch_(canWatch) {}
    int reads = 0;

    std::int32_t EnumerateQXE(std::int32_t vendorId, std::span<DeviceRecord> records,
                              std::int32_t& count) override {
        return d_.EnumerateQXE(vendorId, records, count);
    }
    std::int32_t SetupInterface(std::int32_t handle) override { return d_.SetupInterface(handle); }
    std::int32_t GetReadLength(std::int32_t handle) override { return d_.GetReadLength(handle); }
    std::int32_t GetWriteLength(std::int32_t handle) override { return d_.GetWriteLength(handle); }
    std::int32_t ReadData(std::int32_t handle, std::span<std::uint8_t> buffer) override {
        ++reads;
        return d_.ReadData(handle, buffer);
    }
    std::int32_t WriteData(std::int32_t handle, std::span<const std::uint8_t> report) override {
        return d_.WriteData(handle, report);
    }
    void CloseInterface(std::int32_t handle) override { d_.CloseInterface(handle); }
    bool WatchInput(std::int32_t handle, levrix::EventLoop& loop,
                    std::function<void()> onInput) override {
        return canWatch_ && d_.WatchInput(handle, loop, std::move(onInput));
    }

  private:
    QxeHid& d_;
    bool canWatch_;
};

}  // namespace notchbox::testing
