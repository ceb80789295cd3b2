#pragma once

// The COM face of the control: one Motrix behind the interfaces a container
// expects of an ActiveX control. It has no behaviour of its own: properties,
// methods, persistence and errors are Motrix's, translated to COM.
//
// How calls move: the container's IDispatch::Invoke goes through the type
// library (DispInvoke) to the _Motrix methods below, each of which calls
// Motrix and turns a ControlError into its HRESULT and an error object (for
// Invoke: an EXCEPINFO). Motrix's events come back through MotrixEvents and
// go out as IDispatch::Invoke on every sink of the __Motrix connection
// point; its property notifications go to the IPropertyNotifySink sinks. The
// 50 ms poll runs on the creating thread's message queue (MessageWindowLoop).

#include <ocidl.h>
#include <olectl.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "control/motrix.h"
#include "notchbox/com/message_window_loop.h"
#include "notchbox/com/notchbox_h.h"

// The Automation type of a property type of the control's list.
#define NOTCHBOX_COM_TYPE_Int16 short
#define NOTCHBOX_COM_TYPE_Bool VARIANT_BOOL

namespace notchbox::com {

// The control lives in its creator's apartment: its poll, its sinks and its
// state are that thread's. A raw pointer used from elsewhere gets what a
// proxy would have answered.
#define NOTCHBOX_OWNER_THREAD_ONLY(object) \
    do {                                   \
        if (!(object).onOwnerThread()) {   \
            return RPC_E_WRONG_THREAD;     \
        }                                  \
    } while (0)

// Live objects and LockServer locks of the DLL, for DllCanUnloadNow (with
// g_windows, the DLL's windows).
extern std::atomic<long> g_objects;
extern std::atomic<long> g_locks;
extern HINSTANCE g_module;

class MotrixObject;

// One outgoing interface's sinks. Its reference count is its owner's.
class ConnectionPoint final : public IConnectionPoint {
  public:
    ConnectionPoint(MotrixObject& owner, REFIID iid) : owner_(owner), iid_(iid) {}
    ~ConnectionPoint();

    struct Connection {
        DWORD cookie;
        IUnknown* sink;
    };
    // The sinks at this moment, each AddRef'd: a sink may disconnect itself
    // (or another) while being called.
    std::vector<Connection> snapshot() const;
    // Whether the connection is still there: one that another sink's
    // handler removed hears nothing more.
    bool connected(const Connection& c) const;
    const IID& iid() const { return iid_; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetConnectionInterface(IID* piid) override;
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** ppcpc) override;
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
    STDMETHODIMP Unadvise(DWORD cookie) override;
    STDMETHODIMP EnumConnections(IEnumConnections** ppEnum) override;

  private:
    MotrixObject& owner_;
    IID iid_;
    std::map<DWORD, IUnknown*> sinks_;
    DWORD nextCookie_ = 1;
};

class MotrixObject final : public _Motrix,
                           public IConnectionPointContainer,
                           public IProvideClassInfo2,
                           public IPersistPropertyBag,
                           public IPersistStreamInit,
                           public IOleObject,
                           public IOleInPlaceObject,
                           public IOleInPlaceActiveObject,
                           public IViewObject2,
                           public IOleControl,
                           public IQuickActivate,
                           public ISupportErrorInfo,
                           private ControlSite,
                           private MotrixEvents {
  public:
    // Never shown (the control has no window of its own), and it wants its
    // site before it is initialised, so UserMode is known when it opens.
    static constexpr DWORD kMiscStatus = OLEMISC_INVISIBLEATRUNTIME | OLEMISC_SETCLIENTSITEFIRST |
                                         OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT |
                                         OLEMISC_ACTIVATEWHENVISIBLE;

    // Throws std::bad_alloc, std::runtime_error (no window, no type library).
    MotrixObject();
    ~MotrixObject();
    MotrixObject(const MotrixObject&) = delete;
    MotrixObject& operator=(const MotrixObject&) = delete;

    bool onOwnerThread() const { return GetCurrentThreadId() == ownerThread_; }

    // Keeps the object alive for a call that calls out to the container,
    // which may release the container's last reference meanwhile: the
    // object goes when the call is over.
    class Hold {
      public:
        explicit Hold(MotrixObject& object) : object_(object) { object_.AddRef(); }
        ~Hold() { object_.Release(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

      private:
        MotrixObject& object_;
    };

    // Unregisters the window class of the in-place window; called when the
    // module unloads.
    static void unregisterViewClass(HINSTANCE module);

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IDispatch, through the type library
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                               DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                        VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) override;

    // _Motrix
    // The properties of the control's list, as the type library declares them.
#define NOTCHBOX_PROPERTY(Name, DispatchId, Type, ReadOnly, SaveSlot, Default) \
    STDMETHODIMP get_##Name(NOTCHBOX_COM_TYPE_##Type* value) override;         \
    STDMETHODIMP put_##Name(NOTCHBOX_COM_TYPE_##Type value) override;
#include "control/motrix_properties.def"
    STDMETHODIMP Restart(VARIANT* opened) override;
    STDMETHODIMP GetButtonName(::MXButtons iButton, BSTR* name) override;

    // IConnectionPointContainer
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override;
    STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override;

    // IProvideClassInfo2
    STDMETHODIMP GetClassInfo(ITypeInfo** info) override;
    STDMETHODIMP GetGUID(DWORD kind, GUID* guid) override;

    // IPersist, IPersistPropertyBag, IPersistStreamInit
    STDMETHODIMP GetClassID(CLSID* clsid) override;
    STDMETHODIMP InitNew() override;
    STDMETHODIMP Load(IPropertyBag* bag, IErrorLog* log) override;
    STDMETHODIMP Save(IPropertyBag* bag, BOOL clearDirty, BOOL saveAll) override;
    STDMETHODIMP IsDirty() override;
    STDMETHODIMP Load(LPSTREAM stream) override;
    STDMETHODIMP Save(LPSTREAM stream, BOOL clearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;

    // IOleObject: a site, a fixed extent, nothing to show.
    STDMETHODIMP SetClientSite(IOleClientSite* site) override;
    STDMETHODIMP GetClientSite(IOleClientSite** site) override;
    STDMETHODIMP SetHostNames(LPCOLESTR app, LPCOLESTR obj) override;
    STDMETHODIMP Close(DWORD saveOption) override;
    STDMETHODIMP SetMoniker(DWORD which, IMoniker* mk) override;
    STDMETHODIMP GetMoniker(DWORD assign, DWORD which, IMoniker** mk) override;
    STDMETHODIMP InitFromData(IDataObject* data, BOOL creation, DWORD reserved) override;
    STDMETHODIMP GetClipboardData(DWORD reserved, IDataObject** data) override;
    STDMETHODIMP DoVerb(LONG verb, LPMSG msg, IOleClientSite* site, LONG index, HWND parent,
                        LPCRECT rect) override;
    STDMETHODIMP EnumVerbs(IEnumOLEVERB** e) override;
    STDMETHODIMP Update() override;
    STDMETHODIMP IsUpToDate() override;
    STDMETHODIMP GetUserClassID(CLSID* clsid) override;
    STDMETHODIMP GetUserType(DWORD form, LPOLESTR* type) override;
    STDMETHODIMP SetExtent(DWORD aspect, SIZEL* size) override;
    STDMETHODIMP GetExtent(DWORD aspect, SIZEL* size) override;
    STDMETHODIMP Advise(IAdviseSink* sink, DWORD* connection) override;
    STDMETHODIMP Unadvise(DWORD connection) override;
    STDMETHODIMP EnumAdvise(IEnumSTATDATA** e) override;
    STDMETHODIMP GetMiscStatus(DWORD aspect, DWORD* status) override;
    STDMETHODIMP SetColorScheme(LOGPALETTE* pal) override;

    // IOleWindow, IOleInPlaceObject, IOleInPlaceActiveObject (in_place.cpp):
    // a small child window in the container's that shows the picture.
    STDMETHODIMP GetWindow(HWND* window) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL enter) override;
    STDMETHODIMP InPlaceDeactivate() override;
    STDMETHODIMP UIDeactivate() override;
    STDMETHODIMP SetObjectRects(LPCRECT position, LPCRECT clip) override;
    STDMETHODIMP ReactivateAndUndo() override;
    STDMETHODIMP TranslateAccelerator(LPMSG msg) override;
    STDMETHODIMP OnFrameWindowActivate(BOOL activate) override;
    STDMETHODIMP OnDocWindowActivate(BOOL activate) override;
    STDMETHODIMP ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* window, BOOL frame) override;
    STDMETHODIMP EnableModeless(BOOL enable) override;

    // IViewObject, IViewObject2 (view_object.cpp)
    STDMETHODIMP Draw(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* device,
                      HDC targetDc, HDC dc, LPCRECTL bounds, LPCRECTL window,
                      BOOL(STDMETHODCALLTYPE* cont)(ULONG_PTR), ULONG_PTR contArg) override;
    STDMETHODIMP GetColorSet(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* device,
                             HDC targetDc, LOGPALETTE** colors) override;
    STDMETHODIMP Freeze(DWORD aspect, LONG index, void* aspectInfo, DWORD* freeze) override;
    STDMETHODIMP Unfreeze(DWORD freeze) override;
    STDMETHODIMP SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) override;
    STDMETHODIMP GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) override;
    STDMETHODIMP GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* device, LPSIZEL size) override;

    // IOleControl, IQuickActivate (ole_control.cpp)
    STDMETHODIMP GetControlInfo(CONTROLINFO* info) override;
    STDMETHODIMP OnMnemonic(MSG* msg) override;
    STDMETHODIMP OnAmbientPropertyChange(DISPID id) override;
    STDMETHODIMP FreezeEvents(BOOL freeze) override;
    STDMETHODIMP QuickActivate(QACONTAINER* container, QACONTROL* control) override;
    STDMETHODIMP SetContentExtent(LPSIZEL size) override;
    STDMETHODIMP GetContentExtent(LPSIZEL size) override;

    // ISupportErrorInfo
    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID riid) override;

    // The control's size in pixels of the screen: 847 HIMETRIC.
    static SIZE extentPixels();
    // The aspects Draw draws, all as the same picture, and GetExtent measures.
    static bool drawnAspect(DWORD aspect) {
        return aspect == DVASPECT_CONTENT || aspect == DVASPECT_DOCPRINT || aspect == DVASPECT_ICON;
    }

  private:
    struct RaisedError {
        HRESULT hr;
        std::wstring source;
        std::wstring description;
    };

    // ControlSite
    bool AmbientUserMode() const override;
    void PropertyChanged(std::string_view name) override;
    // MotrixEvents
    void ButtonChange(std::int16_t index, std::int16_t state) override;
    void ReverserChange(std::int16_t newVal) override;
    void ThrottleChange(std::int16_t newVal) override;
    void AutoBrakeChange(std::int16_t newVal) override;
    void IndBrakeChange(std::int16_t newVal) override;
    void BailOffChange(std::int16_t newVal) override;
    void Switch1Change(std::int16_t newVal) override;
    void Switch2Change(std::int16_t newVal) override;
    void Unplugged() override;
    void fire(DISPID id, std::initializer_list<std::int16_t> args);

    // Runs fn and turns what it throws into an HRESULT and an error object.
    HRESULT guard(const std::function<void()>& fn);
    // The same for _Motrix calls: a host that never initialises the control
    // (a script's CreateObject) gets it initialised as new on its first call.
    HRESULT call(const std::function<void()>& fn);
    HRESULT raise(HRESULT hr, const std::wstring& source, const std::wstring& description);
    // The OLE advise holder, made on first use.
    HRESULT makeAdviseHolder();
    // In-place activation through the site (in_place.cpp). Every call out
    // to the container may undo the activation (deactivate, close, take the
    // site away): the activation then gives up with E_UNEXPECTED.
    HRESULT activateInPlace(IOleClientSite* site, bool uiActivate);
    void deactivateInPlace();
    // Whether a deactivation (in place or of the UI) began since epoch.
    bool undoneSince(unsigned long epoch) const {
        return deactivations_ != epoch;
    }
    // The last reference gone: destroyed here, on the owner's thread, or
    // there through the loop's window (its windows are that thread's).
    void destroy();
    static void destroyPosted(void* object);
    static LRESULT CALLBACK viewWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    template <class T, class Get>
    HRESULT get(T* out, Get getter);
    // The property's Automation type as the type library gives it.
    VARTYPE propertyType(const std::wstring& name) const;
    DISPID dispatchId(const std::wstring& name) const;

    const DWORD ownerThread_ = GetCurrentThreadId();
    std::atomic<ULONG> refs_{1};
    ITypeLib* typeLib_ = nullptr;
    ITypeInfo* dispatchInfo_ = nullptr;   // _Motrix as a dispinterface
    ITypeInfo* interfaceInfo_ = nullptr;  // _Motrix's vtable, what DispInvoke calls
    IOleClientSite* site_ = nullptr;
    ConnectionPoint events_;
    ConnectionPoint propertyNotify_;
    std::shared_ptr<QxeHid> hid_;
    std::unique_ptr<MessageWindowLoop> loop_;
    std::unique_ptr<Motrix> motrix_;
    // The container's sinks for view changes and for OLE notifications.
    IAdviseSink* viewSink_ = nullptr;
    DWORD viewAspects_ = 0;
    DWORD viewAdviseFlags_ = 0;
    IOleAdviseHolder* adviseHolder_ = nullptr;
    // In place: the site, the container's frame and window, the control's own.
    IOleInPlaceSite* inPlaceSite_ = nullptr;
    IOleInPlaceFrame* frame_ = nullptr;
    IOleInPlaceUIWindow* uiWindow_ = nullptr;
    HWND window_ = nullptr;
    bool uiActive_ = false;
    // Counts deactivations begun: what an activation checks after its calls out.
    unsigned long deactivations_ = 0;
    // FreezeEvents: while above 0, events are dropped (as MFC's controls do).
    int freezeCount_ = 0;
    // The UserMode QuickActivate gave, until the container says it changed.
    std::optional<bool> quickUserMode_;
    // Initialised by any means, a first _Motrix call included.
    bool initialised_ = false;
    // Initialised by the container (InitNew or Load succeeded): InitNew no more.
    bool containerInitialised_ = false;
    bool dirty_ = false;
    // The outcome of the latest _Motrix method to finish: an Invoke reads it
    // for its EXCEPINFO right after its own method, which finishes last.
    std::optional<RaisedError> raised_;
};

}  // namespace notchbox::com
