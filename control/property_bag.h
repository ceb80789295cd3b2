#pragma once

// The host's saved form data for one control: named text values. The control
// reads each value with a default and writes only values that differ from it.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace notchbox {

class PropertyBag {
  public:
    virtual ~PropertyBag() = default;
    // The stored text of name, or nothing when the bag has no such value.
    virtual std::optional<std::string> read(std::string_view name) const = 0;
    virtual void write(std::string_view name, std::string_view text) = 0;
};

class MemoryPropertyBag final : public PropertyBag {
  public:
    std::optional<std::string> read(std::string_view name) const override {
        const auto it = values_.find(std::string(name));
        if (it == values_.end()) {
            return std::nullopt;
        }
        return it->second;
    }
    void write(std::string_view name, std::string_view text) override {
        values_[std::string(name)] = std::string(text);
    }
    const std::map<std::string, std::string>& values() const { return values_; }

  private:
    std::map<std::string, std::string> values_;
};

}  // namespace notchbox
