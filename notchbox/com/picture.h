#pragma once

// The control's own picture: the project's controller artwork, rendered at
// build time to 32 x 32 pixels (BGRA, top row first, on white) and kept in
// the DLL as the resource MOTRIX_PICTURE.

#include <windows.h>

namespace notchbox::com {

inline constexpr int kPictureSize = 32;
inline constexpr wchar_t kPictureResource[] = L"MOTRIX_PICTURE";

// Paints the picture stretched into rect of dc. FALSE when the resource or
// the device context fails.
bool drawPicture(HDC dc, const RECT& rect);

}  // namespace notchbox::com
