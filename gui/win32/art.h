#pragma once

// The window's pictures, made at build time from the SVG art the Qt window
// draws (gui/qt/art): each at 1x and 2x of its size in the layout, as
// straight BGRA pixels in an RCDATA resource.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <span>
#include <string_view>

namespace levrix::gui {

struct ArtResource {
    std::string_view name;  // the art's name in the layout ("electric", "save", ...)
    int scale;              // 1 or 2
    int width;              // at 1x, in pixels
    int height;
    const wchar_t* resource;  // the RCDATA resource's name
};

std::span<const ArtResource> artResources();

// The picture as a 32-bit top-down DIB section with premultiplied alpha (as
// AlphaBlend and image lists take it); null when the resource is missing or
// not of the size it should be.
HBITMAP loadArt(const ArtResource& art);

}  // namespace levrix::gui
