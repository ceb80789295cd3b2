/*
 * Supplies the control's binding from the Windows opener, called with null.
 */
#include "control/bindings/windows_binding.h"
#include "notchbox/com/binding.h"

namespace notchbox::com {

std::shared_ptr<QxeHid> makeBinding() {
    return openWindowsControllerBinding(nullptr);
}

}  // namespace notchbox::com
