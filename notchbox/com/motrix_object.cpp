/*
 * Puts the portable control, motrix_, behind the COM interfaces a container expects: Automation,
 * events, persistence and embedding. A host's call checks its pointers and then, where it reaches
 * motrix_, runs inside guard or call, which turn C++ exceptions into HRESULTs and leave the last
 * control error in raised_ for Invoke to report. Events go the other way: motrix_ calls methods
 * such as ButtonChange, and fire passes them to the sinks held by events_. The flags initialised_,
 * containerInitialised_ and dirty_ tie the persistence methods to the property calls, so their
 * order matters. motrix_ is built on loop_ and hid_, so it is made after them and destroyed before
 * loop_.
 */
#include "notchbox/com/motrix_object.h"

#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

#include "control/motrix_properties.h"
#include "notchbox/com/binding.h"
#include "notchbox/com/enumerators.h"
#include "notchbox/com/property_stream.h"
#include "runtime/wide_text.h"

namespace notchbox::com {

// Raised as the last step of MotrixObject's constructor and lowered in its destructor, so an
// object whose constructor throws is not counted. Atomic because objects may live on different
// threads.
std::atomic<long> g_objects{0};
std::atomic<long> g_locks{0};

namespace {

// Text crosses to and from the container as BSTRs; what is not valid text is
// replaced by U+FFFD, never dropped.
std::wstring wide(std::string_view text) {
    return levrix::utf8ToWide(text, levrix::Invalid::Replace).value();
}

// An empty BSTR may be a null pointer.
std::string narrow(const wchar_t* text, std::size_t length) {
    if (length == 0) {
        return {};
    }
    return levrix::wideToUtf8(std::wstring_view(text, length), levrix::Invalid::Replace).value();
}

// A failure of the container's own bag or stream, passed on as it came.
struct HostFailure {
    // guard returns this code unchanged and clears raised_, so the container sees its own HRESULT
    // and not an error text of the control's.
    HRESULT hr;
};

// Takes the pointer by reference and nulls it, so a second call does nothing. Null is accepted,
// which lets cleanup code call it without checking how far things got.
template <class I>
void release(I*& p) {
    if (p != nullptr) {
        p->Release();
        p = nullptr;
    }
}

// The container's IPropertyBag behind the control's property-bag port.
class ComBagReader final : public PropertyBag {
  public:
    // The bag and the log are borrowed without AddRef: the reader is a temporary that lives for
    // one Load call, while the container keeps both alive.
    ComBagReader(IPropertyBag& bag, IErrorLog* log) : bag_(bag), log_(log) {}
    // Text is read by the control's own rule for saved text (a decimal
    // integer with at most one sign, or True/False), the same on every
    // platform: Wine's VarI2FromStr takes "+-7" for -7. Every other value
    // goes through the system's conversion to a 16-bit integer.
    std::optional<std::string> read(std::string_view name) const override {
        const std::wstring key = wide(name);
        VARIANT v;
        // VT_EMPTY on entry tells the bag that no particular type is wanted, so the value comes
        // back in whatever type it was stored as.
        VariantInit(&v);
        const HRESULT hr = bag_.Read(key.c_str(), &v, log_);
        if (hr == E_INVALIDARG) {
            return std::nullopt;  // the bag has no such value
        }
        if (FAILED(hr)) {
            throw HostFailure{hr};
        }
        // Frees the string or object inside v on every way out from here, throws included. The
        // text returned below is copied by narrow before this destructor runs.
        struct Clear {
            VARIANT& v;
            ~Clear() { VariantClear(&v); }
        } clear{v};
        if (V_VT(&v) == VT_EMPTY) {
            return std::nullopt;
        }
        if (V_VT(&v) == VT_BSTR) {
            return narrow(V_BSTR(&v), SysStringLen(V_BSTR(&v)));
        }
        VARIANT n;
        VariantInit(&n);
        // The invariant locale keeps the result independent of the user's regional settings. A
        // VT_BOOL true becomes -1 and is returned as "-1"; a VT_I4 of 40000 exceeds 32767 and
        // gives DISP_E_OVERFLOW.
        const HRESULT converted = VariantChangeTypeEx(&n, &v, LOCALE_INVARIANT, 0, VT_I2);
        if (converted == E_OUTOFMEMORY) {
            throw std::bad_alloc();
        }
        if (converted == DISP_E_OVERFLOW) {
            throw ControlError(
                errors::kOverflow, "Motrix",
                "Overflow: the saved " + std::string(name) + " does not fit a 16-bit integer");
        }
        if (FAILED(converted)) {
            throw ControlError(errors::kTypeMismatch, "Motrix",
                               "Type mismatch: the saved " + std::string(name) +
                                   " is not a number (variant type " + std::to_string(V_VT(&v)) +
                                   ")");
        }
        // n holds a plain 16-bit integer here, which owns nothing, so it needs no VariantClear.
        return std::to_string(V_I2(&n));
    }
    // The port has both directions, but this bag serves loading, so a write is dropped.
    void write(std::string_view, std::string_view) override {}

  private:
    IPropertyBag& bag_;
    IErrorLog* log_;
};

// Writes each value in the property's own Automation type.
class ComBagWriter final : public PropertyBag {
  public:
    ComBagWriter(IPropertyBag& bag, std::function<VARTYPE(const std::wstring&)> typeOf)
        : bag_(bag), typeOf_(std::move(typeOf)) {}
    // Nothing can be read back through the writer: every name is reported as missing.
    std::optional<std::string> read(std::string_view) const override { return std::nullopt; }
    void write(std::string_view name, std::string_view text) override {
        const std::wstring key = wide(name);
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = VT_I2;
        // The text must be a decimal integer that fits 16 bits. stoi throws on text that is not a
        // number, which guard reports as E_FAIL; the cast itself checks no range.
        V_I2(&v) = static_cast<SHORT>(std::stoi(std::string(text)));
        if (typeOf_(key) == VT_BOOL) {
            // Kept as stored: a COM boolean is a 16-bit number.
            const SHORT raw = V_I2(&v);
            // The number is copied out first because V_I2 and V_BOOL share the VARIANT's storage.
            // A stored 1 goes out as VT_BOOL 1 and is not normalised to VARIANT_TRUE, which is -1.
            V_VT(&v) = VT_BOOL;
            V_BOOL(&v) = raw;
        }
        const HRESULT hr = bag_.Write(key.c_str(), &v);
        if (FAILED(hr)) {
            throw HostFailure{hr};
        }
    }

  private:
    IPropertyBag& bag_;
    std::function<VARTYPE(const std::wstring&)> typeOf_;
};

// Grows the buffer until the path fits. On truncation GetModuleFileNameW returns the full buffer
// size, so only a result below the size is a complete path; the sizes tried are 260, 520, 1040 and
// so on.
std::wstring modulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(g_module, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) {
            throw std::runtime_error("GetModuleFileNameW failed");
        }
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace

// ---- connection points ---------------------------------------------------

ConnectionPoint::~ConnectionPoint() {
    // Gives back the references Advise took for sinks that were not disconnected.
    for (auto& entry : sinks_) {
        entry.second->Release();
    }
}

// Copies the connections and takes a reference on each sink, so a handler may call Advise or
// Unadvise while the caller loops without upsetting the iteration or freeing a sink in use. The
// caller must Release every entry. Reserving first means push_back cannot throw after an AddRef.
std::vector<ConnectionPoint::Connection> ConnectionPoint::snapshot() const {
    std::vector<Connection> list;
    list.reserve(sinks_.size());
    for (const auto& entry : sinks_) {
        entry.second->AddRef();
        list.push_back({entry.first, entry.second});
    }
    return list;
}

// Tells whether a snapshot entry is still live. The firing loops ask just before each call, so a
// sink that an earlier handler disconnected is skipped even though the snapshot still holds it.
bool ConnectionPoint::connected(const Connection& c) const {
    const auto it = sinks_.find(c.cookie);
    return it != sinks_.end() && it->second == c.sink;
}

// The point answers IUnknown with itself, not with the control, so it is a COM object with its own
// identity. The control's interfaces are reached through GetConnectionPointContainer.
STDMETHODIMP ConnectionPoint::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IConnectionPoint)) {
        *ppv = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// The point is a member of the control and has no count of its own: a reference to it keeps the
// whole control alive, and releasing it may destroy the control and this point with it.
STDMETHODIMP_(ULONG) ConnectionPoint::AddRef() {
    return owner_.AddRef();
}

STDMETHODIMP_(ULONG) ConnectionPoint::Release() {
    return owner_.Release();
}

STDMETHODIMP ConnectionPoint::GetConnectionInterface(IID* piid) {
    NOTCHBOX_OWNER_THREAD_ONLY(owner_);
    if (piid == nullptr) {
        return E_POINTER;
    }
    *piid = iid_;
    return S_OK;
}

STDMETHODIMP ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** ppcpc) {
    NOTCHBOX_OWNER_THREAD_ONLY(owner_);
    if (ppcpc == nullptr) {
        return E_POINTER;
    }
    *ppcpc = static_cast<IConnectionPointContainer*>(&owner_);
    (*ppcpc)->AddRef();
    return S_OK;
}

STDMETHODIMP ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    NOTCHBOX_OWNER_THREAD_ONLY(owner_);
    if (cookie == nullptr) {
        return E_POINTER;
    }
    *cookie = 0;
    if (sink == nullptr) {
        return E_POINTER;
    }
    // An event sink is any IDispatch (a script's object need not know the
    // event interface's IID).
    IUnknown* typed = nullptr;
    if (FAILED(sink->QueryInterface(iid_, reinterpret_cast<void**>(&typed)))) {
        // The fallback to IDispatch holds for the event interface alone, since fire calls nothing
        // but IDispatch::Invoke. PropertyChanged calls OnChanged through the IPropertyNotifySink
        // vtable, so a sink lacking that interface must be refused here.
        if (IsEqualIID(iid_, IID_IPropertyNotifySink) ||
            FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&typed)))) {
            return CONNECT_E_CANNOTCONNECT;
        }
    }
    try {
        // The map takes over the reference QueryInterface returned. If the insertion throws, the
        // reference is given back and nextCookie_ stays as it was, with *cookie still 0.
        sinks_.emplace(nextCookie_, typed);
    } catch (const std::bad_alloc&) {
        typed->Release();
        return E_OUTOFMEMORY;
    }
    *cookie = nextCookie_++;
    return S_OK;
}

STDMETHODIMP ConnectionPoint::Unadvise(DWORD cookie) {
    NOTCHBOX_OWNER_THREAD_ONLY(owner_);
    const auto it = sinks_.find(cookie);
    if (it == sinks_.end()) {
        return CONNECT_E_NOCONNECTION;
    }
    // The entry leaves the map before Release, because releasing the sink may run its destructor,
    // which may call back into this connection point.
    IUnknown* sink = it->second;
    sinks_.erase(it);
    sink->Release();
    return S_OK;
}

STDMETHODIMP ConnectionPoint::EnumConnections(IEnumConnections** ppEnum) {
    NOTCHBOX_OWNER_THREAD_ONLY(owner_);
    if (ppEnum == nullptr) {
        return E_POINTER;
    }
    *ppEnum = nullptr;
    try {
        // The list is copied at the time of the call, so a later Advise or Unadvise does not
        // change which entries it contains.
        std::vector<CONNECTDATA> list;
        for (const auto& entry : sinks_) {
            list.push_back(CONNECTDATA{entry.second, entry.first});
        }
        return Enumerator<IEnumConnections, CONNECTDATA>::create(std::move(list), ppEnum);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// ---- the object ----------------------------------------------------------

MotrixObject::MotrixObject()
    : events_(*this, DIID___Motrix), propertyNotify_(*this, IID_IPropertyNotifySink) {
    // The type library is read from the module's own file, and REGKIND_NONE keeps the load from
    // writing to the registry. Three pointers result: typeLib_, then dispatchInfo_ for the
    // dispatch view, then interfaceInfo_ for the vtable view.
    HRESULT hr = LoadTypeLibEx(modulePath().c_str(), REGKIND_NONE, &typeLib_);
    if (SUCCEEDED(hr)) {
        hr = typeLib_->GetTypeInfoOfGuid(IID__Motrix, &dispatchInfo_);
    }
    if (SUCCEEDED(hr)) {
        // A dual interface's dispatch part hands calls to its vtable part;
        // DispInvoke calls the vtable part directly.
        HREFTYPE ref = 0;
        // Index -1 is how ITypeInfo is asked for the other half of a dual interface.
        hr = dispatchInfo_->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref);
        if (SUCCEEDED(hr)) {
            hr = dispatchInfo_->GetRefTypeInfo(ref, &interfaceInfo_);
        }
    }
    if (FAILED(hr)) {
        // A constructor that throws does not get its destructor run, so the raw COM pointers must
        // be released by hand here and in the catch block below.
        release(interfaceInfo_);
        release(dispatchInfo_);
        release(typeLib_);
        throw std::runtime_error("the type library of Notchbox.dll cannot be loaded");
    }
    try {
        // The order is fixed: Motrix is given references to the loop and the binding, so both must
        // exist first.
        hid_ = makeBinding();
        loop_ = std::make_unique<MessageWindowLoop>(g_module);
        motrix_ = std::make_unique<Motrix>(*loop_, *hid_, static_cast<ControlSite&>(*this));
    } catch (...) {
        release(interfaceInfo_);
        release(dispatchInfo_);
        release(typeLib_);
        throw;
    }
    // From here motrix_ reports its events to this object.
    motrix_->setEventSink(this);
    // The object inherits IUnknown through several interfaces, so one must be named. _Motrix is
    // the base QueryInterface also uses for IUnknown.
    loop_->holdDuringTicks(static_cast<_Motrix*>(this));
    ++g_objects;
}

// Runs on the way out of destroy. In-place state is taken down first, while the site, the control
// and the loop still exist; the type information goes last.
MotrixObject::~MotrixObject() {
    deactivateInPlace();
    release(viewSink_);
    release(adviseHolder_);
    // The control goes first: it closes the device and stops its timer.
    motrix_.reset();
    // motrix_ keeps a reference to the loop, so the loop may go only after it.
    loop_.reset();
    release(site_);
    release(interfaceInfo_);
    release(dispatchInfo_);
    release(typeLib_);
    --g_objects;
}

// Each interface has its own vtable pointer inside the object, so the cast must name the exact
// base before the result becomes a void*. IUnknown, IDispatch and _Motrix share one pointer, which
// keeps the object's identity the same however it is asked for. An unknown IID sets *ppv to null.
STDMETHODIMP MotrixObject::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    void* p = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
        IsEqualIID(riid, IID__Motrix)) {
        p = static_cast<_Motrix*>(this);
    } else if (IsEqualIID(riid, IID_IConnectionPointContainer)) {
        p = static_cast<IConnectionPointContainer*>(this);
    } else if (IsEqualIID(riid, IID_IProvideClassInfo) ||
               IsEqualIID(riid, IID_IProvideClassInfo2)) {
        p = static_cast<IProvideClassInfo2*>(this);
    } else if (IsEqualIID(riid, IID_IPersist) || IsEqualIID(riid, IID_IPersistPropertyBag)) {
        p = static_cast<IPersistPropertyBag*>(this);
    } else if (IsEqualIID(riid, IID_IPersistStreamInit)) {
        p = static_cast<IPersistStreamInit*>(this);
    } else if (IsEqualIID(riid, IID_IOleObject)) {
        p = static_cast<IOleObject*>(this);
    } else if (IsEqualIID(riid, IID_IOleWindow) || IsEqualIID(riid, IID_IOleInPlaceObject)) {
        p = static_cast<IOleInPlaceObject*>(this);
    } else if (IsEqualIID(riid, IID_IOleInPlaceActiveObject)) {
        p = static_cast<IOleInPlaceActiveObject*>(this);
    } else if (IsEqualIID(riid, IID_IViewObject) || IsEqualIID(riid, IID_IViewObject2)) {
        p = static_cast<IViewObject2*>(this);
    } else if (IsEqualIID(riid, IID_IOleControl)) {
        p = static_cast<IOleControl*>(this);
    } else if (IsEqualIID(riid, IID_IQuickActivate)) {
        p = static_cast<IQuickActivate*>(this);
    } else if (IsEqualIID(riid, IID_ISupportErrorInfo)) {
        p = static_cast<ISupportErrorInfo*>(this);
    }
    *ppv = p;
    if (p == nullptr) {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) MotrixObject::AddRef() {
    return ++refs_;
}

STDMETHODIMP_(ULONG) MotrixObject::Release() {
    // The count is kept in a local because the object may already be deleted when this method
    // returns.
    const ULONG n = --refs_;
    if (n == 0) {
        // Another apartment's thread may drop the last reference (a raw
        // pointer used there): the teardown tells the container and takes
        // the windows down, which only the owner's thread can do. Should the
        // owner's thread be gone, its windows went with it.
        if (onOwnerThread() || !loop_->post(&MotrixObject::destroyPosted, this)) {
            destroy();
        }
    }
    return n;
}

// With the count at 1, a callback's AddRef and Release go 1, 2, 1. Left at 0 they would go 0, 1,
// 0, and the second 0 would start the destruction again.
void MotrixObject::destroy() {
    // The container's callbacks during the teardown may take and drop
    // references: none of them reaches 0 again.
    refs_ = 1;
    delete this;
}

// Has the plain function shape that MessageWindowLoop::post takes, with the object as its
// argument. The object, its loop_ included, is gone when this returns, so nothing may touch it
// afterwards.
void MotrixObject::destroyPosted(void* object) {
    static_cast<MotrixObject*>(object)->destroy();
}

// ---- errors --------------------------------------------------------------

HRESULT MotrixObject::raise(HRESULT hr, const std::wstring& source,
                            const std::wstring& description) {
    // Records the error twice: in raised_, from which Invoke fills its caller's EXCEPINFO, and
    // below in the thread's error object, which vtable callers read. If the error object cannot be
    // made, hr is still returned, just without a description there.
    raised_ = RaisedError{hr, source, description};
    ICreateErrorInfo* create = nullptr;
    if (SUCCEEDED(CreateErrorInfo(&create))) {
        create->SetGUID(IID__Motrix);
        create->SetSource(const_cast<LPOLESTR>(source.c_str()));
        create->SetDescription(const_cast<LPOLESTR>(description.c_str()));
        IErrorInfo* info = nullptr;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
            SetErrorInfo(0, info);
            // SetErrorInfo keeps its own reference, so this one is given back.
            info->Release();
        }
        create->Release();
    }
    return hr;
}

// The boundary no C++ exception may cross. A ControlError keeps its own HRESULT, source and
// description, a HostFailure passes through, bad_alloc becomes E_OUTOFMEMORY, and other standard
// exceptions become E_FAIL with their text. bad_alloc derives from std::exception, so its handler
// has to come before that one.
HRESULT MotrixObject::guard(const std::function<void()>& fn) {
    // A property bag or a handler may release the container's last reference.
    const Hold hold(*this);
    try {
        fn();
        // A failure of a call made inside fn (by a handler) is not this one's.
        raised_.reset();
        return S_OK;
    } catch (const ControlError& e) {
        return raise(static_cast<HRESULT>(e.hresult()), wide(e.source()), wide(e.description()));
    } catch (const HostFailure& e) {
        // Without this, Invoke would find an error left by a nested call and report it in place of
        // the host's code.
        raised_.reset();
        return e.hr;
    } catch (const std::bad_alloc&) {
        raised_.reset();
        return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        return raise(E_FAIL, L"Motrix", wide(e.what()));
    }
}

// The way in for properties and methods. A script that creates the object without Load or InitNew
// gets the defaults on its first call, ahead of what fn does.
HRESULT MotrixObject::call(const std::function<void()>& fn) {
    return guard([&] {
        if (!initialised_) {
            // Set before InitNew runs, so a call that comes back in while it runs does not
            // initialise a second time. containerInitialised_ is left alone: the container may
            // still call InitNew itself later.
            initialised_ = true;
            motrix_->InitNew();
        }
        fn();
    });
}

template <class T, class Get>
HRESULT MotrixObject::get(T* out, Get getter) {
    // The pointer is checked outside call, so a null one does not trigger the first-use
    // initialisation. *out is assigned after the getter returns, so a getter that throws leaves it
    // untouched.
    if (out == nullptr) {
        return E_POINTER;
    }
    return call([&] { *out = static_cast<T>(getter()); });
}

STDMETHODIMP MotrixObject::InterfaceSupportsErrorInfo(REFIID riid) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    // S_OK tells a caller that the error object raise left on the thread belongs to a failed
    // _Motrix call.
    return IsEqualIID(riid, IID__Motrix) ? S_OK : S_FALSE;
}

// ---- IDispatch -----------------------------------------------------------

STDMETHODIMP MotrixObject::GetTypeInfoCount(UINT* count) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    if (count == nullptr) {
        return E_POINTER;
    }
    *count = 1;
    return S_OK;
}

STDMETHODIMP MotrixObject::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    if (info == nullptr) {
        return E_POINTER;
    }
    *info = nullptr;
    if (index != 0) {
        return DISP_E_BADINDEX;
    }
    // The caller receives its own reference and must release it.
    dispatchInfo_->AddRef();
    *info = dispatchInfo_;
    return S_OK;
}

STDMETHODIMP MotrixObject::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID,
                                         DISPID* ids) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    if (!IsEqualIID(riid, IID_NULL)) {
        return DISP_E_UNKNOWNINTERFACE;
    }
    if ((names == nullptr || ids == nullptr) && count != 0) {
        return E_POINTER;
    }
    return DispGetIDsOfNames(interfaceInfo_, names, count, ids);
}

STDMETHODIMP MotrixObject::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                                  VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    if (!IsEqualIID(riid, IID_NULL)) {
        return DISP_E_UNKNOWNINTERFACE;
    }
    // Named arguments are counted within cArgs, so they cannot outnumber it: a property put has
    // cArgs 1 and cNamedArgs 1.
    if (params == nullptr || (params->cArgs != 0 && params->rgvarg == nullptr) ||
        (params->cNamedArgs != 0 && params->rgdispidNamedArgs == nullptr) ||
        params->cNamedArgs > params->cArgs) {
        return E_INVALIDARG;
    }
    // DispInvoke writes the argument's index even for a caller that gave none.
    UINT ignored = 0;
    // The caller's EXCEPINFO may be uninitialised: it is only ever written.
    EXCEPINFO filled{};
    // Drops an error left by an earlier vtable call, which would otherwise be reported as this
    // call's.
    raised_.reset();
    AddRef();  // an event handler inside the call may release the caller's last reference
    // interfaceInfo_ describes the _Motrix vtable, and DispInvoke calls through the pointer by the
    // offsets found there, so the pointer must be exactly that base.
    HRESULT hr = DispInvoke(static_cast<_Motrix*>(this), interfaceInfo_, id, flags, params, result,
                            &filled, argErr != nullptr ? argErr : &ignored);
    if (raised_) {
        // The control's own error, as raised, over what DispInvoke made of it.
        SysFreeString(filled.bstrSource);
        SysFreeString(filled.bstrDescription);
        SysFreeString(filled.bstrHelpFile);
        filled = EXCEPINFO{};
        filled.scode = raised_->hr;
        filled.bstrSource = SysAllocString(raised_->source.c_str());
        filled.bstrDescription = SysAllocString(raised_->description.c_str());
        hr = DISP_E_EXCEPTION;
        raised_.reset();
    }
    // The strings in filled have one owner: they pass to the caller together with the structure,
    // or they are freed here. SysFreeString accepts null.
    if (hr == DISP_E_EXCEPTION && excepInfo != nullptr) {
        *excepInfo = filled;
    } else {
        SysFreeString(filled.bstrSource);
        SysFreeString(filled.bstrDescription);
        SysFreeString(filled.bstrHelpFile);
    }
    // This may be the last reference, so only the local hr is used after it.
    Release();
    return hr;
}

// ---- _Motrix -------------------------------------------------------------

// Each property through its row of the control's list: booleans as COM
// booleans, AudioOn as stored.
#define NOTCHBOX_PROPERTY(Name, DispatchId, Type, ReadOnly, SaveSlot, Default)                    \
    STDMETHODIMP MotrixObject::get_##Name(NOTCHBOX_COM_TYPE_##Type* value) {                      \
        NOTCHBOX_OWNER_THREAD_ONLY(*this);                                                        \
        static constexpr const MotrixProperty* row = findMotrixProperty(#Name);                   \
        return get(value,                                                                         \
                   [this] { return static_cast<NOTCHBOX_COM_TYPE_##Type>(row->get(*motrix_)); }); \
    }                                                                                             \
    STDMETHODIMP MotrixObject::put_##Name(NOTCHBOX_COM_TYPE_##Type value) {                       \
        NOTCHBOX_OWNER_THREAD_ONLY(*this);                                                        \
        static constexpr const MotrixProperty* row = findMotrixProperty(#Name);                   \
        return call([&] { row->put(*motrix_, value); });                                          \
    }
#include "control/motrix_properties.def"

STDMETHODIMP MotrixObject::Restart(VARIANT* opened) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    if (opened == nullptr) {
        return E_POINTER;
    }
    // VariantInit and not VariantClear, since the caller's VARIANT may hold garbage. If the call
    // fails, the caller finds VT_EMPTY.
    VariantInit(opened);
    return call([&] {
        const bool result = motrix_->Restart();
        V_VT(opened) = VT_BOOL;
        V_BOOL(opened) = result ? VARIANT_TRUE : VARIANT_FALSE;
    });
}

STDMETHODIMP MotrixObject::GetButtonName(::MXButtons iButton, BSTR* name) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    if (name == nullptr) {
        return E_POINTER;
    }
    *name = nullptr;
    return call([&] {
        // The type library and the control each have their own MXButtons enumeration; the cast
        // carries the number across unchanged.
        const std::wstring text =
            wide(motrix_->GetButtonName(static_cast<notchbox::MXButtons>(iButton)));
        *name = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        // Thrown so that guard answers E_OUTOFMEMORY, with *name still null.
        if (*name == nullptr) {
            throw std::bad_alloc();
        }
    });
}

// ---- events and notifications ----------------------------------------------

void MotrixObject::fire(DISPID id, std::initializer_list<std::int16_t> args) {
    // Automation passes arguments last to first.
    std::vector<VARIANTARG> v(args.size());
    // Filled from the back: ButtonChange(4, 1) puts 4 in v[1] and 1 in v[0], which a handler
    // receives as index 4, state 1.
    std::size_t i = args.size();
    for (const std::int16_t a : args) {
        --i;
        VariantInit(&v[i]);
        V_VT(&v[i]) = VT_I2;
        V_I2(&v[i]) = a;
    }
    DISPPARAMS params{v.data(), nullptr, static_cast<UINT>(v.size()), 0};
    // While the container has frozen events they are dropped, not queued:
    // what MFC's controls do (ATL's would fire them regardless).
    if (freezeCount_ > 0) {
        return;
    }
    AddRef();  // a handler may release the control
    // Works on a snapshot, so handlers may connect and disconnect freely. The cast to IDispatch
    // holds because Advise admits only sinks that answered for the event interface or for
    // IDispatch.
    for (const auto& c : events_.snapshot()) {
        // A failing handler is the container's business; the others still hear.
        if (events_.connected(c)) {
            static_cast<IDispatch*>(c.sink)->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT,
                                                    DISPATCH_METHOD, &params, nullptr, nullptr,
                                                    nullptr);
        }
        c.sink->Release();
    }
    Release();
}

// The numbers 1 to 9 in this group are the DISPIDs of the event interface and must agree with the
// type library: hosts bind their handlers by them.
void MotrixObject::ButtonChange(std::int16_t index, std::int16_t state) {
    fire(1, {index, state});
}
void MotrixObject::ReverserChange(std::int16_t newVal) {
    fire(2, {newVal});
}
void MotrixObject::ThrottleChange(std::int16_t newVal) {
    fire(3, {newVal});
}
void MotrixObject::AutoBrakeChange(std::int16_t newVal) {
    fire(4, {newVal});
}
void MotrixObject::IndBrakeChange(std::int16_t newVal) {
    fire(5, {newVal});
}
void MotrixObject::BailOffChange(std::int16_t newVal) {
    fire(6, {newVal});
}
void MotrixObject::Switch1Change(std::int16_t newVal) {
    fire(7, {newVal});
}
void MotrixObject::Switch2Change(std::int16_t newVal) {
    fire(8, {newVal});
}
void MotrixObject::Unplugged() {
    fire(9, {});
}

// Works on a copy because GetIDsOfNames takes non-const names. The call's result is ignored: a
// name it does not find leaves DISPID_UNKNOWN, which is -1.
DISPID MotrixObject::dispatchId(const std::wstring& name) const {
    std::wstring copy = name;
    LPOLESTR names[] = {copy.data()};
    DISPID id = DISPID_UNKNOWN;
    dispatchInfo_->GetIDsOfNames(names, 1, &id);
    return id;
}

// Finds the getter with the property's id and takes its return type. This needs the dispatch view:
// in the vtable view a getter returns an HRESULT and the value is an out parameter. If the type
// attributes cannot be read or no getter matches, the answer is VT_I2.
VARTYPE MotrixObject::propertyType(const std::wstring& name) const {
    const DISPID id = dispatchId(name);
    TYPEATTR* attr = nullptr;
    VARTYPE vt = VT_I2;
    if (FAILED(dispatchInfo_->GetTypeAttr(&attr))) {
        return vt;
    }
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        FUNCDESC* f = nullptr;
        if (FAILED(dispatchInfo_->GetFuncDesc(i, &f))) {
            continue;
        }
        // A getter and a setter share one id, so invkind has to tell them apart.
        if (f->memid == id && f->invkind == INVOKE_PROPERTYGET) {
            vt = f->elemdescFunc.tdesc.vt;
        }
        dispatchInfo_->ReleaseFuncDesc(f);
    }
    dispatchInfo_->ReleaseTypeAttr(attr);
    return vt;
}

// Tells run mode (true) from design mode. A value in quickUserMode_ wins without asking the site.
// Otherwise false results only when the container's ambient property says so; a missing site, a
// site without IDispatch or a failed query all count as run mode.
bool MotrixObject::AmbientUserMode() const {
    if (quickUserMode_) {
        return *quickUserMode_;
    }
    // Without a container (a script's CreateObject) the control runs.
    if (site_ == nullptr) {
        return true;
    }
    IDispatch* ambient = nullptr;
    if (FAILED(site_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&ambient)))) {
        return true;
    }
    VARIANT v;
    VariantInit(&v);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    bool userMode = true;
    if (SUCCEEDED(ambient->Invoke(DISPID_AMBIENT_USERMODE, IID_NULL, LOCALE_USER_DEFAULT,
                                  DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr)) &&
        SUCCEEDED(VariantChangeType(&v, &v, 0, VT_BOOL))) {
        userMode = V_BOOL(&v) != VARIANT_FALSE;
    }
    VariantClear(&v);
    ambient->Release();
    return userMode;
}

void MotrixObject::PropertyChanged(std::string_view name) {
    // Set before the sinks are told, so one that asks IsDirty from OnChanged already gets S_OK.
    dirty_ = true;
    const DISPID id = dispatchId(wide(name));
    for (const auto& c : propertyNotify_.snapshot()) {
        if (propertyNotify_.connected(c)) {
            // The cast relies on Advise having refused sinks that lack IPropertyNotifySink.
            static_cast<IPropertyNotifySink*>(c.sink)->OnChanged(id);
        }
        c.sink->Release();
    }
}

// ---- IConnectionPointContainer, IProvideClassInfo2 -------------------------

STDMETHODIMP MotrixObject::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    if (ppEnum == nullptr) {
        return E_POINTER;
    }
    *ppEnum = nullptr;
    try {
        return Enumerator<IEnumConnectionPoints, IConnectionPoint*>::create(
            {&events_, &propertyNotify_}, ppEnum);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

STDMETHODIMP MotrixObject::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    if (ppCP == nullptr) {
        return E_POINTER;
    }
    *ppCP = nullptr;
    if (IsEqualIID(riid, DIID___Motrix)) {
        *ppCP = &events_;
    } else if (IsEqualIID(riid, IID_IPropertyNotifySink)) {
        *ppCP = &propertyNotify_;
    } else {
        return CONNECT_E_NOCONNECTION;
    }
    (*ppCP)->AddRef();
    return S_OK;
}

STDMETHODIMP MotrixObject::GetClassInfo(ITypeInfo** info) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    if (info == nullptr) {
        return E_POINTER;
    }
    // The coclass description, from which a host can find the control's default event interface.
    return typeLib_->GetTypeInfoOfGuid(CLSID_Motrix, info);
}

STDMETHODIMP MotrixObject::GetGUID(DWORD kind, GUID* guid) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    if (guid == nullptr) {
        return E_POINTER;
    }
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
        *guid = GUID_NULL;
        return E_INVALIDARG;
    }
    *guid = DIID___Motrix;
    return S_OK;
}

// ---- persistence ---------------------------------------------------------

STDMETHODIMP MotrixObject::GetClassID(CLSID* clsid) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    if (clsid == nullptr) {
        return E_POINTER;
    }
    *clsid = CLSID_Motrix;
    return S_OK;
}

STDMETHODIMP MotrixObject::InitNew() {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    // Tests the container's flag and not initialised_, so the implicit initialisation done by call
    // does not block a later InitNew. After a successful Load or InitNew, this one is refused.
    if (containerInitialised_) {
        return E_UNEXPECTED;  // already loaded or initialised by the container
    }
    return guard([this] {
        initialised_ = true;
        motrix_->InitNew();
        // Reached only if the control's InitNew did not throw, so after a failure the container
        // may try again. dirty_ is cleared last because PropertyChanged, if raised on the way,
        // sets it.
        containerInitialised_ = true;
        dirty_ = false;
    });
}

STDMETHODIMP MotrixObject::Load(IPropertyBag* bag, IErrorLog* log) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    if (bag == nullptr) {
        return E_POINTER;
    }
    return guard([&] {
        // Set before reading, so that call does not reset the control to its defaults later, over
        // what was loaded.
        initialised_ = true;
        motrix_->ReadProperties(ComBagReader(*bag, log));
        containerInitialised_ = true;
        dirty_ = false;
    });
}

STDMETHODIMP MotrixObject::Save(IPropertyBag* bag, BOOL clearDirty, BOOL) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    if (bag == nullptr) {
        return E_POINTER;
    }
    // Values equal to their defaults are left out even when asked for all:
    // a missing value reads back as the default.
    return guard([&] {
        // The writer asks propertyType for each name, so booleans reach the bag as VT_BOOL and the
        // rest as VT_I2.
        ComBagWriter writer(*bag, [this](const std::wstring& name) { return propertyType(name); });
        motrix_->WriteProperties(writer);
        // A failed write throws before this point, so the control stays dirty and can be saved
        // again.
        if (clearDirty) {
            dirty_ = false;
        }
    });
}

STDMETHODIMP MotrixObject::IsDirty() {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    return dirty_ ? S_OK : S_FALSE;
}

STDMETHODIMP MotrixObject::Load(LPSTREAM stream) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    if (stream == nullptr) {
        return E_POINTER;
    }
    return guard([&] {
        // The stream is read in full into memory first: if it fails, neither the control nor the
        // flags have been touched.
        MemoryPropertyBag bag;
        const HRESULT hr = readPropertyStream(*stream, bag);
        if (FAILED(hr)) {
            throw HostFailure{hr};
        }
        initialised_ = true;
        motrix_->ReadProperties(bag);
        containerInitialised_ = true;
        dirty_ = false;
    });
}

STDMETHODIMP MotrixObject::Save(LPSTREAM stream, BOOL clearDirty) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    if (stream == nullptr) {
        return E_POINTER;
    }
    return guard([&] {
        // The values are collected before the stream is written, so an error while collecting
        // leaves the stream as it was.
        OrderedPropertyBag bag;
        motrix_->WriteProperties(bag);
        const HRESULT hr = writePropertyStream(*stream, bag);
        if (FAILED(hr)) {
            throw HostFailure{hr};
        }
        if (clearDirty) {
            dirty_ = false;
        }
    });
}

STDMETHODIMP MotrixObject::GetSizeMax(ULARGE_INTEGER* size) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    if (size == nullptr) {
        return E_POINTER;
    }
    return guard([&] {
        // Collects the same values as Save to a stream does, so the size reflects the properties
        // as they are now and may change when one is set.
        OrderedPropertyBag bag;
        motrix_->WriteProperties(bag);
        size->QuadPart = propertyStreamSize(bag);
    });
}

// ---- IOleObject ----------------------------------------------------------

STDMETHODIMP MotrixObject::SetClientSite(IOleClientSite* site) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    // Deactivating or releasing the old site may make the container drop its last reference to the
    // control; the hold keeps the object alive until this method ends.
    const Hold hold(*this);
    if (site == nullptr) {
        deactivateInPlace();  // the container lets go of the control
    }
    if (site != nullptr) {
        // The new reference is taken before the old one is released, because both may be the same
        // site: releasing first could free it.
        site->AddRef();
    }
    release(site_);
    site_ = site;
    return S_OK;
}

STDMETHODIMP MotrixObject::GetClientSite(IOleClientSite** site) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    if (site == nullptr) {
        return E_POINTER;
    }
    *site = site_;
    // Without a site the call still succeeds, with *site null.
    if (site_ != nullptr) {
        site_->AddRef();
    }
    return S_OK;
}

STDMETHODIMP MotrixObject::SetHostNames(LPCOLESTR, LPCOLESTR) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    return S_OK;
}

STDMETHODIMP MotrixObject::Close(DWORD) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    const Hold hold(*this);
    // The control leaves its in-place state before the advise sinks hear of the close. The save
    // option passed in is ignored: Close itself saves nothing.
    deactivateInPlace();
    if (adviseHolder_ != nullptr) {
        adviseHolder_->SendOnClose();
    }
    return S_OK;
}

STDMETHODIMP MotrixObject::SetMoniker(DWORD, IMoniker*) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    return E_NOTIMPL;
}

STDMETHODIMP MotrixObject::GetMoniker(DWORD, DWORD, IMoniker** mk) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    if (mk != nullptr) {
        *mk = nullptr;
    }
    return E_NOTIMPL;
}

STDMETHODIMP MotrixObject::InitFromData(IDataObject*, BOOL, DWORD) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    return E_NOTIMPL;
}

STDMETHODIMP MotrixObject::GetClipboardData(DWORD, IDataObject** data) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    if (data != nullptr) {
        *data = nullptr;
    }
    return E_NOTIMPL;
}

STDMETHODIMP MotrixObject::DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND, LPCRECT) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    const Hold hold(*this);
    switch (verb) {
        case OLEIVERB_INPLACEACTIVATE:
            return activateInPlace(site, false);
        case OLEIVERB_PRIMARY:
        case OLEIVERB_SHOW:
        case OLEIVERB_UIACTIVATE:
            return activateInPlace(site, true);
        case OLEIVERB_HIDE:
            // UI activation ends before the window is hidden. A control that has no window yet
            // also answers S_OK.
            UIDeactivate();
            if (window_ != nullptr) {
                ShowWindow(window_, SW_HIDE);
            }
            return S_OK;
        default:
            break;
    }
    // Other negative verbs (open, properties, ...) the control does not
    // have; an unknown positive verb is the primary verb, as OLE has it.
    if (verb < 0) {
        return E_NOTIMPL;
    }
    const HRESULT hr = activateInPlace(site, true);
    // OLEOBJ_S_INVALIDVERB is a success code: the control was activated, though not by a verb it
    // knows. A failed activation returns its own error instead.
    return FAILED(hr) ? hr : OLEOBJ_S_INVALIDVERB;
}

// The verbs DoVerb accepts: the least every control supports.
STDMETHODIMP MotrixObject::EnumVerbs(IEnumOLEVERB** e) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    if (e == nullptr) {
        return E_POINTER;
    }
    *e = nullptr;
    try {
        return Enumerator<IEnumOLEVERB, OLEVERB>::create(
            {
                OLEVERB{OLEIVERB_PRIMARY, nullptr, 0, 0},
                OLEVERB{OLEIVERB_SHOW, nullptr, 0, 0},
                OLEVERB{OLEIVERB_INPLACEACTIVATE, nullptr, 0, 0},
                OLEVERB{OLEIVERB_UIACTIVATE, nullptr, 0, 0},
                OLEVERB{OLEIVERB_HIDE, nullptr, 0, 0},
            },
            e);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

STDMETHODIMP MotrixObject::Update() {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    return S_OK;
}

STDMETHODIMP MotrixObject::IsUpToDate() {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    return S_OK;
}

STDMETHODIMP MotrixObject::GetUserClassID(CLSID* clsid) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    return GetClassID(clsid);
}

STDMETHODIMP MotrixObject::GetUserType(DWORD form, LPOLESTR* type) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    if (type == nullptr) {
        return E_POINTER;
    }
    // The name comes from the class's registration, in memory the caller frees with CoTaskMemFree.
    return OleRegGetUserType(CLSID_Motrix, form, type);
}

STDMETHODIMP MotrixObject::SetExtent(DWORD aspect, SIZEL* size) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    if (size == nullptr) {
        return E_POINTER;
    }
    // Only the content aspect can be set, while GetExtent answers for whatever drawnAspect
    // accepts.
    if (aspect != DVASPECT_CONTENT) {
        return DV_E_DVASPECT;
    }
    // The control always occupies the same small square: a fixed-size
    // object refuses any other.
    return size->cx == Motrix::kExtentHimetric && size->cy == Motrix::kExtentHimetric ? S_OK
                                                                                      : E_FAIL;
}

STDMETHODIMP MotrixObject::GetExtent(DWORD aspect, SIZEL* size) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    if (size == nullptr) {
        return E_POINTER;
    }
    if (!drawnAspect(aspect)) {
        return DV_E_DVASPECT;
    }
    // OLE extents are in HIMETRIC units of 0.01 mm. SetExtent compares both sides with this same
    // constant, so a size taken from here is accepted there for the content aspect.
    size->cx = Motrix::kExtentHimetric;
    size->cy = Motrix::kExtentHimetric;
    return S_OK;
}

STDMETHODIMP MotrixObject::Advise(IAdviseSink* sink, DWORD* connection) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    if (connection == nullptr) {
        return E_POINTER;
    }
    *connection = 0;
    if (sink == nullptr) {
        return E_INVALIDARG;
    }
    const HRESULT hr = makeAdviseHolder();
    return SUCCEEDED(hr) ? adviseHolder_->Advise(sink, connection) : hr;
}

HRESULT MotrixObject::makeAdviseHolder() {
    // Made on first need and then kept, so connection numbers handed out by Advise stay valid for
    // Unadvise. The destructor releases it.
    return adviseHolder_ != nullptr ? S_OK : CreateOleAdviseHolder(&adviseHolder_);
}

STDMETHODIMP MotrixObject::Unadvise(DWORD connection) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    // Without a holder nothing was ever advised, so no connection number can be right.
    return adviseHolder_ != nullptr ? adviseHolder_->Unadvise(connection) : OLE_E_NOCONNECTION;
}

STDMETHODIMP MotrixObject::EnumAdvise(IEnumSTATDATA** e) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    if (e == nullptr) {
        return E_POINTER;
    }
    *e = nullptr;
    // Before any Advise: an empty enumeration.
    const HRESULT hr = makeAdviseHolder();
    return SUCCEEDED(hr) ? adviseHolder_->EnumAdvise(e) : hr;
}

// The aspect is ignored: the same status bits are given for each one.
STDMETHODIMP MotrixObject::GetMiscStatus(DWORD, DWORD* status) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    if (status == nullptr) {
        return E_POINTER;
    }
    *status = kMiscStatus;
    return S_OK;
}

STDMETHODIMP MotrixObject::SetColorScheme(LOGPALETTE*) {
    NOTCHBOX_OWNER_THREAD_ONLY(*this);
    return E_NOTIMPL;
}

}  // namespace notchbox::com
