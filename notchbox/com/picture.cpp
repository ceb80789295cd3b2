/*
 * Finds the picture in the DLL's own resources, through g_module, and stretches it onto a device
 * context, reporting failure by its return value.
 */
#include "notchbox/com/picture.h"

#include "notchbox/com/motrix_object.h"

namespace notchbox::com {

bool drawPicture(HDC dc, const RECT& rect) {
    const HRSRC found =
        FindResourceW(g_module, kPictureResource, MAKEINTRESOURCEW(10));  // RT_RCDATA
    const HGLOBAL loaded = found != nullptr ? LoadResource(g_module, found) : nullptr;
    const void* pixels = loaded != nullptr ? LockResource(loaded) : nullptr;
    // Exactly 32 * 32 * 4 = 4096 bytes must be there, since StretchDIBits takes no buffer length
    // and reads what the header below describes.
    if (pixels == nullptr || SizeofResource(g_module, found) != kPictureSize * kPictureSize * 4) {
        return false;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = kPictureSize;
    info.bmiHeader.biHeight = -kPictureSize;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // The mode stays set on the caller's dc afterwards.
    SetStretchBltMode(dc, COLORONCOLOR);
    return StretchDIBits(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, 0,
                         0, kPictureSize, kPictureSize, pixels, &info, DIB_RGB_COLORS,
                         SRCCOPY) != 0;
}

}  // namespace notchbox::com
