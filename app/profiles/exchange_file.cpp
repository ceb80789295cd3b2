/*
 * Turns profile records into line-based text and back, and decides which of the records read may
 * be imported. Reading splits the content into lines and cuts these into fixed-size groups, the
 * name first and the values after it; it refuses nothing and only marks a short last group as
 * incomplete. The import check then judges each record by itself, while writing throws rather than
 * produce text that would read back differently. No state is kept between calls.
 */
#include "app/profiles/exchange_file.h"

#include <optional>

#include "runtime/text_encoding.h"

namespace levrix {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kEndOfData = '\x1A';

bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}
bool isTrimmedSpace(char32_t c) {
    return c == U' ' || c == U'\u00A0';
}

// Only A to Z fold; other letters, such as umlauts, must match exactly.
bool equalsIgnoringAsciiCase(std::u32string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    const auto lower = [](char32_t c) { return c >= U'A' && c <= U'Z' ? c + 32 : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Throws before touching out. A break inside the text would read back as two lines and shift the
// rest of the record, and 0x1A would cut off all that follows.
void appendLine(std::string& out, std::string_view text, std::string_view what,
                std::string_view profile) {
    if (text.find_first_of("\r\n\x1A") != std::string_view::npos) {
        throw ExchangeFileError("the profile \"" + std::string(profile) +
                                "\" cannot be exported: " + std::string(what) +
                                " holds a line break or an end-of-file character");
    }
    out += text;
    out += "\r\n";
}

}  // namespace

// CR, LF and CR LF each end one line. A final break adds no empty line: "a\r\n\r\nb" gives "a",
// "", "b", but "a\r\n" gives only "a".
std::vector<std::string> splitExchangeLines(std::string_view content) {
    // Everything from the first 0x1A on is not data.
    content = content.substr(0, content.find(kEndOfData));
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < content.size()) {
        const std::size_t end = content.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            lines.emplace_back(content.substr(pos));
            break;
        }
        lines.emplace_back(content.substr(pos, end - pos));
        pos = end + 1;
        // The LF of a CR LF pair is skipped here, or it would count as an extra empty line.
        if (content[end] == kCr && pos < content.size() && content[pos] == kLf) {
            ++pos;
        }
    }
    return lines;
}

std::vector<ExchangeRecord> readExchangeRecords(std::string_view content) {
    const std::vector<std::string> lines = splitExchangeLines(content);
    std::vector<ExchangeRecord> records;
    for (std::size_t first = 0; first < lines.size(); first += kExchangeRecordLines) {
        // Lines past the end read as empty, so a short last group still fills a record.
        const auto line = [&](std::size_t i) {
            return first + i < lines.size() ? lines[first + i] : std::string();
        };
        ExchangeRecord& record = records.emplace_back();
        record.complete = first + kExchangeRecordLines <= lines.size();
        record.name = line(0);
        for (std::size_t v = 0; v < record.values.size(); ++v) {
            record.values[v] = line(1 + v);
        }
    }
    return records;
}

std::string writeExchangeRecord(const ExchangeRecord& record) {
    std::string out;
    appendLine(out, record.name, "its name", record.name);
    for (std::size_t v = 0; v < record.values.size(); ++v) {
        appendLine(out, record.values[v],
                   "the value \"" + std::string(kExchangeValueOrder[v]) + "\"", record.name);
    }
    return out;
}

// Backslashes and control characters are refused anywhere in the name. Outer spaces are dropped
// only for the comparison, so " kalibrierung " is refused too, as is a name of nothing but spaces.
bool isStorableProfileName(std::string_view name) {
    const std::optional<std::u32string> decoded = utf8ToUtf32(name, Invalid::Refuse);
    if (!decoded) {
        return false;
    }
    for (const char32_t c : *decoded) {
        if (c == U'\\' || isControl(c)) {
            return false;
        }
    }
    std::u32string_view trimmed = *decoded;
    while (!trimmed.empty() && isTrimmedSpace(trimmed.front())) {
        trimmed.remove_prefix(1);
    }
    while (!trimmed.empty() && isTrimmedSpace(trimmed.back())) {
        trimmed.remove_suffix(1);
    }
    return !trimmed.empty() && !equalsIgnoringAsciiCase(trimmed, "Kalibrierung") &&
           !equalsIgnoringAsciiCase(trimmed, "!Neu");
}

namespace {

// Characters of UTF-8 text: the bytes that start a sequence.
std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        // Continuation bytes look like 10xxxxxx and are not counted: "ä" (C3 A4) counts as one.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

}  // namespace

// Returns the first reason found. Completeness comes first, since the padded lines of a short
// record would otherwise pass as empty values.
ImportRefusal checkImportRecord(const ExchangeRecord& record) {
    if (!record.complete) {
        return ImportRefusal::Incomplete;
    }
    if (characterCount(record.name) > kMaxExchangeTextLength ||
        !isStorableProfileName(record.name)) {
        return ImportRefusal::Name;
    }
    for (const std::string& value : record.values) {
        if (characterCount(value) > kMaxExchangeTextLength ||
            value.find('\0') != std::string::npos) {
            return ImportRefusal::Value;
        }
    }
    return ImportRefusal::None;
}

}  // namespace levrix
