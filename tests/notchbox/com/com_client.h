#pragma once

// What a container of the control brings along, for the client tests: a
// client site answering the ambient UserMode, an event sink, a property-change
// sink, a property bag of its own, and late-bound calls through IDispatch.

#include <ocidl.h>
#include <olectl.h>
#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/notchbox/com/client_site.h"

namespace notchbox::com::test {

// Records every event the control fires: dispatch id and arguments, first to last.
// onFirst, when set, runs once, on the first event whose id is trigger.
class EventSink final : public IDispatch {
  public:
    struct Event {
        DISPID id;
        std::vector<int> args;
        bool operator==(const Event&) const = default;
    };
    std::vector<Event> events;
    std::function<void()> onFirst;
    DISPID trigger = 1;
    ULONG refs = 0;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                        UINT*) override;
};

// Records the dispatch id of every change; onChanged, when set, runs on each.
class PropertyNotifySink final : public IPropertyNotifySink {
  public:
    std::vector<DISPID> changed;
    std::function<void()> onChanged;
    ULONG refs = 0;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP OnChanged(DISPID id) override {
        changed.push_back(id);
        if (onChanged) {
            onChanged();
        }
        return S_OK;
    }
    STDMETHODIMP OnRequestEdit(DISPID) override { return S_OK; }
};

// Named values in the order they were written; a missing name answers
// E_INVALIDARG, as a container's bag does.
class PropertyBag final : public IPropertyBag {
  public:
    PropertyBag() = default;
    ~PropertyBag();
    PropertyBag(const PropertyBag&) = delete;
    PropertyBag& operator=(const PropertyBag&) = delete;

    std::vector<std::pair<std::wstring, VARIANT>> values;
    ULONG refs = 0;

    void set(const std::wstring& name, const VARIANT& v);
    std::vector<std::wstring> names() const;
    const VARIANT* find(const std::wstring& name) const;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP Read(LPCOLESTR name, VARIANT* v, IErrorLog*) override;
    STDMETHODIMP Write(LPCOLESTR name, VARIANT* v) override;
};

// Handles the thread's messages until done() or about ten seconds of
// waiting have passed (a bound, not a measurement); returns done().
bool pumpUntil(const std::function<bool()>& done);

VARIANT i2(short v);
VARIANT i4(long v);
VARIANT boolean(bool v);
VARIANT text(const wchar_t* v);

}  // namespace notchbox::com::test
