/*
 * Turns scenario text into commands and checks their arguments. ScenarioReader pulls lines from
 * the stream and splitWords() cuts them into words; the argument helpers run later, called by the
 * code that carries out the command. Malformed input leaves as a ScenarioError with its line
 * number, which is why that number travels with the Command.
 */
#include "replay/scenario.h"

#include <charconv>

namespace levrix::replay {

namespace {
// The carriage return counts as a blank so that lines ending in CR LF leave no stray character in
// their last word.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}
}  // namespace

std::vector<std::string> splitWords(const std::string& line, int lineNumber) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        if (isBlank(line[i])) {
            ++i;
            continue;
        }
        if (line[i] == '#') {
            break;
        }
        std::string word;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                const char c = line[i];
                // Before any other character a backslash is plain text, so "C:\Games" keeps its
                // single one. A text that ends in a backslash must double it, or its closing quote
                // is read as an escaped one.
                if (c == '\\' && i + 1 < line.size() &&
                    (line[i + 1] == '"' || line[i + 1] == '\\')) {
                    word += line[i + 1];
                    i += 2;
                } else if (c == '"') {
                    ++i;
                    closed = true;
                    break;
                } else {
                    word += c;
                    ++i;
                }
            }
            if (!closed) {
                throw ScenarioError(lineNumber, "unterminated quoted text");
            }
            // Without this check "a"b would silently become two words.
            if (i < line.size() && !isBlank(line[i]) && line[i] != '#') {
                throw ScenarioError(lineNumber, "a quoted text must be followed by a blank");
            }
        } else {
            while (i < line.size() && !isBlank(line[i]) && line[i] != '#') {
                if (line[i] == '"') {
                    throw ScenarioError(lineNumber, "a quote inside a word; quote the whole text");
                }
                word += line[i++];
            }
        }
        // Reached for "" too, which gives an empty argument rather than none.
        words.push_back(std::move(word));
    }
    return words;
}

std::optional<Command> ScenarioReader::next() {
    std::string line;
    while (std::getline(in_, line)) {
        ++line_;
        auto words = splitWords(line, line_);
        // Command::name() takes the first word, so a line without words must never become a
        // Command.
        if (!words.empty()) {
            return Command{line_, std::move(words)};
        }
    }
    // The loop also ends at a normal end of file; only a failed read sets bad().
    if (in_.bad()) {
        throw ScenarioError(line_ + 1, "the scenario cannot be read on from here");
    }
    return std::nullopt;
}

void expectArgs(const Command& c, std::size_t min, std::size_t max, const char* usage) {
    if (c.argc() < min || c.argc() > max) {
        throw ScenarioError(c.line, std::string("usage: ") + usage);
    }
}

std::int64_t parseNumber(const Command& c, std::size_t arg, std::int64_t min, std::int64_t max,
                         const char* what) {
    const std::string& text = c.arg(arg);
    std::int64_t v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars stops at the first character it cannot use, so the pointer test refuses "12ms"; a
    // number too large for 64 bits sets ec.
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || v < min ||
        v > max) {
        throw ScenarioError(c.line, std::string(what) + " must be a decimal number from " +
                                        std::to_string(min) + " to " + std::to_string(max) +
                                        ", not \"" + text + "\"");
    }
    return v;
}

std::uint8_t parseHexByte(const Command& c, std::size_t arg) {
    const std::string& text = c.arg(arg);
    unsigned v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
    // Two digits at most keep the value within a byte: "a" and "0a" both give 10, while "0x" is
    // refused because parsing stops at the x.
    if (text.empty() || text.size() > 2 || ec != std::errc() || ptr != text.data() + text.size()) {
        throw ScenarioError(c.line, "report bytes are hexadecimal, 00 to ff, not \"" + text + "\"");
    }
    return static_cast<std::uint8_t>(v);
}

}  // namespace levrix::replay
