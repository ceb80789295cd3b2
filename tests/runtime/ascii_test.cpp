#include "runtime/ascii.h"

#include <gtest/gtest.h>

#include <string_view>

namespace levrix {
namespace {

TEST(Ascii, EqualsIgnoringCaseFoldsOnlyAsciiLetters) {
    struct Row {
        std::string_view a, b;
        bool equal;
    };
    for (const Row& r : {
             Row{"Software\\Levrix", "SOFTWARE\\levrix", true},
             Row{"AZ", "az", true},
             Row{"", "", true},
             // The neighbours of A-Z and a-z differ by 32 too.
             Row{"@[", "`{", false},
             // UTF-8 is compared byte by byte: Ü is no ü.
             Row{"Z\xC3\x9C"
                 "ge",
                 "z\xC3\xBC"
                 "ge",
                 false},
             Row{"Lok", "Loks", false},
         }) {
        EXPECT_EQ(equalsIgnoringAsciiCase(r.a, r.b), r.equal) << r.a << " / " << r.b;
        EXPECT_EQ(equalsIgnoringAsciiCase(r.b, r.a), r.equal) << r.b << " / " << r.a;
    }
}

}  // namespace
}  // namespace levrix
