// A C++ container against Notchbox-test.dll, registered per user: it
// creates Notchbox.Motrix by ProgID and uses it late-bound through
// IDispatch::Invoke, with its own client site, sinks and property bag.

#include <ocidl.h>
#include <olectl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/notchbox/com/com_client_fixture.h"

namespace notchbox::com::test {
namespace {

// ---- properties --------------------------------------------------------

struct PropertyRow {
    // Also searched for in the error description when a put is refused.
    const wchar_t* name;
    // Tests below use these ids as literals, such as 0x68030006 for Throttle and 0x68030000 for
    // Opened.
    DISPID id;
    int initial;  // of a new control without a controller
    bool readOnly;
    short put;   // what is put
    int stored;  // what reads back afterwards
};

// Every property by name and by dispatch id: the ids of the type library,
// the defaults, and what a put stores (clamped digits and tolerances).
const PropertyRow kProperties[] = {
    {L"LEDSeg1", 0x68030010, 0, false, 300, 255},
    {L"LEDSeg2", 0x6803000F, 0x76, false, 6, 6},
    {L"LEDSeg3", 0x6803000E, 0x15, false, -5, 0},
    {L"ReverserTol", 0x6803000D, 3, false, 7, 7},
    {L"ThrottleTol", 0x6803000C, 3, false, -4, 0},
    {L"AutoBrakeTol", 0x6803000B, 3, false, 500, 500},
    {L"IndBrakeTol", 0x6803000A, 3, false, 0, 0},
    {L"BailOffTol", 0x68030009, 3, false, 12, 12},
    {L"AudioOn", 0x68030008, -1, false, 0, 0},
    {L"Reverser", 0x68030007, 0, true, 10, 0},
    {L"Throttle", 0x68030006, 0, true, 10, 0},
    {L"AutoBrake", 0x68030005, 0, true, 10, 0},
    {L"IndBrake", 0x68030004, 0, true, 10, 0},
    {L"BailOff", 0x68030003, 0, true, 10, 0},
    {L"Switch1", 0x68030002, 0, true, 1, 0},
    {L"Switch2", 0x68030001, 0, true, 1, 0},
    {L"Opened", 0x68030000, 0, true, -1, 0},
};

// All rows run against the same control, so the puts add up. As each initial value is read just
// before its own put, the test also shows that earlier puts left the other properties alone.
TEST_F(ComClientTest, EveryPropertyByNameAndById) {
    for (const auto& row : kProperties) {
        SCOPED_TRACE(std::string(row.name, row.name + wcslen(row.name)));
        // Names are case-insensitive, as in every Automation client.
        std::wstring lower = row.name;
        // GetIDsOfNames has to find the lowercase spelling under the same id, so "ledseg1" answers
        // like "LEDSeg1".
        for (auto& c : lower) {
            c = static_cast<wchar_t>(towlower(c));
        }
        EXPECT_EQ(idOf(control_, row.name), row.id);
        EXPECT_EQ(idOf(control_, lower.c_str()), row.id);
        EXPECT_EQ(get(control_, row.id), row.initial);

        Error e{};
        const HRESULT hr = put(control_, row.id, i2(row.put), &e);
        if (row.readOnly) {
            // No client site: a running host.
            EXPECT_EQ(hr, DISP_E_EXCEPTION);
            // The low word is the Basic error number: 0x17E is 382, the number for a put in run
            // mode. Invoke itself returns DISP_E_EXCEPTION and carries this code in EXCEPINFO.
            EXPECT_EQ(e.scode, static_cast<SCODE>(0x800A017E));
            EXPECT_EQ(e.source, L"Motrix");
            EXPECT_NE(e.description.find(row.name), std::wstring::npos);
        } else {
            EXPECT_HRESULT_SUCCEEDED(hr);
        }
        // For a read-only row this proves that the refused put changed nothing. For a writable one
        // it shows the clamping, as with 300 stored as 255 in LEDSeg1 and -4 stored as 0 in
        // ThrottleTol.
        EXPECT_EQ(get(row.name), row.stored);
    }
}

// Goes through malformed calls one kind at a time, first through IDispatch and then through the
// vtable interface. Each has to come back with its own error code.
TEST_F(ComClientTest, BadCallsAreRefusedWithoutHarm) {
    std::wstring unknown = L"Brake";
    LPOLESTR names[] = {unknown.data()};
    DISPID id = 0;
    EXPECT_EQ(control_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id),
              DISP_E_UNKNOWNNAME);
    EXPECT_EQ(control_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, nullptr), E_POINTER);

    VARIANT abc = text(L"abc");
    EXPECT_EQ(put(L"LEDSeg1", abc), DISP_E_TYPEMISMATCH);
    VariantClear(&abc);
    // 70000 does not fit an int16, whose largest value is 32767, so the put fails in the
    // conversion and the default 3 stays. This differs from a value such as -4, which fits and is
    // then clamped.
    EXPECT_EQ(put(L"ThrottleTol", i4(70000)), DISP_E_OVERFLOW);
    EXPECT_EQ(get(L"ThrottleTol"), 3);
    EXPECT_EQ(invoke(control_, 0x12345, DISPATCH_PROPERTYGET, {}, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);

    VARIANT v;
    VariantInit(&v);
    // Without DISPPARAMS the call is invalid even for a property get that needs no arguments.
    EXPECT_EQ(control_->Invoke(0x68030010, IID_NULL, 0, DISPATCH_PROPERTYGET, nullptr, &v, nullptr,
                               nullptr),
              E_INVALIDARG);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // The interface id of Invoke is reserved and must be IID_NULL; any other id is refused
    // although the rest of the call is valid.
    EXPECT_EQ(control_->Invoke(0x68030010, IID_IDispatch, 0, DISPATCH_PROPERTYGET, &none, &v,
                               nullptr, nullptr),
              DISP_E_UNKNOWNINTERFACE);
    // A failing call without EXCEPINFO or argument index.
    VARIANT ten = i2(10);
    // The parameter block is built by hand because the fixture's invoke always passes an EXCEPINFO
    // and an argument index, and here both have to be null.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS putParams{&ten, &named, 1, 1};
    EXPECT_EQ(control_->Invoke(0x68030006, IID_NULL, 0, DISPATCH_PROPERTYPUT, &putParams, nullptr,
                               nullptr, nullptr),
              DISP_E_EXCEPTION);

    _Motrix* m = as<_Motrix>(control_, IID__Motrix);
    EXPECT_EQ(m->get_Throttle(nullptr), E_POINTER);
    EXPECT_EQ(m->GetButtonName(mxBtn01, nullptr), E_POINTER);
    EXPECT_EQ(m->Restart(nullptr), E_POINTER);
    // The vtable face reports the control's error through the error object.
    EXPECT_EQ(m->put_Throttle(10), static_cast<HRESULT>(0x800A017E));
    // GetErrorInfo hands over the thread's current error object and clears it, so it is asked
    // right after the failing put_Throttle, before another COM call can replace the object.
    IErrorInfo* info = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    BSTR source = nullptr;
    info->GetSource(&source);
    EXPECT_STREQ(source, L"Motrix");
    SysFreeString(source);
    info->Release();
    m->Release();
}

TEST_F(ComClientTest, EveryButtonName) {
    // Index 0 stands for every number without a name. Entries 1 to 44 are overwritten below, so 0,
    // 45 and 46 keep "Unknown Button".
    std::vector<std::wstring> expected(47, L"Unknown Button");
    for (int i = 1; i <= 28; ++i) {
        wchar_t n[16];
        swprintf(n, 16, L"Button %02d", i);
        expected[static_cast<std::size_t>(i)] = n;
    }
    const wchar_t* named[] = {L"Zoom In",
                              L"Zoom Out",
                              L"Pan Up",
                              L"Pan Right",
                              L"Pan Down",
                              L"Pan Left",
                              L"Range Up",
                              L"Range Down",
                              L"Emergency Stop Up",
                              L"Emergency Stop Down",
                              L"Alert",
                              L"Sand",
                              L"Pantograph",
                              L"Bell",
                              L"Horn Up",
                              L"Horn Down"};
    // The table starts at button 29: 29 takes named[0], "Zoom In", and 44 takes named[15], "Horn
    // Down".
    for (int i = 29; i <= 44; ++i) {
        expected[static_cast<std::size_t>(i)] = named[i - 29];
    }
    const DISPID id = idOf(control_, L"GetButtonName");
    EXPECT_EQ(id, 0x6003001E);
    // The range goes one below zero and two past the last button, to cover both edges. -1 has no
    // slot in expected, so it is compared with entry 0.
    for (int i = -1; i <= 46; ++i) {
        VARIANT name;
        VariantInit(&name);
        ASSERT_HRESULT_SUCCEEDED(invoke(control_, id, DISPATCH_METHOD, {i4(i)}, &name, nullptr))
            << i;
        ASSERT_EQ(V_VT(&name), VT_BSTR);
        EXPECT_EQ(std::wstring(V_BSTR(&name)), expected[static_cast<std::size_t>(i < 0 ? 0 : i)])
            << i;
        VariantClear(&name);
    }
}

// ---- events ------------------------------------------------------------

TEST_F(ComClientTest, AllNineEventsReachAConnectionPoint) {
    // The controller has to be attached before the control is made and restarted; otherwise
    // Restart would have no device to open and Opened would not read -1.
    const int device = controller();
    IDispatch* c = create();  // made after the controller was attached
    ASSERT_NE(c, nullptr);
    EventSink sink;
    auto* container = as<IConnectionPointContainer>(c, IID_IConnectionPointContainer);
    IConnectionPoint* point = nullptr;
    ASSERT_HRESULT_SUCCEEDED(container->FindConnectionPoint(DIID___Motrix, &point));
    DWORD cookie = 0;
    ASSERT_HRESULT_SUCCEEDED(point->Advise(&sink, &cookie));

    VARIANT opened;
    VariantInit(&opened);
    ASSERT_HRESULT_SUCCEEDED(invoke(c, idOf(c, L"Restart"), DISPATCH_METHOD, {}, &opened, nullptr));
    ASSERT_EQ(V_VT(&opened), VT_BOOL);
    ASSERT_EQ(V_BOOL(&opened), VARIANT_TRUE);
    ASSERT_EQ(get(c, 0x68030000), -1);
    // Drops whatever Restart itself fired, so that the list holds just the events caused by the
    // report and the unplugging.
    sink.events.clear();

    // Levers, both switches to position 3, button 1 and button 44 pressed.
    const std::array<std::uint8_t, 14> report = {0,   50,   60, 70, 80, 90, 200,
                                                 200, 0x01, 0,  0,  0,  0,  0x08};
    // Bytes 1 to 5 are the levers behind events 2 to 6, and the two 200s are the switches. Button
    // bits start at byte 8, lowest bit first: 0x08 in byte 13 is bit 5 * 8 + 3 = 43 counted from
    // 0, so button 44.
    ASSERT_EQ(hooks().queueReport(device, report.data(), report.size()), 0);
    ASSERT_EQ(hooks().unplug(device), 0);
    // Event 9 announces the lost device and serves as the end mark: once it is the latest event,
    // those of the report queued before it must have been recorded.
    ASSERT_TRUE(pumpUntil([&] { return !sink.events.empty() && sink.events.back().id == 9; }));

    const std::vector<EventSink::Event> expected = {
        {2, {50}}, {3, {60}}, {4, {70}},   {5, {80}},    {6, {90}},
        {7, {3}},  {8, {3}},  {1, {1, 1}}, {1, {44, 1}}, {9, {}},
    };
    // Events 1 to 8 are looked up one by one, so their order among themselves is not checked and
    // an additional event would not fail the test. Just the place of event 9 at the end is fixed.
    for (const auto& e : expected) {
        EXPECT_NE(std::find(sink.events.begin(), sink.events.end(), e), sink.events.end())
            << "event " << e.id << (e.args.empty() ? -1 : e.args[0]);
    }
    EXPECT_EQ(sink.events.back(), (EventSink::Event{9, {}}));
    EXPECT_EQ(get(c, 0x68030006), 60);  // Throttle keeps the last reported value
    EXPECT_EQ(get(c, 0x68030000), 0);   // Opened

    ASSERT_HRESULT_SUCCEEDED(point->Unadvise(cookie));
    // A cookie is good for one Unadvise. The zero count below then shows that the connection point
    // kept no reference to the sink, which lives on this stack frame.
    EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(sink.refs, 0u);
    point->Release();
    container->Release();
    c->Release();
    // The controller is shared by the process, so it is plugged in again for tests that need to
    // open it later.
    hooks().plug(device);
}

// Puts every row of the table and expects one notification for each writable property, in order,
// and none for a refused put. Each written value differs from the default, so the test says
// nothing about putting an unchanged value.
TEST_F(ComClientTest, PersistedPropertiesNotifyTheContainer) {
    PropertyNotifySink sink;
    auto* container = as<IConnectionPointContainer>(control_, IID_IConnectionPointContainer);
    IConnectionPoint* point = nullptr;
    ASSERT_HRESULT_SUCCEEDED(container->FindConnectionPoint(IID_IPropertyNotifySink, &point));
    DWORD cookie = 0;
    ASSERT_HRESULT_SUCCEEDED(point->Advise(&sink, &cookie));
    std::vector<DISPID> persisted;
    for (const auto& row : kProperties) {
        put(control_, row.id, i2(row.put));
        if (!row.readOnly) {
            persisted.push_back(row.id);
        }
    }
    EXPECT_EQ(sink.changed, persisted);
    // An event sink is no property sink.
    EventSink wrong;
    // The sink offers IDispatch but not IPropertyNotifySink, so Advise has to fail at its
    // QueryInterface.
    DWORD none = 0;
    EXPECT_EQ(point->Advise(&wrong, &none), CONNECT_E_CANNOTCONNECT);
    point->Unadvise(cookie);
    point->Release();
    container->Release();
}

// ---- errors and the container's UserMode --------------------------------

TEST_F(ComClientTest, ReadOnlyPutFailsBy382Or383AfterTheAmbientUserMode) {
    // Pairs the mode the site reports with the expected error: 0x17E is 382 in run mode and 0x17F
    // is 383 in design mode.
    struct Row {
        bool userMode;
        SCODE scode;
    };
    for (const Row row :
         {Row{true, static_cast<SCODE>(0x800A017E)}, Row{false, static_cast<SCODE>(0x800A017F)}}) {
        IDispatch* c = create();
        ClientSite site(row.userMode);
        auto* ole = as<IOleObject>(c, IID_IOleObject);
        ASSERT_HRESULT_SUCCEEDED(ole->SetClientSite(&site));
        Error e{};
        EXPECT_EQ(put(c, 0x68030007, i2(10), &e), DISP_E_EXCEPTION);
        EXPECT_EQ(e.scode, row.scode) << row.userMode;
        EXPECT_EQ(e.source, L"Motrix");
        EXPECT_FALSE(e.description.empty());
        EXPECT_EQ(get(c, 0x68030007), 0);
        // The site lives on the stack, so the control has to let go of it before the loop body
        // ends; the zero count confirms that it did.
        ole->SetClientSite(nullptr);
        EXPECT_EQ(site.refs, 0u);
        ole->Release();
        c->Release();
    }
}

TEST_F(ComClientTest, FailedEnumerationOnRestartIsError13) {
    // Makes the scripted enumeration fail. The setting belongs to the DLL and not to this control,
    // so it goes back to 0 right after the call, before the results are checked.
    hooks().setEnumerationResult(2);
    Error e{};
    VARIANT r;
    VariantInit(&r);
    EXPECT_EQ(invoke(control_, 0x6003001A, DISPATCH_METHOD, {}, &r, &e), DISP_E_EXCEPTION);
    hooks().setEnumerationResult(0);
    // 0x0D is 13, the number in the test's name. The source here is not "Motrix" as in the
    // read-only errors.
    EXPECT_EQ(e.scode, static_cast<SCODE>(0x800A000D));
    EXPECT_EQ(e.source, L"QX HID Control");
    EXPECT_EQ(e.description, L"QXE Vexa HID device enumeration failed");
}

// ---- persistence ---------------------------------------------------------

TEST_F(ComClientTest, PropertyBagRoundTripInWriteOrderWithoutDefaults) {
    auto* persist = as<IPersistPropertyBag>(control_, IID_IPersistPropertyBag);
    ASSERT_HRESULT_SUCCEEDED(persist->InitNew());
    PropertyBag empty;
    // The last TRUE asks for all properties to be saved, yet a control with nothing but defaults
    // is expected to write none.
    ASSERT_HRESULT_SUCCEEDED(persist->Save(&empty, TRUE, TRUE));
    EXPECT_TRUE(empty.values.empty());

    put(L"LEDSeg1", i2(6));
    put(L"ThrottleTol", i2(7));
    put(L"BailOffTol", i2(4));
    put(L"AutoBrakeTol", i2(9));
    put(L"AudioOn", boolean(false));
    put(L"IndBrakeTol", i2(3));  // its default: left out
    PropertyBag bag;
    ASSERT_HRESULT_SUCCEEDED(persist->Save(&bag, TRUE, TRUE));
    // The bag keeps the order of the Write calls, so this checks the order as well as the names.
    // It is not the order of kProperties, where AutoBrakeTol comes before BailOffTol.
    EXPECT_EQ(bag.names(), (std::vector<std::wstring>{L"LEDSeg1", L"ThrottleTol", L"BailOffTol",
                                                      L"AutoBrakeTol", L"AudioOn"}));
    ASSERT_NE(bag.find(L"AudioOn"), nullptr);
    EXPECT_EQ(V_VT(bag.find(L"AudioOn")), VT_BOOL);
    EXPECT_EQ(V_VT(bag.find(L"LEDSeg1")), VT_I2);

    IDispatch* copy = create();
    auto* copyPersist = as<IPersistPropertyBag>(copy, IID_IPersistPropertyBag);
    ASSERT_HRESULT_SUCCEEDED(copyPersist->Load(&bag, nullptr));
    // Covers the properties missing from the bag too: IndBrakeTol was left out, so the copy has to
    // arrive at 3 by its own default.
    for (const auto& row : kProperties) {
        if (!row.readOnly) {
            EXPECT_EQ(get(copy, row.id), get(control_, row.id)) << row.id;
        }
    }
    copyPersist->Release();
    copy->Release();
    persist->Release();
}

// Puts a good value and a bad one into the same bag. The load has to fail as a whole, so the good
// AutoBrakeTol of 7 must not show up and the default 3 has to remain.
TEST_F(ComClientTest, SavedValuesThatAreNoInt16FailTheLoad) {
    struct Row {
        const wchar_t* name;
        VARIANT value;
        SCODE hr;
    };
    // The low words are the Basic error numbers: 0x0D is 13 for a type mismatch and 0x06 is 6 for
    // an overflow. A direct put of the same values answers with DISP_E_TYPEMISMATCH and
    // DISP_E_OVERFLOW instead.
    const Row rows[] = {
        {L"ThrottleTol", text(L"abc"), static_cast<SCODE>(0x800A000D)},
        {L"LEDSeg1", i4(70000), static_cast<SCODE>(0x800A0006)},
    };
    for (auto row : rows) {
        IDispatch* c = create();
        auto* persist = as<IPersistPropertyBag>(c, IID_IPersistPropertyBag);
        PropertyBag bag;
        bag.set(L"AutoBrakeTol", i2(7));
        bag.set(row.name, row.value);
        EXPECT_EQ(persist->Load(&bag, nullptr), row.hr);
        EXPECT_EQ(get(c, 0x6803000B), 3);  // nothing taken over
        persist->Release();
        c->Release();
        // row is a shallow copy of the table entry and shares its BSTR, which is freed here once.
        // The bag holds a copy of its own and frees that in its destructor.
        VariantClear(&row.value);
    }
    // Text that holds a number is a number.
    IDispatch* c = create();
    auto* persist = as<IPersistPropertyBag>(c, IID_IPersistPropertyBag);
    PropertyBag bag;
    VARIANT seven = text(L"7");
    bag.set(L"AutoBrakeTol", seven);
    VariantClear(&seven);
    EXPECT_HRESULT_SUCCEEDED(persist->Load(&bag, nullptr));
    EXPECT_EQ(get(c, 0x6803000B), 7);
    persist->Release();
    c->Release();
}

TEST_F(ComClientTest, StreamRoundTripAndDirtyFlag) {
    auto* persist = as<IPersistStreamInit>(control_, IID_IPersistStreamInit);
    ASSERT_HRESULT_SUCCEEDED(persist->InitNew());
    // IsDirty answers S_OK for changed and S_FALSE for unchanged. Both are success codes, so the
    // tests compare the exact value.
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    put(L"LEDSeg3", i2(0x3F));
    put(L"ReverserTol", i2(11));
    EXPECT_EQ(persist->IsDirty(), S_OK);
    IStream* stream = nullptr;
    ASSERT_HRESULT_SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &stream));
    ASSERT_HRESULT_SUCCEEDED(persist->Save(stream, TRUE));
    // Save was called with TRUE, which tells the control to clear its dirty flag.
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    // Saving leaves the position behind the written data, so the stream is rewound before the copy
    // loads from it.
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);

    IDispatch* copy = create();
    auto* copyPersist = as<IPersistStreamInit>(copy, IID_IPersistStreamInit);
    ASSERT_HRESULT_SUCCEEDED(copyPersist->Load(stream));
    EXPECT_EQ(get(copy, 0x6803000E), 0x3F);
    EXPECT_EQ(get(copy, 0x6803000D), 11);
    // ThrottleTol was not touched, so the copy has to show its default next to the two changed
    // values.
    EXPECT_EQ(get(copy, 0x6803000C), 3);

    // A stream that holds something else is refused.
    IStream* junk = nullptr;
    ASSERT_HRESULT_SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &junk));
    junk->Write("JUNKJUNK", 8, nullptr);
    junk->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(copyPersist->Load(junk), STG_E_INVALIDHEADER);
    junk->Release();
    copyPersist->Release();
    copy->Release();
    stream->Release();
    persist->Release();
}

TEST_F(ComClientTest, DesignModeNeverOpensARunningHostOpensOnce) {
    // With a controller attached the device could be opened, so the 0 read in design mode comes
    // from the mode and not from a lack of hardware.
    controller();
    ClientSite site(false);
    IDispatch* c = create();
    auto* ole = as<IOleObject>(c, IID_IOleObject);
    ole->SetClientSite(&site);
    auto* persist = as<IPersistPropertyBag>(c, IID_IPersistPropertyBag);
    // The bag stays empty: the test is about what a finished load does to the device, not about
    // the values it brings.
    PropertyBag bag;
    ASSERT_HRESULT_SUCCEEDED(persist->Load(&bag, nullptr));
    EXPECT_EQ(get(c, 0x68030000), 0);  // a designer does not open the device

    // The control gets no notice of this change, so the second load opens the device only if the
    // control learns the new mode from the site by itself.
    site.userMode = true;
    ASSERT_HRESULT_SUCCEEDED(persist->Load(&bag, nullptr));
    EXPECT_EQ(get(c, 0x68030000), -1);
    ole->SetClientSite(nullptr);
    persist->Release();
    ole->Release();
    c->Release();
}

// ---- the OLE object ------------------------------------------------------

TEST_F(ComClientTest, ExtentStaysFixedAt847Himetric) {
    // HIMETRIC counts hundredths of a millimetre, so 847 is a square of 8.47 mm.
    auto* ole = as<IOleObject>(control_, IID_IOleObject);
    SIZEL size{};
    ASSERT_HRESULT_SUCCEEDED(ole->GetExtent(DVASPECT_CONTENT, &size));
    EXPECT_EQ(size.cx, 847);
    EXPECT_EQ(size.cy, 847);
    // A fixed-size object refuses any other size.
    SIZEL own{847, 847};
    EXPECT_EQ(ole->SetExtent(DVASPECT_CONTENT, &own), S_OK);
    SIZEL wanted{2000, 1000};
    EXPECT_EQ(ole->SetExtent(DVASPECT_CONTENT, &wanted), E_FAIL);
    // Reads the size again to show that the refused 2000 by 1000 left no trace.
    ASSERT_HRESULT_SUCCEEDED(ole->GetExtent(DVASPECT_CONTENT, &size));
    EXPECT_EQ(size.cx, 847);
    EXPECT_EQ(size.cy, 847);
    EXPECT_EQ(ole->GetExtent(DVASPECT_CONTENT, nullptr), E_POINTER);
    ole->Release();
}

TEST_F(ComClientTest, TypeLibraryDescribesTheControl) {
    auto* info2 = as<IProvideClassInfo2>(control_, IID_IProvideClassInfo2);
    GUID events{};
    // A container finds the event interface this way; the id has to match the one the event test
    // connects to.
    ASSERT_HRESULT_SUCCEEDED(info2->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events));
    EXPECT_TRUE(IsEqualIID(events, DIID___Motrix));
    ITypeInfo* coclass = nullptr;
    ASSERT_HRESULT_SUCCEEDED(info2->GetClassInfo(&coclass));
    ITypeLib* lib = nullptr;
    UINT index = 0;
    // The type library is reached from the control's own class info, so the checks below describe
    // the library this control really uses.
    ASSERT_HRESULT_SUCCEEDED(coclass->GetContainingTypeLib(&lib, &index));

    auto flagsOf = [&](REFGUID guid) {
        ITypeInfo* t = nullptr;
        EXPECT_HRESULT_SUCCEEDED(lib->GetTypeInfoOfGuid(guid, &t));
        TYPEATTR* a = nullptr;
        t->GetTypeAttr(&a);
        // The flags are copied out first, because the TYPEATTR belongs to the type info and is
        // gone after ReleaseTypeAttr.
        const WORD flags = a->wTypeFlags;
        t->ReleaseTypeAttr(a);
        t->Release();
        return flags;
    };
    EXPECT_TRUE(flagsOf(IID__Motrix) & TYPEFLAG_FHIDDEN);
    EXPECT_TRUE(flagsOf(IID__Motrix) & TYPEFLAG_FDUAL);
    EXPECT_TRUE(flagsOf(DIID___Motrix) & TYPEFLAG_FHIDDEN);
    EXPECT_TRUE(flagsOf(CLSID_Motrix) & TYPEFLAG_FCONTROL);

    ITypeInfo* motrix = nullptr;
    ASSERT_HRESULT_SUCCEEDED(lib->GetTypeInfoOfGuid(IID__Motrix, &motrix));
    auto helpOf = [&](const wchar_t* name) {
        std::wstring n = name;
        LPOLESTR names[] = {n.data()};
        MEMBERID id = 0;
        EXPECT_HRESULT_SUCCEEDED(motrix->GetIDsOfNames(names, 1, &id));
        BSTR doc = nullptr;
        motrix->GetDocumentation(id, nullptr, &doc, nullptr, nullptr);
        // GetDocumentation may leave the string null when a member has no help text; this turns
        // that into an empty string, as expected for Throttle below.
        std::wstring r = doc != nullptr ? doc : L"";
        SysFreeString(doc);
        return r;
    };
    EXPECT_EQ(helpOf(L"ThrottleTol"),
              L"Returns/sets the variation in throttle value necessary to cause an event.");
    EXPECT_EQ(
        helpOf(L"IndBrakeTol"),
        L"Returns/sets the variation in independent brake value necessary to cause an event.");
    EXPECT_NE(helpOf(L"LEDSeg1").find(L"2 + 4 = 6"), std::wstring::npos);
    EXPECT_EQ(helpOf(L"Throttle"), L"");
    motrix->Release();

    // The event interface: nine events, dispatch ids 1 to 9.
    ITypeInfo* ev = nullptr;
    ASSERT_HRESULT_SUCCEEDED(lib->GetTypeInfoOfGuid(DIID___Motrix, &ev));
    TYPEATTR* a = nullptr;
    ev->GetTypeAttr(&a);
    EXPECT_EQ(a->cFuncs, 9);
    ev->ReleaseTypeAttr(a);
    ev->Release();

    // MXButtons: mxUnknown 0 to mxBtnHornDn 44.
    ITypeInfo* buttons = nullptr;
    // On entry the number of matches there is room for, on return the number found.
    UINT16 found = 1;
    MEMBERID member = 0;
    std::wstring enumName = L"MXButtons";
    ASSERT_HRESULT_SUCCEEDED(lib->FindName(enumName.data(), 0, &buttons, &member, &found));
    ASSERT_EQ(found, 1);
    buttons->GetTypeAttr(&a);
    EXPECT_EQ(a->cVars, 45);
    buttons->ReleaseTypeAttr(a);
    VARDESC* last = nullptr;
    // Variables are indexed from 0, so 44 is the last of the 45 constants. Its value is 44 as
    // well.
    ASSERT_HRESULT_SUCCEEDED(buttons->GetVarDesc(44, &last));
    EXPECT_EQ(V_I4(last->lpvarValue), 44);
    BSTR lastName = nullptr;
    buttons->GetDocumentation(last->memid, &lastName, nullptr, nullptr, nullptr);
    EXPECT_STREQ(lastName, L"mxBtnHornDn");
    SysFreeString(lastName);
    // The VARDESC is read for its value and its member id, so it is given back after the name
    // lookup and before the type info that allocated it is released.
    buttons->ReleaseVarDesc(last);
    buttons->Release();

    lib->Release();
    coclass->Release();
    info2->Release();
}

}  // namespace
}  // namespace notchbox::com::test
