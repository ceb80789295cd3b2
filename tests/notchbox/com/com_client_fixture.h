/*
 * Gives each client test a COM apartment and a new control, and turns late-bound calls into plain
 * C++ ones. Names become dispatch ids through idOf, get and put go through invoke, and a failure's
 * details come back in an Error. The control is per test, but the hooks and the one scripted
 * controller are shared by the whole process, so a test that changes that world has to put it
 * back.
 */
#pragma once

// The fixture of the client tests: the scripted world's hooks in the test
// DLL, a control made by ProgID, and late-bound calls with their errors.

#include <ocidl.h>
#include <olectl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notchbox/com/notchbox_h.h"
#include "notchbox/com/notchbox_test.h"
#include "tests/notchbox/com/com_client.h"

namespace notchbox::com::test {

// The scripted world of the test DLL; the DLL stays loaded for the whole
// process so that it keeps its controller.
struct Hooks {
    NotchboxTestAddController addController = nullptr;
    NotchboxTestSetEnumerationResult setEnumerationResult = nullptr;
    NotchboxTestQueueReport queueReport = nullptr;
    NotchboxTestUnplug unplug = nullptr;
    NotchboxTestPlug plug = nullptr;
    // The device number from addController; negative until controller() has attached one.
    int controller = -1;
};

inline Hooks& hooks() {
    static Hooks h;
    if (h.addController == nullptr) {
        HMODULE dll = nullptr;
        // This finds the DLL only if it is already loaded, so a control has to be created first,
        // as SetUp does. On failure the pointers stay null and the next call tries again.
        if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, L"Notchbox-test.dll", &dll)) {
            return h;
        }
        h.addController = reinterpret_cast<NotchboxTestAddController>(
            reinterpret_cast<void*>(GetProcAddress(dll, "NotchboxTest_AddController")));
        h.setEnumerationResult = reinterpret_cast<NotchboxTestSetEnumerationResult>(
            reinterpret_cast<void*>(GetProcAddress(dll, "NotchboxTest_SetEnumerationResult")));
        h.queueReport = reinterpret_cast<NotchboxTestQueueReport>(
            reinterpret_cast<void*>(GetProcAddress(dll, "NotchboxTest_QueueReport")));
        h.unplug = reinterpret_cast<NotchboxTestUnplug>(
            reinterpret_cast<void*>(GetProcAddress(dll, "NotchboxTest_Unplug")));
        h.plug = reinterpret_cast<NotchboxTestPlug>(
            reinterpret_cast<void*>(GetProcAddress(dll, "NotchboxTest_Plug")));
    }
    return h;
}

struct Error {
    HRESULT hr;
    SCODE scode;
    std::wstring source;
    std::wstring description;
};

class ComClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The thread becomes a single-threaded apartment, where calls from other apartments arrive
        // as window messages; a test waiting for them has to pump.
        ASSERT_HRESULT_SUCCEEDED(CoInitialize(nullptr));
        control_ = create();
        ASSERT_NE(control_, nullptr);
        ASSERT_NE(hooks().addController, nullptr) << "Notchbox-test.dll has no test hooks";
    }
    // Also runs when an assertion ended SetUp early, hence the null check. The control has to be
    // released before COM is shut down.
    void TearDown() override {
        if (control_ != nullptr) {
            control_->Release();
        }
        CoUninitialize();
    }

    static IDispatch* create() {
        CLSID clsid{};
        if (FAILED(CLSIDFromProgID(L"Notchbox.Motrix", &clsid))) {
            ADD_FAILURE() << "Notchbox.Motrix is not registered";
            return nullptr;
        }
        EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_Motrix));
        IDispatch* d = nullptr;
        const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                            reinterpret_cast<void**>(&d));
        EXPECT_HRESULT_SUCCEEDED(hr);
        return d;
    }

    // A controller attached to the scripted world (once per process).
    static int controller() {
        auto& h = hooks();
        if (h.controller < 0) {
            h.controller = h.addController();
        }
        return h.controller;
    }

    // The caller owns the returned reference and releases it; on failure the test is marked failed
    // and the result is null.
    template <class I>
    static I* as(IUnknown* o, REFIID iid) {
        I* p = nullptr;
        EXPECT_HRESULT_SUCCEEDED(o->QueryInterface(iid, reinterpret_cast<void**>(&p)));
        return p;
    }

    static DISPID idOf(IDispatch* d, const wchar_t* name) {
        std::wstring n = name;
        LPOLESTR names[] = {n.data()};
        DISPID id = DISPID_UNKNOWN;
        EXPECT_HRESULT_SUCCEEDED(d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))
            << "name " << std::string(n.begin(), n.end());
        return id;
    }

    // The arguments go into rgvarg as they stand, so a call with several must list them last to
    // first.
    static HRESULT invoke(IDispatch* d, DISPID id, WORD flags, std::vector<VARIANT> args,
                          VARIANT* result, Error* error) {
        // Automation requires the new value of a property put to be a named argument with this id;
        // other calls pass no named arguments.
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{args.empty() ? nullptr : args.data(),
                          flags == DISPATCH_PROPERTYPUT ? &named : nullptr,
                          static_cast<UINT>(args.size()), flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
        EXCEPINFO ex{};
        UINT argErr = 0;
        const HRESULT hr =
            d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &ex, &argErr);
        if (error != nullptr) {
            *error = Error{hr, ex.scode, ex.bstrSource ? ex.bstrSource : L"",
                           ex.bstrDescription ? ex.bstrDescription : L""};
        }
        // The caller of Invoke owns these strings. They are freed after Error has copied the text,
        // and SysFreeString accepts null for those not filled in.
        SysFreeString(ex.bstrSource);
        SysFreeString(ex.bstrDescription);
        SysFreeString(ex.bstrHelpFile);
        return hr;
    }

    static int get(IDispatch* d, DISPID id) {
        VARIANT v;
        VariantInit(&v);
        EXPECT_HRESULT_SUCCEEDED(invoke(d, id, DISPATCH_PROPERTYGET, {}, &v, nullptr));
        // A Boolean keeps its raw value, so true reads as -1. Another type shows as a number no
        // int16 can reach: VT_I4, which is 3, gives 1000003.
        const int r = V_VT(&v) == VT_BOOL ? V_BOOL(&v)
                      : V_VT(&v) == VT_I2 ? V_I2(&v)
                                          : 1000000 + V_VT(&v);
        VariantClear(&v);
        return r;
    }
    int get(const wchar_t* name) { return get(control_, idOf(control_, name)); }

    static HRESULT put(IDispatch* d, DISPID id, VARIANT v, Error* error = nullptr) {
        return invoke(d, id, DISPATCH_PROPERTYPUT, {v}, nullptr, error);
    }
    HRESULT put(const wchar_t* name, VARIANT v, Error* error = nullptr) {
        return put(control_, idOf(control_, name), v, error);
    }

    IDispatch* control_ = nullptr;
};

}  // namespace notchbox::com::test
