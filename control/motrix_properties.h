#pragma once

// The control's property list (motrix_properties.def) as data: name,
// dispatch id, type, access, place in the saved form data, default, and the
// get and put of Motrix behind it, with booleans as COM booleans.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "control/motrix.h"

namespace notchbox {

enum class PropertyType { Int16, Bool };

struct MotrixProperty {
    std::string_view name;
    std::int32_t dispatchId;
    PropertyType type;
    bool readOnly;
    int saveSlot;  // 1 first among the saved values; 0: not saved
    std::int16_t defaultValue;
    std::int16_t (*get)(const Motrix&);
    void (*put)(Motrix&, std::int16_t);
};

namespace detail {
constexpr std::int16_t asProperty(std::int16_t v) {
    return v;
}
constexpr std::int16_t asProperty(bool v) {
    return v ? kComTrue : kComFalse;
}
// A put of Opened takes a bool.
template <typename T>
struct PutArgument {
    static T from(std::int16_t v) { return static_cast<T>(v); }
};
template <>
struct PutArgument<bool> {
    static bool from(std::int16_t v) { return v != 0; }
};
template <typename>
struct ArgumentOf;
template <typename C, typename A>
struct ArgumentOf<void (C::*)(A)> {
    using type = A;
};
}  // namespace detail

// Type-library order.
inline constexpr std::array kMotrixProperties = {
#define NOTCHBOX_PROPERTY(Name, DispatchId, Type, ReadOnly, SaveSlot, Default)            \
    MotrixProperty{#Name,                                                                 \
                   DispatchId,                                                            \
                   PropertyType::Type,                                                    \
                   (ReadOnly) != 0,                                                       \
                   SaveSlot,                                                              \
                   Default,                                                               \
                   [](const Motrix& m) { return detail::asProperty(m.Name()); },          \
                   [](Motrix& m, std::int16_t v) {                                        \
                       using A = detail::ArgumentOf<decltype(&Motrix::put_##Name)>::type; \
                       m.put_##Name(detail::PutArgument<A>::from(v));                     \
                   }},
#include "control/motrix_properties.def"
};

// The saved properties in the order they are written.
inline constexpr std::size_t kSavedPropertyCount = [] {
    std::size_t n = 0;
    for (const auto& p : kMotrixProperties) {
        n += p.saveSlot != 0 ? 1 : 0;
    }
    return n;
}();
inline constexpr std::array<const MotrixProperty*, kSavedPropertyCount> kSavedProperties = [] {
    std::array<const MotrixProperty*, kSavedPropertyCount> out{};
    for (const auto& p : kMotrixProperties) {
        if (p.saveSlot != 0) {
            const auto slot = static_cast<std::size_t>(p.saveSlot - 1);
            if (slot >= out.size() || out[slot] != nullptr) {
                throw "save slots must be 1 to the number of saved properties, each once";
            }
            out[slot] = &p;
        }
    }
    return out;
}();

// The row named name (exact spelling), or nullptr.
constexpr const MotrixProperty* findMotrixProperty(std::string_view name) {
    for (const auto& p : kMotrixProperties) {
        if (p.name == name) {
            return &p;
        }
    }
    return nullptr;
}

}  // namespace notchbox
