// Defines the GUIDs of the type library once (the generated header declares them).
#include <ocidl.h>
#include <ole2.h>
#include <windows.h>

#include <initguid.h>

#include "notchbox/com/notchbox_h.h"
