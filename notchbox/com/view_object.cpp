// IViewObject2: how a container (a form designer above all) draws the
// control: its picture, into whatever device context and rectangle it gives.

#include "notchbox/com/motrix_object.h"
#include "notchbox/com/picture.h"

namespace notchbox::com {

STDMETHODIMP MotrixObject::Draw(DWORD aspect, LONG index, void*, DVTARGETDEVICE*, HDC, HDC dc,
                                LPCRECTL bounds, LPCRECTL, BOOL(STDMETHODCALLTYPE*)(ULONG_PTR),
                                ULONG_PTR) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    if (!drawnAspect(aspect)) {
        return DV_E_DVASPECT;
    }
    if (index != -1) {
        return DV_E_LINDEX;  // the control is one piece: all of it or nothing
    }
    if (dc == nullptr) {
        return E_INVALIDARG;
    }
    RECT rect{};
    if (bounds != nullptr) {
        rect = RECT{bounds->left, bounds->top, bounds->right, bounds->bottom};
    } else if (window_ != nullptr) {
        GetClientRect(window_, &rect);  // an in-place control may be asked without bounds
    } else {
        return E_INVALIDARG;
    }
    return drawPicture(dc, rect) ? S_OK : E_FAIL;
}

STDMETHODIMP MotrixObject::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC,
                                       LOGPALETTE** colors) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    if (colors == nullptr) {
        return E_POINTER;
    }
    *colors = nullptr;
    return S_FALSE;  // no palette of its own
}

STDMETHODIMP MotrixObject::Freeze(DWORD, LONG, void*, DWORD* freeze) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    if (freeze != nullptr) {
        *freeze = 0;
    }
    return E_NOTIMPL;  // the picture never changes
}

STDMETHODIMP MotrixObject::Unfreeze(DWORD) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    return E_NOTIMPL;
}

STDMETHODIMP MotrixObject::SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    const Hold hold(*this);
    if (sink != nullptr) {
        sink->AddRef();
    }
    if (viewSink_ != nullptr) {
        viewSink_->Release();
    }
    viewSink_ = sink;
    viewAspects_ = aspects;
    viewAdviseFlags_ = flags;
    // ADVF_PRIMEFIRST: the container wants a first notification at once.
    if (sink != nullptr && (flags & ADVF_PRIMEFIRST) != 0) {
        sink->OnViewChange(DVASPECT_CONTENT, -1);
    }
    return S_OK;
}

STDMETHODIMP MotrixObject::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    if (aspects != nullptr) {
        *aspects = viewAspects_;
    }
    if (flags != nullptr) {
        *flags = viewAdviseFlags_;
    }
    if (sink != nullptr) {
        *sink = viewSink_;
        if (viewSink_ != nullptr) {
            viewSink_->AddRef();
        }
    }
    return S_OK;
}

STDMETHODIMP MotrixObject::GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE*, LPSIZEL size) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    if (drawnAspect(aspect) && index != -1) {
        return DV_E_LINDEX;
    }
    return GetExtent(aspect, size);  // IOleObject's: the fixed square
}

SIZE MotrixObject::extentPixels() {
    HDC screen = GetDC(nullptr);
    const int dpiX = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    const int dpiY = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen != nullptr) {
        ReleaseDC(nullptr, screen);
    }
    // 2540 HIMETRIC to the inch.
    return SIZE{MulDiv(Motrix::kExtentHimetric, dpiX, 2540),
                MulDiv(Motrix::kExtentHimetric, dpiY, 2540)};
}

}  // namespace notchbox::com
