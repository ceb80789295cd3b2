// The DLL's entry points: the class factory, the unload check and the
// registration (machine-wide by DllRegisterServer, per user by DllInstall
// with "user", as `regsvr32 /n /i:user` calls it).

#include <ole2.h>
#include <windows.h>

#include <new>
#include <string>

#include "notchbox/com/motrix_object.h"
#include "notchbox/com/registration.h"

namespace notchbox::com {

// DllMain stores the handle at process attach, and ownPath reads it. With a null handle
// GetModuleFileNameW would give the path of the host program, and that path would be registered as
// the server.
HINSTANCE g_module = nullptr;

namespace {

// The one instance, g_factory, is never deleted. AddRef, Release and LockServer all count in
// g_locks, which DllCanUnloadNow reads, so a client holding the factory and a client locking the
// server keep the DLL loaded in the same way.
class MotrixFactory final : public IClassFactory {
  public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The factory is static: its references only keep the DLL loaded.
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++g_locks + 1); }
    // One is added for the static instance itself: when g_locks drops from 1 to 0 the answer is 1.
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--g_locks + 1); }

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (ppv == nullptr) {
            return E_POINTER;
        }
        *ppv = nullptr;
        if (outer != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        MotrixObject* object = nullptr;
        // A C++ exception must not cross the COM boundary, so it becomes an HRESULT here.
        // bad_alloc comes first because it derives from std::exception.
        try {
            object = new MotrixObject();
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (const std::exception&) {
            return E_FAIL;
        }
        const HRESULT hr = object->QueryInterface(riid, ppv);
        // Gives up the creation reference. After a successful query the caller's reference
        // remains; after a failed one nothing holds the object.
        object->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL lock) override {
        if (lock) {
            ++g_locks;
        } else {
            --g_locks;
        }
        return S_OK;
    }
};

MotrixFactory g_factory;

std::wstring ownPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(g_module, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) {
            return {};
        }
        // A result equal to the buffer size means the path was cut off. A path of 300 characters
        // returns 260 from the first buffer, which doubles to 520; the next call returns 300 and
        // the string is trimmed to that.
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

HRESULT install(bool on, Scope scope) {
    const std::wstring path = ownPath();
    if (path.empty()) {
        return HRESULT_FROM_WIN32(GetLastError());
    }
    try {
        return on ? registerServer(scope, path) : unregisterServer(scope, path);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace

}  // namespace notchbox::com

using namespace notchbox::com;

extern "C" {

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = module;
        DisableThreadLibraryCalls(module);
    } else if (reason == DLL_PROCESS_DETACH) {
        // Windows does not drop a DLL's window classes when the DLL is unloaded; one left behind
        // would point at a window procedure that is gone.
        MessageWindowLoop::unregisterClass(module);
        MotrixObject::unregisterViewClass(module);
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (!IsEqualCLSID(clsid, CLSID_Motrix)) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    // The reference handed out counts in g_locks, so the DLL stays loaded until the client
    // releases the factory.
    return g_factory.QueryInterface(riid, ppv);
}

// Not while a window of the DLL exists: its window procedure is here.
STDAPI DllCanUnloadNow() {
    return g_objects == 0 && g_locks == 0 && g_windows == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer() {
    return install(true, Scope::Machine);
}

STDAPI DllUnregisterServer() {
    return install(false, Scope::Machine);
}

// "user": per user, no administrator rights; none or "machine": as
// DllRegisterServer.
STDAPI DllInstall(BOOL on, LPCWSTR cmdLine) {
    if (cmdLine == nullptr || *cmdLine == L'\0' || lstrcmpiW(cmdLine, L"machine") == 0) {
        return install(on != FALSE, Scope::Machine);
    }
    if (lstrcmpiW(cmdLine, L"user") == 0) {
        return install(on != FALSE, Scope::User);
    }
    // An unknown word is refused rather than taken as a machine-wide request.
    return E_INVALIDARG;
}
}
