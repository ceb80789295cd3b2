/*
 * Maps a button index to its fixed English name by direct lookup in a constant table and returns
 * the text as a string of the caller's own.
 */
#include "control/buttons.h"

#include <array>
#include <string_view>

namespace notchbox {

namespace {
// The position in the table is the button index, so the order must follow MXButtons: index 29
// gives "Zoom In". Entry 0 answers for out-of-range indexes.
constexpr std::array<std::string_view, kButtonCount + 1> kNames = {
    "Unknown Button",
    "Button 01",
    "Button 02",
    "Button 03",
    "Button 04",
    "Button 05",
    "Button 06",
    "Button 07",
    "Button 08",
    "Button 09",
    "Button 10",
    "Button 11",
    "Button 12",
    "Button 13",
    "Button 14",
    "Button 15",
    "Button 16",
    "Button 17",
    "Button 18",
    "Button 19",
    "Button 20",
    "Button 21",
    "Button 22",
    "Button 23",
    "Button 24",
    "Button 25",
    "Button 26",
    "Button 27",
    "Button 28",
    "Zoom In",
    "Zoom Out",
    "Pan Up",
    "Pan Right",
    "Pan Down",
    "Pan Left",
    "Range Up",
    "Range Down",
    "Emergency Stop Up",
    "Emergency Stop Down",
    "Alert",
    "Sand",
    "Pantograph",
    "Bell",
    "Horn Up",
    "Horn Down",
};
}  // namespace

std::string GetButtonName(std::int32_t iButton) {
    if (iButton < 1 || iButton > kButtonCount) {
        return std::string(kNames[0]);
    }
    return std::string(kNames[static_cast<std::size_t>(iButton)]);
}

}  // namespace notchbox
