/*
 * Calls one maker for an explicit choice, or up to three in turn for Auto.
 */
#include "gui/qt/key_output_choice.h"

#include "platform/key_sink_error.h"

namespace levrix::gui {

KeyOutput chooseKeyOutput(KeysChoice choice, const KeySinkMakers& makers) {
    switch (choice) {
        case KeysChoice::Uinput:
            return {makers.uinput(), "uinput", {}, {}};
        case KeysChoice::Xtest:
            return {makers.xtest(), "xtest", {}, {}};
        case KeysChoice::Print:
            return {makers.print(), "print", {}, {}};
        case KeysChoice::Auto:
            break;
    }
    std::string uinputError;
    try {
        return {makers.uinput(), "uinput", {}, {}};
    } catch (const KeySinkError& e) {
        // Copied out because e ends with this handler and both later returns report it.
        uinputError = e.what();
    }
    try {
        return {makers.xtest(), "xtest", {}, uinputError};
    } catch (const KeySinkError& e) {
        // Print is the last resort, so whatever its maker throws reaches the caller.
        return {makers.print(), "print", uinputError + "; " + e.what(), uinputError};
    }
}

}  // namespace levrix::gui
