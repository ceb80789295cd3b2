#pragma once

// Reading scenario files: one command a line, words separated by blanks,
// texts with blanks in double quotes (\" and \\ inside them), # comments.

#include <cstdint>
#include <istream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace levrix::replay {

// A line that does not parse, or a command that cannot be carried out as
// written; reported as FILE:LINE: reason.
class ScenarioError : public std::runtime_error {
  public:
    // A NUL in reason (copied from the scenario) is kept as \x00: what() ends
    // at the first NUL. levrix-replay escapes the other control characters
    // when it prints the message.
    ScenarioError(int line, const std::string& reason)
        : std::runtime_error(withoutNul(reason)), line_(line) {}
    int line() const { return line_; }

  private:
    static std::string withoutNul(const std::string& text) {
        std::string out;
        for (const char c : text) {
            out += c == '\0' ? std::string("\\x00") : std::string(1, c);
        }
        return out;
    }

    int line_;
};

struct Command {
    int line = 0;
    std::vector<std::string> words;  // words[0] is the command

    const std::string& name() const { return words.front(); }
    std::size_t argc() const { return words.size() - 1; }
    const std::string& arg(std::size_t i) const { return words.at(i + 1); }
};

// Splits one line into words; an empty result for blank and comment lines.
// Throws ScenarioError for an unterminated or misplaced quote.
std::vector<std::string> splitWords(const std::string& line, int lineNumber);

class ScenarioReader {
  public:
    explicit ScenarioReader(std::istream& in) : in_(in) {}
    // The next command, or nothing at the end of the file.
    std::optional<Command> next();

  private:
    std::istream& in_;
    int line_ = 0;
};

// Argument checks shared by the commands; each throws ScenarioError naming
// what it expected.
void expectArgs(const Command& c, std::size_t min, std::size_t max, const char* usage);
std::int64_t parseNumber(const Command& c, std::size_t arg, std::int64_t min, std::int64_t max,
                         const char* what);
std::uint8_t parseHexByte(const Command& c, std::size_t arg);

}  // namespace levrix::replay
