/*
 * Supplies the container's side of the client tests: sinks that record what the control reports, a
 * property bag it can save to and load from, a message pump and builders for VARIANT arguments.
 * Sinks and bag count references but do not delete themselves at zero, so a test can keep them on
 * the stack and check the count afterwards.
 */
#include "tests/notchbox/com/com_client.h"

#include <utility>

namespace notchbox::com::test {

STDMETHODIMP EventSink::QueryInterface(REFIID riid, void** ppv) {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
        *ppv = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP EventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                               EXCEPINFO*, UINT*) {
    Event e{id, {}};
    // rgvarg holds the arguments last to first, so counting down restores their declared order:
    // rgvarg {1, 44} is recorded as {44, 1}.
    for (UINT i = params->cArgs; i-- > 0;) {
        VARIANT v;
        VariantInit(&v);
        VariantChangeType(&v, &params->rgvarg[i], 0, VT_I4);
        // An argument of another type than int16 shows as a large number.
        e.args.push_back(V_VT(&params->rgvarg[i]) == VT_I2 ? V_I4(&v)
                                                           : 1000000 + V_VT(&params->rgvarg[i]));
    }
    events.push_back(e);
    if (id == trigger && onFirst) {
        // The callback is taken out of onFirst before it runs, so an event fired from inside it
        // does not start it again, and a new one it installs stays set.
        auto action = std::move(onFirst);
        onFirst = nullptr;
        action();
    }
    return S_OK;
}

STDMETHODIMP PropertyNotifySink::QueryInterface(REFIID riid, void** ppv) {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPropertyNotifySink)) {
        *ppv = static_cast<IPropertyNotifySink*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

PropertyBag::~PropertyBag() {
    for (auto& entry : values) {
        VariantClear(&entry.second);
    }
}

void PropertyBag::set(const std::wstring& name, const VARIANT& v) {
    VARIANT copy;
    VariantInit(&copy);
    // A deep copy: the caller still clears its own value, and the destructor clears this one.
    VariantCopy(&copy, const_cast<VARIANT*>(&v));
    values.emplace_back(name, copy);
}

std::vector<std::wstring> PropertyBag::names() const {
    std::vector<std::wstring> n;
    for (const auto& entry : values) {
        n.push_back(entry.first);
    }
    return n;
}

// The first entry of that name answers, as set appends without looking for an earlier one. The
// pointer leads into values, so a later set may invalidate it.
const VARIANT* PropertyBag::find(const std::wstring& name) const {
    for (const auto& entry : values) {
        if (entry.first == name) {
            return &entry.second;
        }
    }
    return nullptr;
}

STDMETHODIMP PropertyBag::QueryInterface(REFIID riid, void** ppv) {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPropertyBag)) {
        *ppv = static_cast<IPropertyBag*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP PropertyBag::Read(LPCOLESTR name, VARIANT* v, IErrorLog*) {
    const VARIANT* found = find(name);
    if (found == nullptr) {
        return E_INVALIDARG;
    }
    // VariantInit wipes the type, so the requested one is read first. VT_EMPTY accepts the stored
    // type; with VT_I2, stored text "7" comes back as the number 7.
    const VARTYPE wanted = V_VT(v);
    VariantInit(v);
    if (wanted == VT_EMPTY) {
        return VariantCopy(v, const_cast<VARIANT*>(found));
    }
    return VariantChangeType(v, const_cast<VARIANT*>(found), 0, wanted);
}

STDMETHODIMP PropertyBag::Write(LPCOLESTR name, VARIANT* v) {
    set(name, *v);
    return S_OK;
}

bool pumpUntil(const std::function<bool()>& done) {
    for (int round = 0; round < 400 && !done(); ++round) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // A message just handled may have met the condition, so it is tested again before up to 25
        // ms go into waiting; 400 such rounds make the ten seconds.
        if (done()) {
            break;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 25, QS_ALLINPUT);
    }
    return done();
}

VARIANT i2(short v) {
    VARIANT r;
    VariantInit(&r);
    V_VT(&r) = VT_I2;
    V_I2(&r) = v;
    return r;
}

VARIANT i4(long v) {
    VARIANT r;
    VariantInit(&r);
    V_VT(&r) = VT_I4;
    V_I4(&r) = v;
    return r;
}

VARIANT boolean(bool v) {
    VARIANT r;
    VariantInit(&r);
    V_VT(&r) = VT_BOOL;
    V_BOOL(&r) = v ? VARIANT_TRUE : VARIANT_FALSE;
    return r;
}

// The caller owns the BSTR (VariantClear).
VARIANT text(const wchar_t* v) {
    VARIANT r;
    VariantInit(&r);
    V_VT(&r) = VT_BSTR;
    V_BSTR(&r) = SysAllocString(v);
    return r;
}

}  // namespace notchbox::com::test
