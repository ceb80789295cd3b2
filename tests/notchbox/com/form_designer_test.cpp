// The control in the containers that place it: a form designer of the test's
// own (design-mode site, IQuickActivate, in-place activation, drawing, save)
// followed by the same control loaded in a running form, and Wine's ATL
// container window.

#include <ocidl.h>
#include <olectl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/notchbox/com/client_site.h"
#include "tests/notchbox/com/com_client_fixture.h"

namespace notchbox::com::test {
namespace {

// Takes the control through the life of a form. The first test places it in a design-mode site,
// checks what a designer asks of it, saves it into a property bag, and loads that bag into a
// second control whose site is in user mode, where the device opens and events arrive. The second
// test lets Wine's ATL window do the hosting. Both use the fixture's top-level window as the form,
// and the helpers above the tests compare what Draw paints with the picture stored in the DLL.
// Reference counts on the site and sinks show whether the designer's control let go of them.
constexpr DISPID kReverser = 0x68030007;
constexpr DISPID kOpened = 0x68030000;
constexpr DISPID kThrottleTol = 0x6803000C;

// Adds a real visible window to the COM client fixture, because in-place activation needs a parent
// for the control's window. The system's STATIC class serves, so no window class has to be
// registered.
class FormDesignerTest : public ComClientTest {
  protected:
    void SetUp() override {
        ComClientTest::SetUp();
        form_ = CreateWindowExW(0, L"STATIC", L"Form1", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320,
                                200, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(form_, nullptr);
    }
    // Undoes SetUp in reverse: the window goes first, while what the base fixture set up is still
    // there.
    void TearDown() override {
        DestroyWindow(form_);
        ComClientTest::TearDown();
    }
    HWND form_ = nullptr;
};

// The picture as the DLL holds it: 32 x 32 BGRA rows.
std::vector<std::uint8_t> expectedPicture() {
    // GetModuleHandleW finds the DLL only if it is already loaded, so a control must have been
    // created first. Without it the lookup fails and the result is empty, which sameColours treats
    // as a mismatch.
    HMODULE dll = GetModuleHandleW(L"Notchbox-test.dll");
    HRSRC found = FindResourceW(dll, L"MOTRIX_PICTURE", MAKEINTRESOURCEW(10));
    if (found == nullptr) {
        return {};
    }
    const auto* bytes = static_cast<const std::uint8_t*>(LockResource(LoadResource(dll, found)));
    // The bytes are copied because the locked resource belongs to the module and lasts only as
    // long as it stays loaded.
    return std::vector<std::uint8_t>(bytes, bytes + SizeofResource(dll, found));
}

// What Draw paints into a 32 x 32 bitmap that starts black.
std::vector<std::uint8_t> drawn(IViewObject2* view, HRESULT* hr) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 32;
    // A negative height makes the rows run from top to bottom, the order in which the picture's
    // rows are compared. A positive one would give the image upside down.
    info.bmiHeader.biHeight = -32;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    std::memset(bits, 0, 32 * 32 * 4);
    const RECTL bounds{0, 0, 32, 32};
    *hr = view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr,
                     0);
    // GDI may batch its calls, so they are flushed before the bitmap's memory is read directly.
    GdiFlush();
    // Copies 32 * 32 * 4 = 4096 bytes before DeleteObject frees the memory behind bits.
    std::vector<std::uint8_t> pixels(static_cast<std::uint8_t*>(bits),
                                     static_cast<std::uint8_t*>(bits) + 32 * 32 * 4);
    // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return pixels;
}

// Compares pixel by pixel in steps of four bytes. Two empty pictures count as different, so a
// missing resource cannot pass as a match.
bool sameColours(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); i += 4) {
        if (std::memcmp(&a[i], &b[i], 3) != 0) {  // blue, green, red; not the unused byte
            return false;
        }
    }
    return true;
}

TEST_F(FormDesignerTest, PlacedDrawnSavedAndRunFromTheSavedForm) {
    const int device = controller();
    // Declared outside the designer's block because it carries the saved state from the first
    // control to the second.
    PropertyBag form;
    {
        // ---- the designer ----
        ClientSite site(false, form_);
        // The site and sinks live in this block, so the control has to drop its references before
        // the block ends; the counts at the end check that.
        EventSink events;
        PropertyNotifySink notify;
        IDispatch* c = create();
        ASSERT_NE(c, nullptr);
        auto* quick = as<IQuickActivate>(c, IID_IQuickActivate);
        QACONTAINER qa{};
        qa.cbSize = sizeof qa;
        qa.pClientSite = &site;
        qa.pUnkEventSink = &events;
        qa.pPropertyNotifySink = &notify;
        qa.dwAmbientFlags = 0;  // design mode
        QACONTROL qc{};
        qc.cbSize = sizeof qc;
        ASSERT_HRESULT_SUCCEEDED(quick->QuickActivate(&qa, &qc));
        EXPECT_NE(qc.dwMiscStatus & OLEMISC_INVISIBLEATRUNTIME, 0u);
        // Zero is not a valid connection cookie, so nonzero values show that QuickActivate
        // connected both sinks itself.
        EXPECT_NE(qc.dwEventCookie, 0u);
        EXPECT_NE(qc.dwPropNotifyCookie, 0u);
        SIZEL content{};
        ASSERT_HRESULT_SUCCEEDED(quick->GetContentExtent(&content));
        // 32 pixels at 96 dpi are 32 * 2540 / 96 = 846.67 HIMETRIC, rounded to 847.
        EXPECT_EQ(content.cx, 847);
        EXPECT_EQ(content.cy, 847);

        auto* persist = as<IPersistPropertyBag>(c, IID_IPersistPropertyBag);
        ASSERT_HRESULT_SUCCEEDED(persist->InitNew());
        EXPECT_EQ(get(c, kOpened), 0);  // a designer never opens the device

        // The put errors follow the container's current mode.
        Error e{};
        auto* control = as<IOleControl>(c, IID_IOleControl);
        CONTROLINFO info{};
        info.cb = sizeof info;
        ASSERT_HRESULT_SUCCEEDED(control->GetControlInfo(&info));
        EXPECT_EQ(info.cAccel, 0);
        EXPECT_EQ(info.hAccel, nullptr);
        // The put fails in both modes, but the scode tells them apart: 0x800A017F in design mode,
        // 0x800A017E once the container reports user mode.
        EXPECT_EQ(put(c, kReverser, i2(1), &e), DISP_E_EXCEPTION);
        EXPECT_EQ(e.scode, static_cast<SCODE>(0x800A017F));
        // The site's answer changes before the notification, so a control that asks for the
        // ambient property during the call gets the new value.
        site.userMode = true;
        ASSERT_HRESULT_SUCCEEDED(control->OnAmbientPropertyChange(DISPID_AMBIENT_USERMODE));
        EXPECT_EQ(put(c, kReverser, i2(1), &e), DISP_E_EXCEPTION);
        EXPECT_EQ(e.scode, static_cast<SCODE>(0x800A017E));
        EXPECT_EQ(get(c, kOpened), 0);  // the open happens at initialisation only
        site.userMode = false;
        // DISPID_UNKNOWN names no single property: it means that several may have changed. The
        // control has to take up the user mode here as well.
        ASSERT_HRESULT_SUCCEEDED(control->OnAmbientPropertyChange(DISPID_UNKNOWN));
        EXPECT_EQ(put(c, kReverser, i2(1), &e), DISP_E_EXCEPTION);
        EXPECT_EQ(e.scode, static_cast<SCODE>(0x800A017F));

        // Enumerations: the two connection points, the designer's sinks, the verbs.
        auto* points = as<IConnectionPointContainer>(c, IID_IConnectionPointContainer);
        IEnumConnectionPoints* cps = nullptr;
        ASSERT_HRESULT_SUCCEEDED(points->EnumConnectionPoints(&cps));
        std::vector<IID> iids;
        IConnectionPoint* cp = nullptr;
        while (cps->Next(1, &cp, nullptr) == S_OK) {
            IID iid{};
            cp->GetConnectionInterface(&iid);
            iids.push_back(iid);
            if (IsEqualIID(iid, DIID___Motrix)) {
                IEnumConnections* connections = nullptr;
                ASSERT_HRESULT_SUCCEEDED(cp->EnumConnections(&connections));
                CONNECTDATA data[2]{};
                ULONG n = 0;
                // Asking for two and getting S_FALSE with one proves that exactly one event sink
                // is connected, the one passed to QuickActivate.
                EXPECT_EQ(connections->Next(2, data, &n), S_FALSE);
                ASSERT_EQ(n, 1u);
                EXPECT_EQ(data[0].dwCookie, qc.dwEventCookie);
                // The enumerator hands out its own reference to the sink. Kept, it would make the
                // events.refs check at the end of the block fail.
                data[0].pUnk->Release();
                connections->Release();
            }
            cp->Release();
        }
        cps->Release();
        ASSERT_EQ(iids.size(), 2u);
        // The order is part of the check: the event interface comes first, property notifications
        // second.
        EXPECT_TRUE(IsEqualIID(iids[0], DIID___Motrix));
        EXPECT_TRUE(IsEqualIID(iids[1], IID_IPropertyNotifySink));

        auto* ole = as<IOleObject>(c, IID_IOleObject);
        IEnumOLEVERB* verbs = nullptr;
        ASSERT_HRESULT_SUCCEEDED(ole->EnumVerbs(&verbs));
        std::vector<LONG> verbIds;
        OLEVERB verb{};
        while (verbs->Next(1, &verb, nullptr) == S_OK) {
            verbIds.push_back(verb.lVerb);
        }
        verbs->Release();
        EXPECT_EQ(verbIds,
                  (std::vector<LONG>{OLEIVERB_PRIMARY, OLEIVERB_SHOW, OLEIVERB_INPLACEACTIVATE,
                                     OLEIVERB_UIACTIVATE, OLEIVERB_HIDE}));

        // ---- placed on the form ----
        ASSERT_HRESULT_SUCCEEDED(
            ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, form_, &site.position));
        EXPECT_EQ(site.activated, 1);
        auto* inPlace = as<IOleInPlaceObject>(c, IID_IOleInPlaceObject);
        HWND view = nullptr;
        ASSERT_HRESULT_SUCCEEDED(inPlace->GetWindow(&view));
        EXPECT_EQ(GetParent(view), form_);
        RECT r{};
        GetWindowRect(view, &r);
        // GetWindowRect answers in screen coordinates. Mapping both corners to the form makes them
        // comparable with the positions the site gives.
        MapWindowPoints(nullptr, form_, reinterpret_cast<POINT*>(&r), 2);
        EXPECT_EQ(r.left, 20);
        EXPECT_EQ(r.top, 30);
        EXPECT_EQ(r.right - r.left, 32);  // 847 HIMETRIC at 96 dpi
        EXPECT_EQ(r.bottom - r.top, 32);
        // The designer drags a bigger frame: the control moves, its size stays.
        const RECT bigger{50, 60, 250, 160};
        ASSERT_HRESULT_SUCCEEDED(inPlace->SetObjectRects(&bigger, &bigger));
        GetWindowRect(view, &r);
        MapWindowPoints(nullptr, form_, reinterpret_cast<POINT*>(&r), 2);
        EXPECT_EQ(r.left, 50);
        EXPECT_EQ(r.top, 60);
        EXPECT_EQ(r.right - r.left, 32);
        EXPECT_EQ(r.bottom - r.top, 32);

        // The designer draws the control through IViewObject2.
        auto* viewObject = as<IViewObject2>(c, IID_IViewObject2);
        HRESULT drawResult = E_FAIL;
        const auto pixels = drawn(viewObject, &drawResult);
        EXPECT_HRESULT_SUCCEEDED(drawResult);
        // The bounds are 32 x 32 like the picture, so nothing is scaled and the colours must match
        // exactly.
        EXPECT_TRUE(sameColours(pixels, expectedPicture()));
        SIZEL extent{};
        ASSERT_HRESULT_SUCCEEDED(viewObject->GetExtent(DVASPECT_CONTENT, -1, nullptr, &extent));
        EXPECT_EQ(extent.cx, 847);
        viewObject->Release();

        ASSERT_HRESULT_SUCCEEDED(inPlace->InPlaceDeactivate());
        EXPECT_EQ(site.deactivated, 1);
        EXPECT_FALSE(IsWindow(view));
        // Activated again, then let go by Close: deactivated once more.
        ASSERT_HRESULT_SUCCEEDED(
            ole->DoVerb(OLEIVERB_SHOW, nullptr, &site, 0, form_, &site.position));
        // The count covers both activations so far, so OLEIVERB_INPLACEACTIVATE and OLEIVERB_SHOW
        // together made the control UI active just once.
        EXPECT_EQ(site.uiActivated, 1);
        ASSERT_HRESULT_SUCCEEDED(ole->Close(OLECLOSE_NOSAVE));
        EXPECT_EQ(site.deactivated, 2);

        // ---- saved with the form ----
        ASSERT_HRESULT_SUCCEEDED(put(c, kThrottleTol, i2(7)));
        // The last argument, FALSE, asks for changed properties only. ThrottleTol was just set to
        // 7, away from its default of 3, so it is the one name in the bag.
        ASSERT_HRESULT_SUCCEEDED(persist->Save(&form, TRUE, FALSE));
        EXPECT_EQ(form.names(), std::vector<std::wstring>{L"ThrottleTol"});
        ASSERT_HRESULT_SUCCEEDED(ole->SetClientSite(nullptr));

        inPlace->Release();
        ole->Release();
        points->Release();
        control->Release();
        persist->Release();
        quick->Release();
        c->Release();
        // No Unadvise was called for the two sinks that QuickActivate connected, so the control's
        // final release has to let go of them.
        EXPECT_EQ(site.refs, 0u);
        EXPECT_EQ(events.refs, 0u);
        EXPECT_EQ(notify.refs, 0u);
    }

    // ---- the form runs ----
    ClientSite site(true, form_);
    EventSink events;
    IDispatch* c = create();
    auto* ole = as<IOleObject>(c, IID_IOleObject);
    // The site comes before Load because Load is where the control decides, from the container's
    // user mode, whether to open the device.
    ASSERT_HRESULT_SUCCEEDED(ole->SetClientSite(&site));
    auto* points = as<IConnectionPointContainer>(c, IID_IConnectionPointContainer);
    IConnectionPoint* cp = nullptr;
    ASSERT_HRESULT_SUCCEEDED(points->FindConnectionPoint(DIID___Motrix, &cp));
    DWORD cookie = 0;
    ASSERT_HRESULT_SUCCEEDED(cp->Advise(&events, &cookie));
    auto* persist = as<IPersistPropertyBag>(c, IID_IPersistPropertyBag);
    ASSERT_HRESULT_SUCCEEDED(persist->Load(&form, nullptr));
    // A VARIANT_BOOL that is true reads as -1.
    EXPECT_EQ(get(c, kOpened), -1);
    EXPECT_EQ(get(c, kThrottleTol), 7);

    // Frozen events are dropped; thawed, the next report's arrive.
    auto* control = as<IOleControl>(c, IID_IOleControl);
    ASSERT_HRESULT_SUCCEEDED(control->FreezeEvents(TRUE));
    // The third byte of the report carries the throttle: 40 here is what property 0x68030006 reads
    // below.
    const std::array<std::uint8_t, 14> frozen = {0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(hooks().queueReport(device, frozen.data(), frozen.size()), 0);
    // Freezing holds back events, not state, so the property itself shows when the report has been
    // handled.
    pumpUntil([&] { return get(c, 0x68030006) == 40; });
    EXPECT_EQ(get(c, 0x68030006), 40);
    events.events.clear();
    ASSERT_HRESULT_SUCCEEDED(control->FreezeEvents(FALSE));
    const std::array<std::uint8_t, 14> thawed = {0, 0, 90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(hooks().queueReport(device, thawed.data(), thawed.size()), 0);
    ASSERT_TRUE(pumpUntil([&] { return !events.events.empty(); }));
    // After the clear, the first event must carry 90. A frozen 40 delivered late, after the thaw,
    // would come first and fail here.
    EXPECT_EQ(events.events.front(), (EventSink::Event{3, {90}}));

    cp->Unadvise(cookie);
    ole->SetClientSite(nullptr);
    control->Release();
    persist->Release();
    cp->Release();
    points->Release();
    ole->Release();
    c->Release();
}

// Wine's own ATL container creates the control by its ProgID, activates it
// and reads its properties through it.
TEST_F(FormDesignerTest, WinesAtlContainerHostsTheControl) {
    HMODULE atl = LoadLibraryW(L"atl.dll");
    ASSERT_NE(atl, nullptr);
    using Init = BOOL(WINAPI*)();
    using GetControl = HRESULT(WINAPI*)(HWND, IUnknown**);
    // The step through void* avoids compiler warnings about casting between unrelated function
    // pointer types.
    auto init =
        reinterpret_cast<Init>(reinterpret_cast<void*>(GetProcAddress(atl, "AtlAxWinInit")));
    auto getControl = reinterpret_cast<GetControl>(
        reinterpret_cast<void*>(GetProcAddress(atl, "AtlAxGetControl")));
    ASSERT_NE(init, nullptr);
    ASSERT_NE(getControl, nullptr);
    // Registers the AtlAxWin window class, without which the CreateWindowExW below fails.
    ASSERT_TRUE(init());
    // The window's title is the ProgID: the ATL class reads it and creates the control while the
    // window is being created.
    HWND host = CreateWindowExW(0, L"AtlAxWin", L"Notchbox.Motrix", WS_CHILD | WS_VISIBLE, 10, 10,
                                100, 100, form_, nullptr, nullptr, nullptr);
    ASSERT_NE(host, nullptr);
    IUnknown* unknown = nullptr;
    ASSERT_HRESULT_SUCCEEDED(getControl(host, &unknown));
    auto* d = as<IDispatch>(unknown, IID_IDispatch);
    // Nothing was loaded or put, so this is the default value, the same 3 that the other tests
    // expect.
    EXPECT_EQ(get(d, kThrottleTol), 3);
    EXPECT_EQ(get(d, 0x68030008), -1);  // AudioOn
    // In place: the control's window is a child of the host's.
    auto* inPlace = as<IOleInPlaceObject>(unknown, IID_IOleInPlaceObject);
    HWND view = nullptr;
    EXPECT_HRESULT_SUCCEEDED(inPlace->GetWindow(&view));
    EXPECT_EQ(GetParent(view), host);
    // The test's own references go before the host window, whose destruction ends the container's
    // hold on the control.
    inPlace->Release();
    d->Release();
    unknown->Release();
    DestroyWindow(host);
}

}  // namespace
}  // namespace notchbox::com::test
