/*
 * Adds up the bits that each Input and Output item contributes to its report and turns the largest
 * sum of each direction into a byte length. One forward pass decodes the items. Global items
 * update a running set of values, Push and Pop save and restore that set, and each Input or Output
 * item multiplies the current size by the current count into the total for the current report id.
 * A fault ends the pass at once through one helper that fills the error text. The check for mixing
 * numbered and unnumbered reports has to wait until the pass is over.
 */
#include "control/bindings/report_descriptor.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace notchbox {

namespace {

// Item types and the tags that decide report sizes (HID 1.11, 6.2.2).
constexpr std::uint8_t kTypeMain = 0;
constexpr std::uint8_t kTypeGlobal = 1;
constexpr std::uint8_t kMainInput = 0x8;
constexpr std::uint8_t kMainOutput = 0x9;
constexpr std::uint8_t kGlobalReportSize = 0x7;
constexpr std::uint8_t kGlobalReportId = 0x8;
constexpr std::uint8_t kGlobalReportCount = 0x9;
constexpr std::uint8_t kGlobalPush = 0xA;
constexpr std::uint8_t kGlobalPop = 0xB;
constexpr std::uint8_t kLongItemPrefix = 0xFE;

// The same bounds the Linux HID core enforces: a descriptor beyond them is
// refused by the kernel, so no real device has one.
constexpr std::uint32_t kMaxFieldBits = 256;
constexpr std::uint32_t kMaxFieldCount = 12288;
constexpr std::size_t kMaxPushDepth = 16;
// Report data bits that still fit a 16-bit length with the number byte.
constexpr std::uint64_t kMaxReportBits = std::uint64_t(kMaxReportLength - 1) * 8;

// The global values that matter for sizes. Push and Pop copy the struct whole, so a field added
// here is saved and restored with the others.
struct Globals {
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint32_t reportId = 0;
};

// Returns nullopt so that a caller can report and leave in one return statement. The offset is
// where the faulty item starts, not where its data does.
std::nullopt_t fail(std::string* error, std::size_t offset, const std::string& what) {
    if (error != nullptr) {
        *error = what + " at byte " + std::to_string(offset);
    }
    return std::nullopt;
}

// Rounds the largest total up to whole bytes and adds one for the report number. For example, 100
// bits give (100 + 7) / 8 = 13, so the length is 14; with no bits at all the result is 1.
std::int32_t lengthOf(const std::array<std::uint64_t, 256>& bits) {
    std::uint64_t most = 0;
    for (const auto b : bits) {
        most = std::max(most, b);
    }
    return static_cast<std::int32_t>((most + 7) / 8) + 1;
}

}  // namespace

std::optional<ReportLayout> parseReportDescriptor(std::span<const std::uint8_t> descriptor,
                                                  std::string* error) {
    if (descriptor.empty()) {
        return fail(error, 0, "empty report descriptor");
    }
    ReportLayout layout;
    Globals globals;
    std::vector<Globals> pushed;
    // Indexed by report id. Ids are held to 1..255 below and slot 0 collects items seen while no
    // id is in force, so 256 entries cover every index.
    std::array<std::uint64_t, 256> inputBits{};
    std::array<std::uint64_t, 256> outputBits{};
    bool sawInput = false;
    bool sawIdZeroItem = false;

    std::size_t pos = 0;
    while (pos < descriptor.size()) {
        const std::size_t start = pos;
        const std::uint8_t prefix = descriptor[pos];
        // This test must come before the prefix is split into fields: 0xFE would otherwise pass
        // for a short item with two data bytes, and the walk would lose its place.
        if (prefix == kLongItemPrefix) {
            // Long item: size byte, tag byte, data. No defined long item affects sizes.
            if (descriptor.size() - pos < 3) {
                return fail(error, start, "truncated long item");
            }
            const std::size_t dataSize = descriptor[pos + 1];
            // The three header bytes are known to be there, so the subtraction cannot wrap. Adding
            // to pos and comparing would need an overflow argument of its own.
            if (descriptor.size() - pos - 3 < dataSize) {
                return fail(error, start, "long item data runs past the end");
            }
            pos += 3 + dataSize;
            continue;
        }
        const std::size_t sizeCode = prefix & 0x3u;
        // Size codes 0, 1 and 2 are byte counts, but code 3 means four bytes. The prefix 0x75, for
        // example, splits into size 1, type 1 and tag 7: a report size with one data byte.
        const std::size_t dataSize = sizeCode == 3 ? 4 : sizeCode;
        const std::uint8_t type = (prefix >> 2) & 0x3u;
        const std::uint8_t tag = prefix >> 4;
        if (descriptor.size() - pos - 1 < dataSize) {
            return fail(error, start, "item data runs past the end");
        }
        // Data bytes come lowest first, and an item without data counts as 0. The bytes FF 00
        // therefore give 255.
        std::uint32_t data = 0;
        for (std::size_t k = 0; k < dataSize; ++k) {
            data |= std::uint32_t(descriptor[pos + 1 + k]) << (8 * k);
        }
        pos += 1 + dataSize;

        if (type == kTypeGlobal) {
            switch (tag) {
                case kGlobalReportSize:
                    if (data > kMaxFieldBits) {
                        return fail(error, start, "report size over 256 bits");
                    }
                    globals.reportSize = data;
                    break;
                case kGlobalReportCount:
                    if (data > kMaxFieldCount) {
                        return fail(error, start, "report count over 12288");
                    }
                    globals.reportCount = data;
                    break;
                case kGlobalReportId:
                    if (data == 0 || data > 255) {
                        return fail(error, start, "report id outside 1..255");
                    }
                    globals.reportId = data;
                    layout.numbered = true;
                    break;
                case kGlobalPush:
                    if (pushed.size() >= kMaxPushDepth) {
                        return fail(error, start, "push nested too deep");
                    }
                    pushed.push_back(globals);
                    break;
                case kGlobalPop:
                    if (pushed.empty()) {
                        return fail(error, start, "pop without push");
                    }
                    // Brings back the report id as well. If the Push came before the first id, the
                    // id returns to 0 while layout.numbered stays true, and a later input or
                    // output item is then refused at the end.
                    globals = pushed.back();
                    pushed.pop_back();
                    break;
                default:
                    break;
            }
        } else if (type == kTypeMain && (tag == kMainInput || tag == kMainOutput)) {
            auto& bits = tag == kMainInput ? inputBits : outputBits;
            // Fields of one report add up even when items of other ids stand between them. Size 8
            // with count 13 adds 104 bits, or 13 bytes.
            auto& total = bits[globals.reportId];
            total += std::uint64_t(globals.reportSize) * globals.reportCount;
            // Checked after every addition, so a total stays small enough for the 64-bit sum and
            // for the later cast to 32 bits.
            if (total > kMaxReportBits) {
                return fail(error, start, "report longer than 32766 bytes");
            }
            if (tag == kMainInput && !sawInput) {
                sawInput = true;
                layout.firstInputReportId = static_cast<std::uint8_t>(globals.reportId);
            }
            sawIdZeroItem = sawIdZeroItem || globals.reportId == 0;
        }
        // Local items, collections, feature items and reserved items do not
        // change the size of input or output reports.
    }

    // An id may first appear after the items it conflicts with, so this is known only once all
    // items are read. No single item is to blame, hence offset 0.
    if (layout.numbered && sawIdZeroItem) {
        // Such a report would arrive without an id byte among reports that
        // have one: its bytes cannot be told apart.
        return fail(error, 0, "input or output item before the first report id");
    }
    layout.inputLength = lengthOf(inputBits);
    layout.outputLength = lengthOf(outputBits);
    return layout;
}

}  // namespace notchbox
