#pragma once

#include <cstdint>
#include <string>

namespace notchbox {

// The controller's buttons. The value is the button's index: its bit in the
// input report (bit (i - 1) % 8 of byte 8 + (i - 1) / 8) and the key of the
// application's button tables.
enum MXButtons : std::int32_t {
    mxUnknown = 0,
    mxBtn01,
    mxBtn02,
    mxBtn03,
    mxBtn04,
    mxBtn05,
    mxBtn06,
    mxBtn07,
    mxBtn08,
    mxBtn09,
    mxBtn10,
    mxBtn11,
    mxBtn12,
    mxBtn13,
    mxBtn14,
    mxBtn15,
    mxBtn16,
    mxBtn17,
    mxBtn18,
    mxBtn19,
    mxBtn20,
    mxBtn21,
    mxBtn22,
    mxBtn23,
    mxBtn24,
    mxBtn25,
    mxBtn26,
    mxBtn27,
    mxBtn28,
    mxBtnZoomIn,      // 29
    mxBtnZoomOut,     // 30
    mxBtnPanUp,       // 31
    mxBtnPanRight,    // 32
    mxBtnPanDown,     // 33
    mxBtnPanLeft,     // 34
    mxBtnRangeUp,     // 35
    mxBtnRangeDn,     // 36
    mxBtnEStopUp,     // 37
    mxBtnEStopDn,     // 38
    mxBtnAlert,       // 39
    mxBtnSand,        // 40
    mxBtnPantograph,  // 41
    mxBtnBell,        // 42
    mxBtnHornUp,      // 43
    mxBtnHornDn,      // 44
};

inline constexpr int kButtonCount = 44;

// Fixed English name of a button; "Unknown Button" for anything outside 1 to 44.
std::string GetButtonName(std::int32_t iButton);

}  // namespace notchbox
