/*
 * Starts FcInit at construction; the join keeps destruction from calling std::terminate.
 */
#include "gui/qt/font_warm_up.h"

#include <fontconfig/fontconfig.h>

namespace levrix::gui {

FontConfigWarmUp::FontConfigWarmUp() : thread_([] { FcInit(); }) {}

FontConfigWarmUp::~FontConfigWarmUp() {
    thread_.join();
}

}  // namespace levrix::gui
