// Calls a well-behaved container never makes but a real one may: a handler
// that drops the control, calls from the wrong thread, failures nested in
// handlers, persistence in the wrong order, odd values in a property bag.

#include <ocidl.h>
#include <olectl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/notchbox/com/com_client_fixture.h"

namespace notchbox::com::test {
namespace {

using HostileCallsTest = ComClientTest;

// Makes calls in orders and from places that a container should not, and checks that the control
// refuses them or survives them with its state intact. The tests connect sinks through advise, let
// a sink's handler act in the middle of a delivery or a put, then look at return codes, error
// details, property values and the sinks' reference counts. Tests that need a device get one from
// controller(), feed it 14-byte reports through hooks(), and pump messages until the effect shows.
// Tests of persistence create or use a control and load it from a property bag.
constexpr DISPID kThrottleTol = 0x6803000C;
constexpr DISPID kAutoBrakeTol = 0x6803000B;
constexpr DISPID kOpened = 0x68030000;
constexpr DISPID kThrottle = 0x68030006;

// Both interface pointers are released before returning, so the connection is all that stays
// behind. A leftover reference could keep the control alive and spoil the tests that drop its last
// one. The checks are EXPECT because an ASSERT cannot be used in a function that returns a value.
DWORD advise(IUnknown* control, REFIID iid, IUnknown* sink) {
    IConnectionPointContainer* container = nullptr;
    control->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    IConnectionPoint* point = nullptr;
    EXPECT_HRESULT_SUCCEEDED(container->FindConnectionPoint(iid, &point));
    DWORD cookie = 0;
    EXPECT_HRESULT_SUCCEEDED(point->Advise(sink, &cookie));
    point->Release();
    container->Release();
    return cookie;
}

// Takes the same path as advise and needs the same iid, since a cookie has meaning only at the
// connection point that gave it. It is also called from inside event handlers, while the control
// is delivering.
void unadvise(IUnknown* control, REFIID iid, DWORD cookie) {
    IConnectionPointContainer* container = nullptr;
    control->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    IConnectionPoint* point = nullptr;
    container->FindConnectionPoint(iid, &point);
    point->Unadvise(cookie);
    point->Release();
    container->Release();
}

// The heaps of the process, the C runtime's among them, are consistent.
bool everyHeapIsValid() {
    // The 16 spare slots leave room for heaps created between the two calls. The second call's
    // return value then trims the list to the handles it really wrote.
    std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
    heaps.resize(GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
    for (HANDLE heap : heaps) {
        // With a null block pointer HeapValidate walks the whole heap, so damage from a write to
        // freed memory can show up here even if nothing has crashed yet.
        if (!HeapValidate(heap, 0, nullptr)) {
            return false;
        }
    }
    return true;
}

// Calls the method by its DISPID and reads success from the result alone: if Invoke fails, opened
// stays VT_EMPTY and the answer is false.
bool restart(IDispatch* c) {
    VARIANT opened;
    VariantInit(&opened);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    c->Invoke(0x6003001A, IID_NULL, 0, DISPATCH_METHOD, &none, &opened, nullptr, nullptr);
    return V_VT(&opened) == VT_BOOL && V_BOOL(&opened) == VARIANT_TRUE;
}

// ---- the object outlives the tick that lost its last reference ------------

TEST_F(HostileCallsTest, HandlerThatReleasesTheLastReferenceLetsTheTickFinish) {
    // Runs the same scene twice: the control is dropped during its first button event, then during
    // its last event, the one for the unplugged device.
    for (const DISPID trigger : {DISPID{1}, DISPID{9}}) {
        SCOPED_TRACE(trigger == 1 ? "ButtonChange" : "Unplugged");
        const int device = controller();
        IDispatch* c = create();
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(restart(c));
        EventSink dropper;
        EventSink witness;
        DWORD dropperCookie = advise(c, DIID___Motrix, &dropper);
        // The witness is never disconnected, so the control holds it until its own destruction.
        // That makes it both the record of late events and the sign that the object is gone.
        advise(c, DIID___Motrix, &witness);
        dropper.trigger = trigger;
        dropper.onFirst = [&] {
            // A host that forgets its control from inside the handler.
            unadvise(c, DIID___Motrix, dropperCookie);
            // Gives up the test's only reference while the control is still inside its own
            // delivery. The pointer c must not be used after this.
            c->Release();
        };
        // Buttons 1 and 2 pressed: two events of one report.
        const std::array<std::uint8_t, 14> report = {0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0, 0, 0, 0, 0};
        ASSERT_EQ(hooks().queueReport(device, report.data(), report.size()), 0);
        // The report is queued before the device goes, so the button events have to come first and
        // event 9 last.
        if (trigger == 9) {
            hooks().unplug(device);
        }
        // The witness is released when the control is finally destroyed.
        ASSERT_TRUE(pumpUntil([&] { return witness.refs == 0; }));
        EXPECT_EQ(dropper.refs, 0u);
        std::vector<EventSink::Event> buttons;
        for (const auto& e : witness.events) {
            if (e.id == 1) {
                buttons.push_back(e);
            }
        }
        // Each event carries the button number and 1 for pressed. In the first round the control
        // is dropped during button 1's event, yet button 2's must still reach the witness.
        EXPECT_EQ(buttons, (std::vector<EventSink::Event>{{1, {1, 1}}, {1, {2, 1}}}));
        if (trigger == 9) {
            ASSERT_FALSE(witness.events.empty());
            EXPECT_EQ(witness.events.back().id, 9);
        }
        EXPECT_TRUE(everyHeapIsValid());
        // Plugged in again for both rounds, since the loop calls controller() anew and the queue
        // below needs a device.
        hooks().plug(device);
        // Releases the buttons for the next round.
        const std::array<std::uint8_t, 14> idle{};
        hooks().queueReport(device, idle.data(), idle.size());
    }
}

// ---- the owner's thread only ---------------------------------------------

TEST_F(HostileCallsTest, EveryEntryPointRefusesAnotherThread) {
    // The interfaces are fetched here, on the owner's thread, and used as raw pointers on the
    // other. No marshalling comes between, so each call reaches the control's own thread check.
    _Motrix* m = as<_Motrix>(control_, IID__Motrix);
    auto* ole = as<IOleObject>(control_, IID_IOleObject);
    auto* bag = as<IPersistPropertyBag>(control_, IID_IPersistPropertyBag);
    auto* stream = as<IPersistStreamInit>(control_, IID_IPersistStreamInit);
    auto* points = as<IConnectionPointContainer>(control_, IID_IConnectionPointContainer);
    auto* view = as<IViewObject2>(control_, IID_IViewObject2);
    auto* control = as<IOleControl>(control_, IID_IOleControl);
    auto* inPlace = as<IOleInPlaceObject>(control_, IID_IOleInPlaceObject);
    IConnectionPoint* events = nullptr;
    ASSERT_HRESULT_SUCCEEDED(points->FindConnectionPoint(DIID___Motrix, &events));
    EventSink sink;
    PropertyBag saved;
    ClientSite site(true);

    struct Row {
        const char* name;
        std::function<HRESULT()> call;
    };
    // The lambdas capture the locals by reference. That holds because the thread is joined before
    // any of them goes out of scope.
    const std::vector<Row> rows = {
        {"get_Throttle",
         [&] {
             short v = 0;
             return m->get_Throttle(&v);
         }},
        {"put_ThrottleTol", [&] { return m->put_ThrottleTol(5); }},
        {"Restart",
         [&] {
             VARIANT v;
             VariantInit(&v);
             return m->Restart(&v);
         }},
        {"Invoke",
         [&] {
             VARIANT v;
             VariantInit(&v);
             DISPPARAMS none{nullptr, nullptr, 0, 0};
             return control_->Invoke(kThrottle, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v,
                                     nullptr, nullptr);
         }},
        {"GetIDsOfNames",
         [&] {
             std::wstring n = L"Throttle";
             LPOLESTR names[] = {n.data()};
             DISPID id = 0;
             return control_->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
         }},
        {"FindConnectionPoint",
         [&] {
             IConnectionPoint* p = nullptr;
             const HRESULT hr = points->FindConnectionPoint(DIID___Motrix, &p);
             // Releases a connection point handed out against expectation, so a failed check does
             // not leak as well.
             if (p != nullptr) {
                 p->Release();
             }
             return hr;
         }},
        {"Advise",
         [&] {
             DWORD cookie = 0;
             return events->Advise(&sink, &cookie);
         }},
        {"Unadvise", [&] { return events->Unadvise(1); }},
        {"IPersistPropertyBag::Save", [&] { return bag->Save(&saved, TRUE, TRUE); }},
        {"IPersistPropertyBag::Load", [&] { return bag->Load(&saved, nullptr); }},
        {"IPersistStreamInit::InitNew", [&] { return stream->InitNew(); }},
        {"SetClientSite", [&] { return ole->SetClientSite(&site); }},
        {"DoVerb", [&] { return ole->DoVerb(OLEIVERB_SHOW, nullptr, &site, 0, nullptr, nullptr); }},
        {"Close", [&] { return ole->Close(OLECLOSE_NOSAVE); }},
        {"EnumConnectionPoints",
         [&] {
             IEnumConnectionPoints* e = nullptr;
             return points->EnumConnectionPoints(&e);
         }},
        {"IViewObject2::GetExtent",
         [&] {
             SIZEL size{};
             return view->GetExtent(DVASPECT_CONTENT, -1, nullptr, &size);
         }},
        {"IOleControl::FreezeEvents", [&] { return control->FreezeEvents(TRUE); }},
        {"IOleInPlaceObject::InPlaceDeactivate", [&] { return inPlace->InPlaceDeactivate(); }},
    };
    // Starting from S_OK means that a row which was never called fails the comparison too.
    std::vector<HRESULT> results(rows.size(), S_OK);
    std::thread other([&] {
        // The second thread enters the multithreaded apartment, so COM is initialised there and
        // the refusal is not just a missing CoInitialize.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            results[i] = rows[i].call();
        }
        CoUninitialize();
    });
    other.join();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Compared after the join, on the test's own thread, with the row's name to tell which
        // entry point let the call through.
        EXPECT_EQ(results[i], RPC_E_WRONG_THREAD) << rows[i].name;
    }
    // Advise and SetClientSite were refused before taking a reference, so neither object is held.
    EXPECT_EQ(sink.refs, 0u);
    EXPECT_EQ(site.refs, 0u);
    // The owner's own calls still work.
    EXPECT_EQ(get(L"ThrottleTol"), 3);
    events->Release();
    inPlace->Release();
    control->Release();
    view->Release();
    points->Release();
    stream->Release();
    bag->Release();
    ole->Release();
    m->Release();
}

// ---- errors belong to the call that raised them ----------------------------

TEST_F(HostileCallsTest, FailureIgnoredInsideAHandlerDoesNotFailTheOuterCall) {
    _Motrix* m = as<_Motrix>(control_, IID__Motrix);
    struct Row {
        const char* name;
        std::function<void()> nested;
    };
    const Row rows[] = {
        {"vtable", [&] { m->put_Throttle(10); }},
        {"Invoke", [&] { put(L"Throttle", i2(10)); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PropertyNotifySink sink;
        // The put of ThrottleTol below notifies this sink before it returns, so the nested put of
        // Throttle fails in the middle of the outer call. Its failure must not show in the outer
        // result or in e.
        sink.onChanged = row.nested;
        const DWORD cookie = advise(control_, IID_IPropertyNotifySink, &sink);
        Error e{};
        EXPECT_EQ(put(control_, kThrottleTol, i2(9), &e), S_OK);
        EXPECT_EQ(e.scode, 0);
        EXPECT_EQ(get(L"ThrottleTol"), 9);
        // Disconnected in every round because the sink is a local of the loop body.
        unadvise(control_, IID_IPropertyNotifySink, cookie);
    }
    m->Release();
}

// Fills the three strings of the EXCEPINFO with one live BSTR and makes a put that fails and one
// that succeeds around a nested failure. The control must treat the structure as output only: it
// may overwrite the fields, but never free what they held.
TEST_F(HostileCallsTest, InvokeNeverFreesWhatTheCallersExcepInfoHeld) {
    // A caller's uninitialised EXCEPINFO whose fields happen to hold a string
    // the caller still owns (a stale copy on its stack). A failing put fills
    // it; a successful one whose handler made a failing call leaves it alone.
    _Motrix* m = as<_Motrix>(control_, IID__Motrix);
    PropertyNotifySink sink;
    sink.onChanged = [&] { m->put_Throttle(10); };
    const DWORD cookie = advise(control_, IID_IPropertyNotifySink, &sink);
    struct Row {
        const char* name;
        DISPID id;
        HRESULT hr;
        SCODE scode;
    };
    // The first row writes Throttle directly and fails. The second writes ThrottleTol, which
    // succeeds although its change handler calls put_Throttle and ignores the error.
    const Row rows[] = {
        {"failing put", kThrottle, DISP_E_EXCEPTION, static_cast<SCODE>(0x800A017E)},
        {"put with a failure inside", kThrottleTol, S_OK, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BSTR mine = SysAllocString(L"the caller's own text");
        EXCEPINFO ex;
        std::memset(&ex, 0, sizeof ex);
        ex.bstrSource = mine;
        ex.bstrDescription = mine;
        ex.bstrHelpFile = mine;
        VARIANT ten = i2(10);
        // A property put through Invoke has to name its value argument DISPID_PROPERTYPUT, which
        // is why params counts one argument and one named argument.
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{&ten, &named, 1, 1};
        EXPECT_EQ(control_->Invoke(row.id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, &ex,
                                   nullptr),
                  row.hr);
        // On failure the fields hold new strings that now belong to the caller, so they are freed
        // here. On success they still point to mine, which is freed once at the end of the round.
        if (FAILED(row.hr)) {
            EXPECT_EQ(ex.scode, row.scode);
            ASSERT_NE(ex.bstrSource, mine);
            EXPECT_STREQ(ex.bstrSource, L"Motrix");
            EXPECT_EQ(ex.bstrHelpFile, nullptr);
            SysFreeString(ex.bstrSource);
            SysFreeString(ex.bstrDescription);
        }
        // Had the control freed it, the system would hand the same block out again.
        BSTR probe = SysAllocString(L"the caller's own text");
        EXPECT_NE(probe, mine);
        EXPECT_STREQ(mine, L"the caller's own text");
        SysFreeString(probe);
        SysFreeString(mine);
    }
    unadvise(control_, IID_IPropertyNotifySink, cookie);
    m->Release();
}

// ---- persistence in the wrong order -----------------------------------------

TEST_F(HostileCallsTest, InitNewAfterLoadIsUnexpected) {
    auto* bag = as<IPersistPropertyBag>(control_, IID_IPersistPropertyBag);
    auto* stream = as<IPersistStreamInit>(control_, IID_IPersistStreamInit);
    PropertyBag saved;
    saved.set(L"ThrottleTol", i2(8));
    ASSERT_HRESULT_SUCCEEDED(bag->Load(&saved, nullptr));
    // Either interface must refuse: a Load through the property bag also rules out InitNew through
    // the stream interface.
    EXPECT_EQ(bag->InitNew(), E_UNEXPECTED);
    EXPECT_EQ(stream->InitNew(), E_UNEXPECTED);
    EXPECT_EQ(get(L"ThrottleTol"), 8);  // the loaded state stays
    stream->Release();
    bag->Release();
}

// Makes the first Load fail while the device is being looked for, then loads the same empty bag
// again. The failed attempt must not count as the control's one initialisation, or the device
// would stay closed for good.
TEST_F(HostileCallsTest, FailedLoadInARunningContainerStillOpensAtTheNextLoad) {
    controller();
    ClientSite site(true);
    IDispatch* c = create();
    auto* ole = as<IOleObject>(c, IID_IOleObject);
    ASSERT_HRESULT_SUCCEEDED(ole->SetClientSite(&site));
    auto* persist = as<IPersistPropertyBag>(c, IID_IPersistPropertyBag);
    PropertyBag empty;
    // The enumeration result, not the bag, causes the failure: with 2 Load returns 0x800A000D, and
    // once it is back to 0 the same bag loads.
    hooks().setEnumerationResult(2);
    EXPECT_EQ(persist->Load(&empty, nullptr), static_cast<HRESULT>(0x800A000D));
    hooks().setEnumerationResult(0);
    EXPECT_EQ(get(c, kOpened), 0);
    ASSERT_HRESULT_SUCCEEDED(persist->Load(&empty, nullptr));
    EXPECT_EQ(get(c, kOpened), -1);
    ole->SetClientSite(nullptr);
    persist->Release();
    ole->Release();
    c->Release();
}

// The first sink was connected first and disconnects the second from inside event 3. The control
// must notice this before it reaches the second sink, not work through a list it made beforehand.
TEST_F(HostileCallsTest, SinkUnadvisedByAnotherDuringDeliveryMissesTheEvent) {
    const int device = controller();
    IDispatch* c = create();
    ASSERT_TRUE(restart(c));
    EventSink first;
    EventSink second;
    advise(c, DIID___Motrix, &first);
    const DWORD secondCookie = advise(c, DIID___Motrix, &second);
    first.trigger = 3;
    first.onFirst = [&] { unadvise(c, DIID___Motrix, secondCookie); };
    // The third byte sets the throttle to 40, which arrives as event 3 with the argument 40.
    const std::array<std::uint8_t, 14> report = {0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(hooks().queueReport(device, report.data(), report.size()), 0);
    ASSERT_TRUE(pumpUntil([&] { return !first.events.empty(); }));
    EXPECT_EQ(first.events.front(), (EventSink::Event{3, {40}}));
    EXPECT_TRUE(second.events.empty());
    // The reference is gone as well, although the disconnect happened during a delivery.
    EXPECT_EQ(second.refs, 0u);
    c->Release();
    const std::array<std::uint8_t, 14> idle{};
    hooks().queueReport(device, idle.data(), idle.size());
}

// ---- property-bag values through the platform's conversion -----------------

VARIANT r8(double v) {
    VARIANT r;
    VariantInit(&r);
    V_VT(&r) = VT_R8;
    V_R8(&r) = v;
    return r;
}

VARIANT ofType(VARTYPE vt) {
    VARIANT r;
    VariantInit(&r);
    V_VT(&r) = vt;
    // VT_ERROR needs a code to be a complete value; DISP_E_PARAMNOTFOUND is what COM uses for an
    // omitted argument. VT_NULL carries no data.
    if (vt == VT_ERROR) {
        V_ERROR(&r) = DISP_E_PARAMNOTFOUND;
    }
    return r;
}

VARIANT shortArray() {
    VARIANT r;
    VariantInit(&r);
    V_VT(&r) = VT_ARRAY | VT_I2;
    // The VARIANT owns this one-element array, and the test's VariantClear frees it.
    V_ARRAY(&r) = SafeArrayCreateVector(VT_I2, 0, 1);
    return r;
}

// Loads one ThrottleTol value per round into a fresh control, so a refused value must leave the
// default 3. The text \"7\" becomes 7 and -5 is stored without a range check, while 1e300 is too
// large for the property and gives a different error from values of the wrong kind.
TEST_F(HostileCallsTest, BagValuesConvertAsTheSystemConvertsThem) {
    struct Row {
        const char* name;
        VARIANT value;
        HRESULT hr;
        int stored;  // ThrottleTol afterwards
    };
    Row rows[] = {
        {"Text7", text(L"7"), S_OK, 7},
        {"NegativeKeptAsRead", i2(-5), S_OK, -5},
        {"SignedTwice", text(L"+-7"), static_cast<HRESULT>(0x800A000D), 3},
        {"HugeDouble", r8(1e300), static_cast<HRESULT>(0x800A0006), 3},
        {"Null", ofType(VT_NULL), static_cast<HRESULT>(0x800A000D), 3},
        {"Error", ofType(VT_ERROR), static_cast<HRESULT>(0x800A000D), 3},
        {"Array", shortArray(), static_cast<HRESULT>(0x800A000D), 3},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        IDispatch* c = create();
        auto* persist = as<IPersistPropertyBag>(c, IID_IPersistPropertyBag);
        PropertyBag bag;
        bag.set(L"ThrottleTol", row.value);
        // Empties the thread's error slot, so that an error object left over from the round before
        // cannot satisfy the check below.
        SetErrorInfo(0, nullptr);
        EXPECT_EQ(persist->Load(&bag, nullptr), row.hr);
        if (FAILED(row.hr)) {
            IErrorInfo* info = nullptr;
            // GetErrorInfo hands over the object and clears the slot. It returns S_FALSE when
            // there is none, hence the comparison with S_OK itself.
            ASSERT_EQ(GetErrorInfo(0, &info), S_OK) << "no error object";
            BSTR source = nullptr;
            BSTR description = nullptr;
            info->GetSource(&source);
            info->GetDescription(&description);
            EXPECT_STREQ(source, L"Motrix");
            // The description has to name the property that could not be read, so that a user can
            // find it in the saved form.
            EXPECT_NE(std::wstring(description).find(L"ThrottleTol"), std::wstring::npos);
            SysFreeString(source);
            SysFreeString(description);
            info->Release();
        }
        EXPECT_EQ(get(c, kThrottleTol), row.stored);
        persist->Release();
        c->Release();
        // Frees the string or array the row owns, after the last load from it. This is why rows
        // and the loop variable are not const.
        VariantClear(&row.value);
    }
}

}  // namespace
}  // namespace notchbox::com::test
