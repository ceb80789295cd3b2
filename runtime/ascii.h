#pragma once

// Case in ASCII only, for names that are ASCII by their format (registry key
// and value names looked up by the program, Windows drive letters, folder
// names in a Wine prefix). Bytes above 127 are never folded, so a UTF-8
// sequence matches only itself, whatever the locale.

#include <cstddef>
#include <string_view>

namespace levrix {

constexpr char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

// text without the blanks and tabs at either end.
constexpr std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace levrix
