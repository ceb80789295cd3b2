/*
 * Turns named text values into a flat byte record and back. Writing encodes the whole bag in
 * memory and hands it to the stream in one call; reading takes the 8-byte head first, then value
 * by value. Both directions treat a partial transfer as an error.
 */
#include "notchbox/com/property_stream.h"

#include <array>
#include <cstring>

namespace notchbox::com {

namespace {

constexpr std::array<char, 4> kTag = {'N', 'B', 'X', '1'};
constexpr std::uint32_t kMaxValues = 64;

HRESULT readExactly(IStream& stream, void* data, ULONG size) {
    ULONG got = 0;
    const HRESULT hr = stream.Read(data, size, &got);
    if (FAILED(hr)) {
        return hr;
    }
    // A stream may report success on a short read, so the byte count decides.
    return got == size ? S_OK : STG_E_INVALIDHEADER;
}

HRESULT readText(IStream& stream, std::string& text) {
    std::array<std::uint8_t, 2> n{};
    HRESULT hr = readExactly(stream, n.data(), 2);
    if (FAILED(hr)) {
        return hr;
    }
    // Low byte first: 05 01 gives 5 + 256 = 261. Two bytes also cap the allocation at 65535.
    text.assign(static_cast<std::size_t>(n[0] | n[1] << 8), '\0');
    return text.empty() ? S_OK : readExactly(stream, text.data(), static_cast<ULONG>(text.size()));
}

void appendText(std::vector<std::uint8_t>& out, const std::string& text) {
    // Longer text is cut to its first 65535 bytes, so the prefix always matches the bytes that
    // follow.
    const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(text.size(), 0xFFFF));
    out.push_back(static_cast<std::uint8_t>(n));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.insert(out.end(), text.begin(), text.begin() + n);
}

std::vector<std::uint8_t> encode(const OrderedPropertyBag& bag) {
    std::vector<std::uint8_t> out(kTag.begin(), kTag.end());
    const auto count = static_cast<std::uint32_t>(bag.values().size());
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(count >> shift));
    }
    for (const auto& [name, text] : bag.values()) {
        appendText(out, name);
        appendText(out, text);
    }
    return out;
}

}  // namespace

std::optional<std::string> OrderedPropertyBag::read(std::string_view name) const {
    // With duplicate names the first one written wins, because write() appends without looking for
    // an earlier entry.
    for (const auto& [n, text] : values_) {
        if (n == name) {
            return text;
        }
    }
    return std::nullopt;
}

void OrderedPropertyBag::write(std::string_view name, std::string_view text) {
    values_.emplace_back(std::string(name), std::string(text));
}

HRESULT readPropertyStream(IStream& stream, MemoryPropertyBag& bag) {
    std::array<std::uint8_t, 8> head{};
    HRESULT hr = readExactly(stream, head.data(), 8);
    if (FAILED(hr)) {
        return hr;
    }
    if (std::memcmp(head.data(), kTag.data(), kTag.size()) != 0) {
        return STG_E_INVALIDHEADER;
    }
    const std::uint32_t count = std::uint32_t(head[4]) | std::uint32_t(head[5]) << 8 |
                                std::uint32_t(head[6]) << 16 | std::uint32_t(head[7]) << 24;
    // Checked before the loop, so a corrupt count is refused before any value is read.
    if (count > kMaxValues) {
        return STG_E_INVALIDHEADER;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string name;
        std::string text;
        if (FAILED(hr = readText(stream, name)) || FAILED(hr = readText(stream, text))) {
            return hr;
        }
        // Values stored before a later one fails stay in the bag.
        bag.write(name, text);
    }
    return S_OK;
}

HRESULT writePropertyStream(IStream& stream, const OrderedPropertyBag& bag) {
    const auto bytes = encode(bag);
    ULONG written = 0;
    const HRESULT hr = stream.Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    if (FAILED(hr)) {
        return hr;
    }
    return written == bytes.size() ? S_OK : STG_E_WRITEFAULT;
}

std::uint64_t propertyStreamSize(const OrderedPropertyBag& bag) {
    // Encoding for real keeps the size equal to what is written: one value "A" = "1" gives 8 + 3 +
    // 3 = 14 bytes.
    return encode(bag).size();
}

}  // namespace notchbox::com
