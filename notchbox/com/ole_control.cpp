// IOleControl and IQuickActivate: what a form designer's container asks of a
// control beside the OLE object: its mnemonics (none), ambient changes,
// event freezing, and everything set up in one call.

#include "notchbox/com/motrix_object.h"

namespace notchbox::com {

STDMETHODIMP MotrixObject::GetControlInfo(CONTROLINFO* info) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    if (info == nullptr) {
        return E_POINTER;
    }
    // No mnemonics: no accelerator table.
    info->cb = sizeof *info;
    info->hAccel = nullptr;
    info->cAccel = 0;
    info->dwFlags = 0;
    return S_OK;
}

STDMETHODIMP MotrixObject::OnMnemonic(MSG*) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    return S_OK;  // never called for a control without mnemonics
}

STDMETHODIMP MotrixObject::OnAmbientPropertyChange(DISPID id) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    // UserMode is read from the site on every use; what QuickActivate said
    // no longer holds once the container reports a change.
    if (id == DISPID_AMBIENT_USERMODE || id == DISPID_UNKNOWN) {
        quickUserMode_.reset();
    }
    return S_OK;
}

STDMETHODIMP MotrixObject::FreezeEvents(BOOL freeze) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    if (freeze) {
        ++freezeCount_;
    } else if (freezeCount_ > 0) {
        --freezeCount_;
    }
    return S_OK;
}

STDMETHODIMP MotrixObject::QuickActivate(QACONTAINER* container, QACONTROL* control) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    if (container == nullptr || control == nullptr) {
        return E_POINTER;
    }
    if (container->cbSize < offsetof(QACONTAINER, hpal) || control->cbSize < sizeof(QACONTROL)) {
        return E_INVALIDARG;
    }
    const Hold hold(*this);
    quickUserMode_ = (container->dwAmbientFlags & QACONTAINER_USERMODE) != 0;
    HRESULT hr = SetClientSite(container->pClientSite);
    if (SUCCEEDED(hr) && container->pAdviseSink != nullptr) {
        hr = SetAdvise(DVASPECT_CONTENT, 0, container->pAdviseSink);
    }
    control->dwEventCookie = 0;
    control->dwPropNotifyCookie = 0;
    if (SUCCEEDED(hr) && container->pUnkEventSink != nullptr) {
        hr = events_.Advise(container->pUnkEventSink, &control->dwEventCookie);
    }
    if (SUCCEEDED(hr) && container->pPropertyNotifySink != nullptr) {
        hr = propertyNotify_.Advise(container->pPropertyNotifySink, &control->dwPropNotifyCookie);
    }
    control->dwMiscStatus = kMiscStatus;
    control->dwViewStatus = VIEWSTATUS_OPAQUE | VIEWSTATUS_SOLIDBKGND;
    control->dwPointerActivationPolicy = 0;
    return hr;
}

STDMETHODIMP MotrixObject::SetContentExtent(LPSIZEL size) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    return size != nullptr ? S_OK : E_POINTER;  // accepted; the square stays
}

STDMETHODIMP MotrixObject::GetContentExtent(LPSIZEL size) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    if (size == nullptr) {
        return E_POINTER;
    }
    size->cx = Motrix::kExtentHimetric;
    size->cy = Motrix::kExtentHimetric;
    return S_OK;
}

}  // namespace notchbox::com
