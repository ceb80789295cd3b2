// The type library's source declares the properties of the control's list
// and no others: each with its dispatch id, type and both a get and a put.
// The IDL cannot include the list, so this holds the two together.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "control/motrix_properties.h"

namespace notchbox {
namespace {

struct IdlProperty {
    std::int32_t getId = 0;
    std::int32_t putId = 0;
    std::string getType;
    std::string putType;
};

// The properties of the dispatch interface _Motrix in the IDL text.
std::map<std::string, IdlProperty> idlProperties(const std::string& idl) {
    std::map<std::string, IdlProperty> out;
    const std::regex line(
        R"(\[id\((0x[0-9A-Fa-f]+)\),\s*(propget|propput)[^\]]*\]\s*HRESULT\s+(\w+)\(\[(out, retval|in)\]\s*(\w+)\*?\s*value\))");
    for (std::sregex_iterator it(idl.begin(), idl.end(), line), end; it != end; ++it) {
        const std::smatch& m = *it;
        IdlProperty& p = out[m[3]];
        const bool get = m[2] == "propget";
        (get ? p.getId : p.putId) = static_cast<std::int32_t>(std::stoul(m[1], nullptr, 16));
        (get ? p.getType : p.putType) = m[5];
    }
    return out;
}

TEST(MotrixPropertyList, TheIdlDeclaresEveryPropertyOfTheListAndNoOther) {
    std::ifstream in(NOTCHBOX_IDL);
    ASSERT_TRUE(in) << NOTCHBOX_IDL;
    std::ostringstream text;
    text << in.rdbuf();
    std::map<std::string, IdlProperty> idl = idlProperties(text.str());

    for (const MotrixProperty& p : kMotrixProperties) {
        SCOPED_TRACE(std::string(p.name));
        const auto it = idl.find(std::string(p.name));
        ASSERT_NE(it, idl.end()) << "not in the IDL";
        const std::string type = p.type == PropertyType::Bool ? "VARIANT_BOOL" : "short";
        EXPECT_EQ(it->second.getId, p.dispatchId);
        EXPECT_EQ(it->second.putId, p.dispatchId);
        EXPECT_EQ(it->second.getType, type);
        EXPECT_EQ(it->second.putType, type);
        idl.erase(it);
    }
    for (const auto& [name, p] : idl) {
        ADD_FAILURE() << name << " is in the IDL, not in control/motrix_properties.def";
    }
}

}  // namespace
}  // namespace notchbox
