// Early-bound calls on _Motrix from another apartment: the interface goes
// through the type-library marshaller, which finds the type library by its
// registration.

#include <ocidl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/notchbox/com/com_client_fixture.h"

namespace notchbox::com::test {
namespace {

using MarshallingTest = ComClientTest;

TEST_F(MarshallingTest, VtableCallsFromAnotherApartment) {
    IStream* stream = nullptr;
    ASSERT_HRESULT_SUCCEEDED(CoMarshalInterThreadInterfaceInStream(IID__Motrix, control_, &stream));
    std::atomic<bool> done{false};
    HRESULT unmarshalled = E_FAIL;
    HRESULT put = E_FAIL;
    HRESULT got = E_FAIL;
    HRESULT readOnly = S_OK;
    short value = 0;
    std::thread other([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        _Motrix* proxy = nullptr;
        unmarshalled =
            CoGetInterfaceAndReleaseStream(stream, IID__Motrix, reinterpret_cast<void**>(&proxy));
        if (SUCCEEDED(unmarshalled)) {
            put = proxy->put_ThrottleTol(7);
            got = proxy->get_ThrottleTol(&value);
            // Wine 8's proxies do not carry the error object across; the
            // HRESULT itself does.
            readOnly = proxy->put_Throttle(10);
            proxy->Release();
        }
        CoUninitialize();
        done = true;
    });
    // The control's apartment serves the calls through its message queue.
    const bool finished = pumpUntil([&] { return done.load(); });
    other.join();
    ASSERT_TRUE(finished);
    ASSERT_HRESULT_SUCCEEDED(unmarshalled);
    EXPECT_HRESULT_SUCCEEDED(put);
    EXPECT_HRESULT_SUCCEEDED(got);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(readOnly, static_cast<HRESULT>(0x800A017E));
    EXPECT_EQ(get(L"ThrottleTol"), 7);
}

}  // namespace
}  // namespace notchbox::com::test
