// In-place activation: the control asks its site, makes a small child window
// in the container's window that shows its picture, and takes it down again
// on deactivation, Close or the loss of its site. It has no menus, no
// toolbars and no accelerators of its own. The container may call back into
// the control from any of its callbacks, and undo what is under way.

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
    if (msg == WM_NCCREATE) {
        ++g_windows;
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    } else if (msg == WM_NCDESTROY) {
        --g_windows;
        // Destroyed from outside too (by the container, or with its parent):
        // the control forgets it and makes a new one at its next activation.
        auto* object = reinterpret_cast<MotrixObject*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (object != nullptr && object->window_ == hwnd) {
            object->window_ = nullptr;
        }
    } else if (msg == WM_PAINT) {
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

void MotrixObject::unregisterViewClass(HINSTANCE module) {
    UnregisterClassW(kViewClass, module);
}

HRESULT MotrixObject::activateInPlace(IOleClientSite* site, bool uiActivate) {
    if (site == nullptr) {
        site = site_;
    }
    if (site == nullptr) {
        return E_UNEXPECTED;
    }
    // The container may deactivate the control, close it or take its site
    // away from inside any call below: each is checked against this.
    const unsigned long epoch = deactivations_;
    if (inPlaceSite_ == nullptr) {
        IOleInPlaceSite* inPlace = nullptr;
        if (FAILED(site->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&inPlace)))) {
            return S_OK;  // a container that only hosts: nothing to show
        }
        if (inPlace->CanInPlaceActivate() != S_OK || undoneSince(epoch)) {
            inPlace->Release();
            return undoneSince(epoch) ? E_UNEXPECTED : E_FAIL;
        }
        const HRESULT hr = inPlace->OnInPlaceActivate();
        if (FAILED(hr)) {
            inPlace->Release();
            return hr;
        }
        if (undoneSince(epoch) || inPlaceSite_ != nullptr) {
            // Deactivated meanwhile (or activated by a nested call): the
            // site hears the end of this activation.
            inPlace->OnInPlaceDeactivate();
            inPlace->Release();
            return E_UNEXPECTED;
        }
        inPlaceSite_ = inPlace;
    }
    if (window_ == nullptr) {
        IOleInPlaceSite* inPlace = inPlaceSite_;
        inPlace->AddRef();
        HWND parent = nullptr;
        RECT position{};
        RECT clip{};
        OLEINPLACEFRAMEINFO frameInfo{};
        frameInfo.cb = sizeof frameInfo;
        IOleInPlaceFrame* frame = nullptr;
        IOleInPlaceUIWindow* uiWindow = nullptr;
        HRESULT hr = inPlace->GetWindow(&parent);
        if (SUCCEEDED(hr) && !undoneSince(epoch)) {
            hr = inPlace->GetWindowContext(&frame, &uiWindow, &position, &clip, &frameInfo);
        }
        inPlace->Release();
        if (undoneSince(epoch) || window_ != nullptr) {
            drop(frame);
            drop(uiWindow);
            return E_UNEXPECTED;
        }
        if (FAILED(hr)) {
            drop(frame);
            drop(uiWindow);
            deactivateInPlace();
            return E_FAIL;
        }
        drop(frame_);
        drop(uiWindow_);
        frame_ = frame;
        uiWindow_ = uiWindow;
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
                                  g_module, this);
        if (window_ == nullptr) {
            const DWORD error = GetLastError();
            deactivateInPlace();
            return HRESULT_FROM_WIN32(error);
        }
    } else {
        ShowWindow(window_, SW_SHOWNA);  // hidden by OLEIVERB_HIDE
    }
    if (uiActivate && !uiActive_) {
        uiActive_ = true;
        IOleInPlaceSite* inPlace = inPlaceSite_;
        inPlace->AddRef();
        inPlace->OnUIActivate();
        inPlace->Release();
        if (undoneSince(epoch)) {
            return E_UNEXPECTED;
        }
        // The frame, then the document window, each held for its calls.
        const auto makeActive = [&](IOleInPlaceUIWindow* window) {
            if (window == nullptr) {
                return true;
            }
            window->AddRef();
            window->SetActiveObject(static_cast<IOleInPlaceActiveObject*>(this), L"Motrix");
            if (!undoneSince(epoch)) {
                window->SetBorderSpace(nullptr);
            }
            window->Release();
            return !undoneSince(epoch);
        };
        if (!makeActive(frame_) || !makeActive(uiWindow_)) {
            return E_UNEXPECTED;
        }
    }
    return S_OK;
}

void MotrixObject::deactivateInPlace() {
    ++deactivations_;
    UIDeactivate();
    if (window_ != nullptr) {
        HWND window = window_;
        window_ = nullptr;
        DestroyWindow(window);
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
    const Hold hold(*this);
    deactivateInPlace();
    return S_OK;
}

STDMETHODIMP MotrixObject::UIDeactivate() {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    if (!uiActive_) {
        return S_OK;
    }
    const Hold hold(*this);
    ++deactivations_;
    uiActive_ = false;
    // Each held for its call: the container may deactivate the control
    // from inside and so drop them.
    const auto tell = [](auto* p, auto call) {
        if (p != nullptr) {
            p->AddRef();
            call(p);
            p->Release();
        }
    };
    tell(uiWindow_, [](IOleInPlaceUIWindow* w) { w->SetActiveObject(nullptr, nullptr); });
    tell(frame_, [](IOleInPlaceFrame* f) { f->SetActiveObject(nullptr, nullptr); });
    tell(inPlaceSite_, [](IOleInPlaceSite* s) { s->OnUIDeactivate(FALSE); });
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
