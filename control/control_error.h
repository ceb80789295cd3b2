#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace notchbox {

// A numbered error of the control, as its host sees it: number, source and
// description, and the HRESULT the number stands for (0x800A0000 | number).
class ControlError : public std::runtime_error {
  public:
    ControlError(int number, std::string source, std::string description)
        : std::runtime_error(description),
          number_(number),
          source_(std::move(source)),
          description_(std::move(description)) {}

    int number() const { return number_; }
    const std::string& source() const { return source_; }
    const std::string& description() const { return description_; }
    std::uint32_t hresult() const { return 0x800A0000u | static_cast<std::uint32_t>(number_); }

  private:
    int number_;
    std::string source_;
    std::string description_;
};

namespace errors {
inline constexpr int kTypeMismatch = 13;
inline constexpr int kOverflow = 6;
inline constexpr int kEnumerationFailed = 13;
// A read-only property was put while the host runs (CTL_E_SETNOTSUPPORTEDATRUNTIME).
inline constexpr int kSetNotSupportedAtRuntime = 382;
// A read-only property was put in a designer (CTL_E_SETNOTSUPPORTED).
inline constexpr int kSetNotSupported = 383;
}  // namespace errors

}  // namespace notchbox
