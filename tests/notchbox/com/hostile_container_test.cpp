// A container that turns against the control while it activates, shows,
// hides and closes it: calls back into the control from inside its own
// callbacks, drops the last reference there or on another thread, asks for
// verbs the control does not know, destroys the control's window; the small
// answers of IOleObject and IViewObject2; and the DLL's unloading.

#include <ocidl.h>
#include <olectl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "tests/notchbox/com/client_site.h"
#include "tests/notchbox/com/com_client_fixture.h"

namespace notchbox::com::test {
namespace {

// Runs a control from the DLL against scripted container objects and checks that it ends in a
// consistent state whatever they do in the middle of a call. A test typically creates a control
// holding one reference, hands it a ClientSite on the stack, drives it with doVerb and then
// compares return codes, live windows and the counters kept by the site, frame, sink or bag. The
// during and onRead hooks carry control back into the test while the control is still inside one
// of its own methods. Reference counts of zero on those stack objects, and S_OK from canUnloadNow,
// show that a control has let go of everything. For that reason a test must finish with one
// control before its site goes out of scope.
constexpr wchar_t kViewClass[] = L"NotchboxMotrixView";
// Both names have to equal the class names the DLL registers. With a wrong one the window searches
// find nothing, and a check that expects no window would pass without proving anything.
constexpr wchar_t kTimerClass[] = L"NotchboxMotrixTimerWindow";

// Counts what the control tells its OLE advise sinks.
class AdviseSink final : public IAdviseSink {
  public:
    // Counts outstanding references but never deletes: the sink lives on the test's stack. It
    // starts at 0, so 0 after the control is gone means that each AddRef was matched by a Release.
    ULONG refs = 0;
    int closed = 0;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IAdviseSink)) {
            *ppv = static_cast<IAdviseSink*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP_(void) OnDataChange(FORMATETC*, STGMEDIUM*) override {}
    STDMETHODIMP_(void) OnViewChange(DWORD, LONG) override {}
    STDMETHODIMP_(void) OnRename(IMoniker*) override {}
    STDMETHODIMP_(void) OnSave() override {}
    STDMETHODIMP_(void) OnClose() override { ++closed; }
};

// A bag without values that runs onRead at each read.
class CallbackBag final : public IPropertyBag {
  public:
    // As in AdviseSink, the count manages no lifetime; the test reads it once the control is done
    // with the bag.
    ULONG refs = 0;
    int reads = 0;
    std::function<void()> onRead;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPropertyBag)) {
            *ppv = static_cast<IPropertyBag*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP Read(LPCOLESTR, VARIANT*, IErrorLog*) override {
        // Counted before the hook runs, so the read that triggers the callback is included in the
        // total.
        ++reads;
        if (onRead) {
            onRead();
        }
        // The failure code tells the reader that the bag has no such property. Load is still
        // expected to succeed, which makes this a bag where every value is absent.
        return E_INVALIDARG;
    }
    STDMETHODIMP Write(LPCOLESTR, VARIANT*) override { return S_OK; }
};

HWND makeForm() {
    return CreateWindowExW(0, L"STATIC", L"Form1", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 200,
                           nullptr, nullptr, nullptr, nullptr);
}

// The control's windows among the form's children.
int views(HWND form) {
    int n = 0;
    // FindWindowExW looks at direct children and resumes after the window given as second
    // argument, so passing the last hit walks through all matches and ends on nullptr.
    for (HWND w = FindWindowExW(form, nullptr, kViewClass, nullptr); w != nullptr;
         w = FindWindowExW(form, w, kViewClass, nullptr)) {
        ++n;
    }
    return n;
}

HRESULT canUnloadNow() {
    using CanUnload = HRESULT(STDAPICALLTYPE*)();
    auto fn = reinterpret_cast<CanUnload>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"Notchbox-test.dll"), "DllCanUnloadNow")));
    // E_FAIL stands for a missing export. It differs from both S_OK and S_FALSE, so neither
    // expectation can be met by accident.
    return fn != nullptr ? fn() : E_FAIL;
}

HRESULT doVerb(IOleObject* ole, LONG verb, ClientSite& site) {
    // The site goes in as the active site with each verb, and its window and position serve as
    // parent and rectangle. A test that changes site.window therefore redirects the next
    // activation.
    return ole->DoVerb(verb, nullptr, &site, 0, site.window, &site.position);
}

HRESULT windowOf(IUnknown* c, HWND* window) {
    IOleInPlaceObject* inPlace = nullptr;
    c->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace));
    const HRESULT hr = inPlace->GetWindow(window);
    // Released before returning, so asking for the window leaves the control's reference count as
    // it was. Tests that count on holding the last reference depend on this.
    inPlace->Release();
    return hr;
}

class HostileContainerTest : public ComClientTest {
  protected:
    void SetUp() override {
        ComClientTest::SetUp();
        // Only the test's own controls: the DLL can unload when they are gone.
        control_->Release();
        // Cleared because the reference has just been given up; the pointer must not be used or
        // released again.
        control_ = nullptr;
        form_ = makeForm();
        ASSERT_NE(form_, nullptr);
    }
    void TearDown() override {
        if (IsWindow(form_)) {
            // A test may already have destroyed the form, hence the IsWindow check. It also covers
            // a SetUp that failed to create one, since form_ is then nullptr.
            DestroyWindow(form_);
        }
        ComClientTest::TearDown();
    }
    // A new control as its IOleObject, the only reference.
    static IOleObject* createOle() {
        IDispatch* d = create();
        auto* ole = as<IOleObject>(d, IID_IOleObject);
        // as() leaves a second reference on the same object, so dropping the IDispatch one makes
        // the returned pointer the sole owner. The next Release by a test is then the final one.
        d->Release();
        return ole;
    }
    HWND form_ = nullptr;
};

// ---- calls back into the control while it activates --------------------------

TEST_F(HostileContainerTest, ActivationUndoneFromInsideACallbackGivesUp) {
    struct Undo {
        const char* name;
        void (*run)(IOleObject*);
    };
    // Three ways for a container to take back an activation. All are captureless lambdas, so they
    // convert to the plain function pointer in Undo and receive the control as an argument.
    const Undo undos[] = {
        {"InPlaceDeactivate",
         [](IOleObject* ole) {
             IOleInPlaceObject* inPlace = nullptr;
             ole->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace));
             inPlace->InPlaceDeactivate();
             inPlace->Release();
         }},
        {"Close", [](IOleObject* ole) { ole->Close(OLECLOSE_NOSAVE); }},
        {"SetClientSite(NULL)", [](IOleObject* ole) { ole->SetClientSite(nullptr); }},
    };
    struct Step {
        const char* call;
        LONG verb;
    };
    // Pairs a container callback with a verb that reaches it. Some callbacks appear under two
    // verbs because the activation goes further for one than for the other. With three undos and
    // eight steps the loops below run 24 combinations, each on a new control.
    const Step steps[] = {
        {"OnInPlaceActivate", OLEIVERB_INPLACEACTIVATE},
        {"GetWindow", OLEIVERB_INPLACEACTIVATE},
        {"GetWindowContext", OLEIVERB_INPLACEACTIVATE},
        {"OnInPlaceActivate", OLEIVERB_SHOW},
        {"GetWindowContext", OLEIVERB_SHOW},
        {"OnUIActivate", OLEIVERB_SHOW},
        {"SetActiveObject", OLEIVERB_SHOW},
        {"SetBorderSpace", OLEIVERB_UIACTIVATE},
    };
    for (const auto& undo : undos) {
        for (const auto& step : steps) {
            SCOPED_TRACE(std::string(undo.name) + " inside " + step.call + " of verb " +
                         std::to_string(step.verb));
            // The frame is declared before the site that points to it, so it is destroyed after
            // the site.
            Frame frame(form_);
            ClientSite site(false, form_);
            site.frame = &frame;
            IOleObject* ole = createOle();
            ASSERT_HRESULT_SUCCEEDED(ole->SetClientSite(&site));
            bool done = false;
            // Fires once. The undo makes the control call the container again, and without the
            // done flag a repeat of the same callback would start the undo a second time from
            // inside itself.
            const auto hostile = [&](const std::string& call) {
                if (call == step.call && !done) {
                    done = true;
                    undo.run(ole);
                }
            };
            // Hooked up after SetClientSite, so callbacks made while the site is being set cannot
            // use up the single shot.
            site.during = hostile;
            frame.during = hostile;
            EXPECT_EQ(doVerb(ole, step.verb, site), E_UNEXPECTED);
            // Guards the other checks: if the control never made this callback, nothing was undone
            // and the row tested nothing.
            EXPECT_TRUE(done);
            EXPECT_EQ(views(form_), 0);
            // Compared with each other and not with 1, because what matters is the pairing: an
            // activation that was announced must be withdrawn, and one that was not announced must
            // not be.
            EXPECT_EQ(site.deactivated, site.activated);
            HWND window = nullptr;
            EXPECT_EQ(windowOf(ole, &window), E_FAIL);
            EXPECT_EQ(window, nullptr);
            EXPECT_EQ(frame.active, nullptr);

            // The next activation, by a container that stays calm, works.
            site.during = nullptr;
            frame.during = nullptr;
            // SetClientSite is not called again, even after the undo that set it to NULL. The site
            // passed to DoVerb has to be enough for this activation.
            EXPECT_EQ(doVerb(ole, OLEIVERB_SHOW, site), S_OK);
            EXPECT_EQ(views(form_), 1);
            ole->Close(OLECLOSE_NOSAVE);
            ole->SetClientSite(nullptr);
            ole->Release();
            EXPECT_EQ(views(form_), 0);
            EXPECT_EQ(site.deactivated, site.activated);
            // Checked while site and frame still exist. A reference left over here would point
            // into a dead stack frame after this iteration.
            EXPECT_EQ(site.refs, 0u);
            EXPECT_EQ(frame.refs, 0u);
        }
    }
}

// ---- the last reference dropped while the control is still working ------------

TEST_F(HostileContainerTest, LastReferenceDroppedInsideACallbackLetsTheCallFinish) {
    struct Row {
        const char* call;  // the container's callback that drops the control
        const char* what;
    };
    const Row rows[] = {
        {"OnInPlaceActivate", "DoVerb(INPLACEACTIVATE)"}, {"GetWindowContext", "DoVerb(SHOW)"},
        {"OnUIActivate", "DoVerb(UIACTIVATE)"},           {"OnInPlaceDeactivate", "Close"},
        {"OnInPlaceDeactivate", "SetClientSite(NULL)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.what) + ", released in " + row.call);
        ClientSite site(false, form_);
        AdviseSink advise;
        IOleObject* ole = createOle();
        ASSERT_HRESULT_SUCCEEDED(ole->SetClientSite(&site));
        DWORD cookie = 0;
        ASSERT_HRESULT_SUCCEEDED(ole->Advise(&advise, &cookie));
        // A std::string, so that the == comparisons below compare text; on two const char* they
        // would compare addresses.
        const std::string what = row.what;
        const bool deactivating = what == "Close" || what == "SetClientSite(NULL)";
        if (deactivating) {
            // A control that was never active has nothing to deactivate, so the
            // OnInPlaceDeactivate rows need a shown control first. The hook is set only
            // afterwards.
            ASSERT_EQ(doVerb(ole, OLEIVERB_SHOW, site), S_OK);
        }
        bool released = false;
        // Releases the sole reference while the control is still on the call stack. From then on
        // ole may dangle as soon as the outer call returns, so nothing after that call touches it.
        site.during = [&](const std::string& call) {
            if (call == row.call && !released) {
                released = true;
                ole->Release();
            }
        };
        HRESULT hr = E_FAIL;
        if (what == "Close") {
            hr = ole->Close(OLECLOSE_NOSAVE);
            // The sink must hear of the close exactly once, even though the last outside reference
            // went away during the same Close.
            EXPECT_EQ(advise.closed, 1);
        } else if (what == "SetClientSite(NULL)") {
            hr = ole->SetClientSite(nullptr);
        } else {
            hr = doVerb(ole,
                        what == "DoVerb(INPLACEACTIVATE)" ? OLEIVERB_INPLACEACTIVATE
                        : what == "DoVerb(SHOW)"          ? OLEIVERB_SHOW
                                                          : OLEIVERB_UIACTIVATE,
                        site);
        }
        // Losing its last reference does not turn the call into a failure. In the DoVerb rows the
        // verb completes, and the teardown that follows brings deactivated to 1 as well.
        EXPECT_EQ(hr, S_OK);
        ASSERT_TRUE(released);
        // Gone now, and it let go of everything on its way out.
        EXPECT_EQ(views(form_), 0);
        EXPECT_EQ(site.activated, 1);
        EXPECT_EQ(site.deactivated, 1);
        EXPECT_EQ(site.refs, 0u);
        EXPECT_EQ(advise.refs, 0u);
        EXPECT_EQ(canUnloadNow(), S_OK);
    }
}

TEST_F(HostileContainerTest, LastReferenceDroppedInsideABagReadLetsTheLoadFinish) {
    IDispatch* d = create();
    auto* persist = as<IPersistPropertyBag>(d, IID_IPersistPropertyBag);
    d->Release();
    CallbackBag bag;
    bool released = false;
    // The first read drops the only reference, yet Load has further properties to ask for. The
    // control has to stay alive until Load returns, and persist must not be used after that.
    bag.onRead = [&] {
        if (!released) {
            released = true;
            persist->Release();
        }
    };
    EXPECT_EQ(persist->Load(&bag, nullptr), S_OK);
    EXPECT_TRUE(released);
    EXPECT_EQ(bag.reads, 9);  // every persisted property, after the release too
    EXPECT_EQ(bag.refs, 0u);
    EXPECT_EQ(canUnloadNow(), S_OK);
}

// ---- the last Release on another thread -----------------------------------------

// This process's message-only timer window of the control, or nullptr:
// FindWindowExW also finds those of other processes (the other control
// tests running beside this one).
HWND ownTimerWindow() {
    // Message-only windows are not found among the top-level windows, so the search has to name
    // HWND_MESSAGE as the parent. The first window that belongs to this process wins.
    for (HWND w = FindWindowExW(HWND_MESSAGE, nullptr, kTimerClass, nullptr); w != nullptr;
         w = FindWindowExW(HWND_MESSAGE, w, kTimerClass, nullptr)) {
        DWORD process = 0;
        GetWindowThreadProcessId(w, &process);
        if (process == GetCurrentProcessId()) {
            return w;
        }
    }
    return nullptr;
}

TEST_F(HostileContainerTest, LastReleaseOnAnotherThreadTearsDownOnTheOwnersThread) {
    // The control is created and shown on the test's thread, which makes that thread the owner of
    // its windows. Windows lets only the owning thread destroy a window, so a final Release
    // elsewhere cannot finish the teardown by itself.
    ClientSite site(false, form_);
    IOleObject* ole = createOle();
    ASSERT_HRESULT_SUCCEEDED(ole->SetClientSite(&site));
    ASSERT_EQ(doVerb(ole, OLEIVERB_SHOW, site), S_OK);
    HWND view = nullptr;
    ASSERT_EQ(windowOf(ole, &view), S_OK);
    HWND timer = ownTimerWindow();
    ASSERT_NE(timer, nullptr);

    // The container forgets the control on a worker thread, site and all.
    std::thread other([ole] { ole->Release(); });
    // After the join the Release has returned for certain. No messages have been pumped here
    // since, so the checks below see the state before the owner gets its turn.
    other.join();
    // Nothing of the teardown ran there: the windows are the owner's.
    EXPECT_EQ(site.deactivated, 0);
    EXPECT_TRUE(IsWindow(view));
    // S_FALSE although no client holds a reference any more: the windows still exist, and
    // unloading now would remove the code that has to handle their messages.
    EXPECT_EQ(canUnloadNow(), S_FALSE);

    // The owner's thread tears it down from its messages.
    ASSERT_TRUE(pumpUntil([&] { return site.deactivated == 1; }));
    // The site records which thread called it, which proves that the deactivation came from the
    // owner and not from the worker.
    EXPECT_EQ(site.deactivatedOn, GetCurrentThreadId());
    EXPECT_FALSE(IsWindow(view));
    EXPECT_FALSE(IsWindow(timer));
    // IsWindow tests the one handle saved earlier; this search also rules out another timer window
    // of this process.
    EXPECT_EQ(ownTimerWindow(), nullptr);
    EXPECT_EQ(site.refs, 0u);
    EXPECT_EQ(canUnloadNow(), S_OK);
}

// ---- verbs ------------------------------------------------------------------------

TEST_F(HostileContainerTest, VerbsTheControlDoesNotKnow) {
    struct Row {
        LONG verb;
        HRESULT hr;
        bool activates;  // as the primary verb
    };
    // Negative verbs outside the supported ones are refused and leave no window. Positive ones get
    // OLEOBJ_S_INVALIDVERB, which is a success code, and the control is activated all the same:
    // verb 100 gives one view, one activation and one UI activation. LONG_MIN and LONG_MAX cover
    // the ends of the range.
    const Row rows[] = {
        {OLEIVERB_OPEN, E_NOTIMPL, false},
        {OLEIVERB_DISCARDUNDOSTATE, E_NOTIMPL, false},
        {OLEIVERB_PROPERTIES, E_NOTIMPL, false},
        {-100, E_NOTIMPL, false},
        {LONG_MIN, E_NOTIMPL, false},
        {1, OLEOBJ_S_INVALIDVERB, true},
        {2, OLEOBJ_S_INVALIDVERB, true},
        {100, OLEOBJ_S_INVALIDVERB, true},
        {LONG_MAX, OLEOBJ_S_INVALIDVERB, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("verb " + std::to_string(row.verb));
        ClientSite site(false, form_);
        IOleObject* ole = createOle();
        ASSERT_HRESULT_SUCCEEDED(ole->SetClientSite(&site));
        EXPECT_EQ(doVerb(ole, row.verb, site), row.hr);
        EXPECT_EQ(views(form_), row.activates ? 1 : 0);
        EXPECT_EQ(site.activated, row.activates ? 1 : 0);
        EXPECT_EQ(site.uiActivated, row.activates ? 1 : 0);
        // Also runs for rows that never activated, so Close and the release of the site must cope
        // with an idle control.
        ole->Close(OLECLOSE_NOSAVE);
        ole->SetClientSite(nullptr);
        ole->Release();
        EXPECT_EQ(site.refs, 0u);
    }
}

// ---- state the container changed behind the control's back ------------------------

TEST_F(HostileContainerTest, HiddenControlShowsAgainForEveryActivatingVerb) {
    for (const LONG verb :
         {OLEIVERB_SHOW, OLEIVERB_INPLACEACTIVATE, OLEIVERB_UIACTIVATE, OLEIVERB_PRIMARY}) {
        SCOPED_TRACE("verb " + std::to_string(verb));
        ClientSite site(false, form_);
        IOleObject* ole = createOle();
        ASSERT_HRESULT_SUCCEEDED(ole->SetClientSite(&site));
        ASSERT_EQ(doVerb(ole, OLEIVERB_SHOW, site), S_OK);
        HWND view = nullptr;
        ASSERT_EQ(windowOf(ole, &view), S_OK);
        ASSERT_EQ(doVerb(ole, OLEIVERB_HIDE, site), S_OK);
        EXPECT_FALSE(IsWindowVisible(view));
        EXPECT_EQ(doVerb(ole, verb, site), S_OK);
        // Asked for again instead of reusing view, so the test holds whether the control shows its
        // old window or makes a new one.
        HWND shown = nullptr;
        ASSERT_EQ(windowOf(ole, &shown), S_OK);
        EXPECT_TRUE(IsWindowVisible(shown));
        ole->Close(OLECLOSE_NOSAVE);
        ole->SetClientSite(nullptr);
        ole->Release();
    }
}

TEST_F(HostileContainerTest, WindowDestroyedFromOutsideIsForgotten) {
    for (const bool parent : {false, true}) {
        SCOPED_TRACE(parent ? "the form destroyed" : "the control's window destroyed");
        // A form of its own, because one pass destroys it; form_ stays untouched for TearDown.
        HWND form = makeForm();
        ClientSite site(false, form);
        IOleObject* ole = createOle();
        ASSERT_HRESULT_SUCCEEDED(ole->SetClientSite(&site));
        ASSERT_EQ(doVerb(ole, OLEIVERB_SHOW, site), S_OK);
        HWND view = nullptr;
        ASSERT_EQ(windowOf(ole, &view), S_OK);
        // Destroying a parent destroys its children too, so in both passes the control loses its
        // window without having been asked.
        DestroyWindow(parent ? form : view);
        ASSERT_FALSE(IsWindow(view));
        HWND window = nullptr;
        EXPECT_EQ(windowOf(ole, &window), E_FAIL);
        EXPECT_EQ(window, nullptr);

        // Shown again, into a new form when the old one is gone.
        if (parent) {
            form = makeForm();
            // The site must name the new form before the next verb, since doVerb passes
            // site.window as the parent.
            site.window = form;
        }
        EXPECT_EQ(doVerb(ole, OLEIVERB_SHOW, site), S_OK);
        ASSERT_EQ(windowOf(ole, &window), S_OK);
        EXPECT_TRUE(IsWindow(window));
        EXPECT_TRUE(IsWindowVisible(window));
        EXPECT_EQ(GetParent(window), form);
        ole->Close(OLECLOSE_NOSAVE);
        EXPECT_FALSE(IsWindow(window));
        // Covers both activations of this control: the one cut short by the destroyed window has
        // to be matched as well as the one ended by Close.
        EXPECT_EQ(site.deactivated, site.activated);
        ole->SetClientSite(nullptr);
        ole->Release();
        EXPECT_EQ(site.refs, 0u);
        DestroyWindow(form);
    }
}

// ---- small answers -----------------------------------------------------------------

TEST_F(HostileContainerTest, AdviseAndViewAnswers) {
    IOleObject* ole = createOle();
    auto* view = as<IViewObject2>(ole, IID_IViewObject2);

    SIZEL extent{};
    // No sink yet: an empty enumeration; a NULL sink is refused.
    IEnumSTATDATA* e = nullptr;
    EXPECT_EQ(ole->EnumAdvise(&e), S_OK);
    EXPECT_NE(e, nullptr);
    if (e != nullptr) {
        STATDATA data{};
        // Starts at a nonzero value so that the 0 expected below must have been written by Next.
        // The cookie of 7 further down serves the same purpose for Advise.
        ULONG fetched = 7;
        EXPECT_EQ(e->Next(1, &data, &fetched), S_FALSE);
        EXPECT_EQ(fetched, 0u);
        e->Release();
    }
    DWORD cookie = 7;
    EXPECT_EQ(ole->Advise(nullptr, &cookie), E_INVALIDARG);
    EXPECT_EQ(cookie, 0u);

    // lindex: all of the object (-1) only.
    HDC dc = CreateCompatibleDC(nullptr);
    // A bitmap compatible with a fresh memory DC is monochrome. That is enough, because the test
    // looks at return codes and not at pixels.
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 32, 32);
    HGDIOBJ old = SelectObject(dc, bitmap);
    const RECTL bounds{0, 0, 32, 32};
    EXPECT_EQ(view->Draw(DVASPECT_CONTENT, 0, nullptr, nullptr, nullptr, dc, &bounds, nullptr,
                         nullptr, 0),
              DV_E_LINDEX);
    EXPECT_EQ(view->GetExtent(DVASPECT_CONTENT, 0, nullptr, &extent), DV_E_LINDEX);
    // The aspects Draw draws have an extent; the others neither.
    for (const DWORD aspect : {DWORD{DVASPECT_CONTENT}, DWORD{DVASPECT_DOCPRINT},
                               DWORD{DVASPECT_ICON}, DWORD{DVASPECT_THUMBNAIL}, DWORD{0x40}}) {
        SCOPED_TRACE("aspect " + std::to_string(aspect));
        const HRESULT drawn =
            view->Draw(aspect, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0);
        // Reset for each aspect, so a width left by an earlier pass cannot satisfy the check on
        // cx.
        extent = SIZEL{};
        const HRESULT measured = view->GetExtent(aspect, -1, nullptr, &extent);
        // Draw and GetExtent must agree on the exact code, so support for an aspect has to be
        // added to or removed from both together. 0x40 is none of the four named aspects before
        // it.
        EXPECT_EQ(measured, drawn);
        if (SUCCEEDED(measured)) {
            EXPECT_EQ(extent.cx, 847);
        } else {
            EXPECT_EQ(measured, DV_E_DVASPECT);
        }
    }
    // GDI does not delete a bitmap that is selected into a DC, so the old one goes back in first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    view->Release();
    ole->Release();
}

// ---- unloading ------------------------------------------------------------------------

TEST_F(HostileContainerTest, UnloadedDllLeavesNoWindowClassBehind) {
    // A copy of the DLL of its own, loaded and freed by the test.
    wchar_t source[MAX_PATH] = {};
    ASSERT_NE(GetModuleFileNameW(GetModuleHandleW(L"Notchbox-test.dll"), source, MAX_PATH), 0u);
    wchar_t folder[MAX_PATH] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
    // GetTempPathW returns a path ending in a backslash, so the file name can be appended
    // directly. The different path makes the loader treat the copy as a separate module with its
    // own instance handle and its own window classes.
    const std::wstring copy = std::wstring(folder) + L"Notchbox-unload-test.dll";
    // FALSE lets the copy overwrite a file left by an earlier run.
    ASSERT_TRUE(CopyFileW(source, copy.c_str(), FALSE));
    HMODULE dll = LoadLibraryW(copy.c_str());
    ASSERT_NE(dll, nullptr);
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    using CanUnload = HRESULT(STDAPICALLTYPE*)();
    auto getClassObject = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
    auto canUnload = reinterpret_cast<CanUnload>(
        reinterpret_cast<void*>(GetProcAddress(dll, "DllCanUnloadNow")));
    ASSERT_NE(getClassObject, nullptr);
    ASSERT_NE(canUnload, nullptr);
    {
        // Goes through the copy's own export, so the object comes from this module and not from
        // the DLL the other tests use. The block ends the site's life before the unload is tried.
        IClassFactory* factory = nullptr;
        ASSERT_HRESULT_SUCCEEDED(
            getClassObject(CLSID_Motrix, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
        IOleObject* ole = nullptr;
        ASSERT_HRESULT_SUCCEEDED(
            factory->CreateInstance(nullptr, IID_IOleObject, reinterpret_cast<void**>(&ole)));
        factory->Release();
        ClientSite site(false, form_);
        ASSERT_HRESULT_SUCCEEDED(ole->SetClientSite(&site));
        ASSERT_EQ(doVerb(ole, OLEIVERB_SHOW, site), S_OK);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        // Confirms that both classes are registered under this module's handle. Without it the
        // negative checks at the end could pass merely because of a wrong name or instance.
        EXPECT_TRUE(GetClassInfoExW(dll, kViewClass, &wc));
        EXPECT_TRUE(GetClassInfoExW(dll, kTimerClass, &wc));
        ole->Close(OLECLOSE_NOSAVE);
        ole->SetClientSite(nullptr);
        ole->Release();
    }
    // FreeLibrary unmaps the code regardless of living objects, so the DLL has to agree first that
    // nothing of it is in use.
    EXPECT_EQ(canUnload(), S_OK);
    ASSERT_TRUE(FreeLibrary(dll));
    // FreeLibrary also succeeds when it merely lowers the load count. Looking the module up by its
    // full path shows that it is really gone.
    ASSERT_EQ(GetModuleHandleW(copy.c_str()), nullptr) << "the copy stayed loaded";
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // Windows does not unregister a DLL's classes when the DLL is unloaded, so the DLL has to do
    // that itself. Here dll is no longer a module but just the value the classes were registered
    // under; a class left behind would still be found by it.
    EXPECT_FALSE(GetClassInfoExW(dll, kTimerClass, &wc));
    EXPECT_FALSE(GetClassInfoExW(dll, kViewClass, &wc));
    // Possible only now, as the file of a loaded module cannot be deleted.
    DeleteFileW(copy.c_str());
}

}  // namespace
}  // namespace notchbox::com::test
