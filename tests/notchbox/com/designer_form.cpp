// A form in a designer with the control on it, for the documentation's
// screenshot: Motrix1 activated in place (its own window) and, beside it, the
// same control drawn by the form through IViewObject2 at twice the size.
//   designer_form SECONDS    shows the form that long, then ends

#include <ocidl.h>
#include <olectl.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "notchbox/com/notchbox_h.h"
#include "tests/notchbox/com/client_site.h"

using notchbox::com::test::ClientSite;

namespace {

// Shows a fake designer form for a set number of seconds with the same control on it twice. wmain
// takes the control through the steps of a container: QuickActivate with the site, InitNew, then
// in-place activation, which gives the control its own window. It then stores the control's
// IViewObject2 in g_view, which formProc uses at WM_PAINT to draw the second, enlarged copy. The
// pointer is null until the control is ready and again once it is released, so the form can be
// painted at either end without the copy.
IViewObject2* g_view = nullptr;

LRESULT CALLBACK formProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(hwnd, &paint);
        RECT client;
        GetClientRect(hwnd, &client);
        FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
        SetBkMode(dc, TRANSPARENT);
        // The last arguments, 18 here and 13 below, are the lengths of the texts in characters and
        // must change with them.
        TextOutW(dc, 20, 70, L"Motrix1 (in place)", 18);
        TextOutW(dc, 160, 110, L"Draw, 64 x 64", 13);
        if (g_view != nullptr) {
            // 234 - 170 and 94 - 30 are both 64, twice the 32 pixels of the window placed by
            // site.position.
            const RECTL bounds{170, 30, 234, 94};
            g_view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr,
                         nullptr, 0);
        }
        EndPaint(hwnd, &paint);
        return 0;
    }
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int seconds = argc > 1 ? _wtoi(argv[1]) : 5;
    CoInitialize(nullptr);
    // WS_CLIPCHILDREN on the form keeps the FillRect in formProc from painting over the control's
    // own window.
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = formProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"DesignerForm";
    RegisterClassExW(&wc);
    HWND form = CreateWindowExW(0, L"DesignerForm", L"Form1",
                                WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 300, 150,
                                nullptr, nullptr, wc.hInstance, nullptr);
    CLSID clsid{};
    IUnknown* control = nullptr;
    if (FAILED(CLSIDFromProgID(L"Notchbox.Motrix", &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                reinterpret_cast<void**>(&control)))) {
        std::fprintf(stderr, "Notchbox.Motrix cannot be created\n");
        return 1;
    }
    ClientSite site(false, form);
    // 72 - 40 and 62 - 30 give a 32 x 32 place on the form, in client pixels.
    site.position = RECT{40, 30, 72, 62};
    IQuickActivate* quick = nullptr;
    control->QueryInterface(IID_IQuickActivate, reinterpret_cast<void**>(&quick));
    QACONTAINER qa{};
    qa.cbSize = sizeof qa;
    qa.pClientSite = &site;
    QACONTROL qc{};
    qc.cbSize = sizeof qc;
    quick->QuickActivate(&qa, &qc);
    IPersistPropertyBag* persist = nullptr;
    control->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&persist));
    persist->InitNew();
    IOleObject* ole = nullptr;
    control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole));
    ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, form, &site.position);
    control->QueryInterface(IID_IViewObject2, reinterpret_cast<void**>(&g_view));
    // Any paint before g_view was set left out the enlarged copy, so the whole form is painted
    // again.
    InvalidateRect(form, nullptr, TRUE);

    SetTimer(form, 1, static_cast<UINT>(seconds) * 1000, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // The timer has no callback, so its message arrives here and ends the loop. Closing the
        // form ends it too, through WM_QUIT.
        if (msg.message == WM_TIMER && msg.hwnd == form) {
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    g_view->Release();
    // Cleared so that a paint sent during the teardown below does not draw through a released
    // pointer.
    g_view = nullptr;
    ole->Close(OLECLOSE_NOSAVE);
    ole->SetClientSite(nullptr);
    ole->Release();
    persist->Release();
    quick->Release();
    control->Release();
    DestroyWindow(form);
    CoUninitialize();
    return 0;
}
