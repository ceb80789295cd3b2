#pragma once

// The persisted properties in a stream (IPersistStreamInit), for containers
// that keep controls in streams rather than property bags: the same named
// values as the property bag, in the order they were written.
//
// Layout: "NBX1", a 32-bit count, then per value a 16-bit length and the
// UTF-8 name, a 16-bit length and the UTF-8 text; integers little-endian.

#include <objidl.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "control/property_bag.h"

namespace notchbox::com {

// Keeps values in the order they were written.
class OrderedPropertyBag final : public PropertyBag {
  public:
    std::optional<std::string> read(std::string_view name) const override;
    void write(std::string_view name, std::string_view text) override;
    const std::vector<std::pair<std::string, std::string>>& values() const { return values_; }

  private:
    std::vector<std::pair<std::string, std::string>> values_;
};

// S_OK, the stream's own failure, or STG_E_INVALIDHEADER for data that is
// not such a record (wrong tag, more than 64 values, a short read).
HRESULT readPropertyStream(IStream& stream, MemoryPropertyBag& bag);
HRESULT writePropertyStream(IStream& stream, const OrderedPropertyBag& bag);
std::uint64_t propertyStreamSize(const OrderedPropertyBag& bag);

}  // namespace notchbox::com
