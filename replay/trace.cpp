/*
 * Quotes a text so its end stays recognisable: a\b is printed as "a\\b".
 */
#include "replay/trace.h"

namespace levrix::replay {

std::string traceText(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace levrix::replay
