// In-place activation: the control asks its site, makes a small child window
// in the container's window that shows its picture, and takes it down again
// on deactivation, Close or the loss of its site. It has no menus, no
// toolbars and no accelerators of its own.

#include "notchbox/com/motrix_object.h"
#include "notchbox/com/picture.h"

namespace notchbox::com {

namespace {

constexpr wchar_t kViewClass[] = L"NotchboxMotrixView";

template <class I>
void drop(I*& p) {
    if (p != nullptr) {
        p->Release();
        p = nullptr;
    }
}

}  // namespace

LRESULT CALLBACK MotrixObject::viewWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(hwnd, &paint);
        RECT rect;
        GetClientRect(hwnd, &rect);
        drawPicture(dc, rect);
        EndPaint(hwnd, &paint);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HRESULT MotrixObject::activateInPlace(IOleClientSite* site, HWND, bool uiActivate) {
    if (site == nullptr) {
        site = site_;
    }
    if (site == nullptr) {
        return E_UNEXPECTED;
    }
    if (inPlaceSite_ == nullptr) {
        IOleInPlaceSite* inPlace = nullptr;
        if (FAILED(site->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&inPlace)))) {
            return S_OK;  // a container that only hosts: nothing to show
        }
        if (inPlace->CanInPlaceActivate() != S_OK) {
            inPlace->Release();
            return E_FAIL;
        }
        const HRESULT hr = inPlace->OnInPlaceActivate();
        if (FAILED(hr)) {
            inPlace->Release();
            return hr;
        }
        inPlaceSite_ = inPlace;
    }
    if (window_ == nullptr) {
        HWND parent = nullptr;
        RECT position{};
        RECT clip{};
        OLEINPLACEFRAMEINFO frameInfo{};
        frameInfo.cb = sizeof frameInfo;
        drop(frame_);
        drop(uiWindow_);
        if (FAILED(inPlaceSite_->GetWindow(&parent)) ||
            FAILED(inPlaceSite_->GetWindowContext(&frame_, &uiWindow_, &position, &clip,
                                                  &frameInfo))) {
            deactivateInPlace();
            return E_FAIL;
        }
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &MotrixObject::viewWindowProc;
        wc.hInstance = g_module;
        wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
        wc.lpszClassName = kViewClass;
        RegisterClassExW(&wc);  // already there after the first control: fine
        const SIZE size = extentPixels();
        window_ = CreateWindowExW(0, kViewClass, L"Motrix", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS,
                                  position.left, position.top, size.cx, size.cy, parent, nullptr,
                                  g_module, nullptr);
        if (window_ == nullptr) {
            deactivateInPlace();
            return HRESULT_FROM_WIN32(GetLastError());
        }
    }
    if (uiActivate && !uiActive_) {
        uiActive_ = true;
        inPlaceSite_->OnUIActivate();
        if (frame_ != nullptr) {
            frame_->SetActiveObject(static_cast<IOleInPlaceActiveObject*>(this), L"Motrix");
            frame_->SetBorderSpace(nullptr);
        }
        if (uiWindow_ != nullptr) {
            uiWindow_->SetActiveObject(static_cast<IOleInPlaceActiveObject*>(this), L"Motrix");
            uiWindow_->SetBorderSpace(nullptr);
        }
    }
    return S_OK;
}

void MotrixObject::deactivateInPlace() {
    UIDeactivate();
    if (window_ != nullptr) {
        DestroyWindow(window_);
        window_ = nullptr;
    }
    drop(frame_);
    drop(uiWindow_);
    if (inPlaceSite_ != nullptr) {
        IOleInPlaceSite* site = inPlaceSite_;
        inPlaceSite_ = nullptr;
        site->OnInPlaceDeactivate();
        site->Release();
    }
}

STDMETHODIMP MotrixObject::GetWindow(HWND* window) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    if (window == nullptr) {
        return E_POINTER;
    }
    *window = window_;
    return window_ != nullptr ? S_OK : E_FAIL;
}

STDMETHODIMP MotrixObject::ContextSensitiveHelp(BOOL) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    return E_NOTIMPL;
}

STDMETHODIMP MotrixObject::InPlaceDeactivate() {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    deactivateInPlace();
    return S_OK;
}

STDMETHODIMP MotrixObject::UIDeactivate() {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    if (!uiActive_) {
        return S_OK;
    }
    uiActive_ = false;
    if (uiWindow_ != nullptr) {
        uiWindow_->SetActiveObject(nullptr, nullptr);
    }
    if (frame_ != nullptr) {
        frame_->SetActiveObject(nullptr, nullptr);
    }
    if (inPlaceSite_ != nullptr) {
        inPlaceSite_->OnUIDeactivate(FALSE);
    }
    return S_OK;
}

STDMETHODIMP MotrixObject::SetObjectRects(LPCRECT position, LPCRECT) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    if (position == nullptr) {
        return E_POINTER;
    }
    // The window moves with the container's rectangle but keeps its size.
    if (window_ != nullptr) {
        const SIZE size = extentPixels();
        SetWindowPos(window_, nullptr, position->left, position->top, size.cx, size.cy,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return S_OK;
}

STDMETHODIMP MotrixObject::ReactivateAndUndo() {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    return INPLACE_E_NOTUNDOABLE;
}

STDMETHODIMP MotrixObject::TranslateAccelerator(LPMSG) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    return S_FALSE;  // no accelerators of its own
}

STDMETHODIMP MotrixObject::OnFrameWindowActivate(BOOL) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    return S_OK;
}

STDMETHODIMP MotrixObject::OnDocWindowActivate(BOOL) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    return S_OK;
}

STDMETHODIMP MotrixObject::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    return S_OK;  // no tool space to negotiate
}

STDMETHODIMP MotrixObject::EnableModeless(BOOL) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    return S_OK;
}

}  // namespace notchbox::com
