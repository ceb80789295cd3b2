// keybd_event keys reaching a window of this process, sent through the key
// output the levers use, on the Windows event loop.

#include "platform/keybd_event_key_sink.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/levers/key_output.h"
#include "key_receiver.h"
#include "platform/win32_event_loop.h"

namespace levrix {
namespace {

using testing_win32::KeyMessage;
using testing_win32::KeyReceiver;

std::vector<std::string> described(const std::vector<KeyMessage>& keys) {
    std::vector<std::string> lines;
    for (const KeyMessage& k : keys) {
        lines.push_back(testing_win32::describe(k));
    }
    return lines;
}

KeyMessage down(unsigned scan) {
    return {true, scan, false, 0, 0};
}
KeyMessage up(unsigned scan) {
    return {false, scan, false, 0, 0};
}

TEST(KeybdEventKeySink, AScenariosKeysArriveInOrderAsTheirScanBytes) {
    Win32EventLoop loop;
    KeyReceiver window(L"LEVRIX keys");
    loop.delay(200);  // shown and focused
    ASSERT_TRUE(window.hasFocus());
    {
        KeybdEventKeySink sink;
        KeyOutput out(sink, loop);
        // The cursor and page keys as their code plus 128, unchanged and not
        // extended: the simulators take the byte as the DirectInput code.
        for (const ScanCode scan : {200, 201, 203, 205, 208, 209}) {
            out.pulse(scan);
        }
        out.chord(42, 30);  // Shift+A
        out.press(17);      // W and Ctrl still held when the sink goes
        out.press(29);
        loop.delay(100);
    }
    loop.delay(300);

    std::vector<KeyMessage> expected;
    for (const unsigned scan : {200u, 201u, 203u, 205u, 208u, 209u}) {
        expected.push_back(down(scan));
        expected.push_back(up(scan));
    }
    for (const KeyMessage& k : {down(42), down(30), up(30), up(42), down(17), down(29)}) {
        expected.push_back(k);
    }
    // Released at the end, the last pressed first.
    expected.push_back(up(29));
    expected.push_back(up(17));
    EXPECT_EQ(described(window.keys()), described(expected));

    // Each pulse is held for about its 50 ms (message times, generous band).
    const auto& got = window.keys();
    for (std::size_t i = 0; i + 1 < 12 && i + 1 < got.size(); i += 2) {
        const LONG held = got[i + 1].time - got[i].time;
        EXPECT_GE(held, 40) << testing_win32::describe(got[i]);
        EXPECT_LE(held, 500) << testing_win32::describe(got[i]);
    }
}

}  // namespace
}  // namespace levrix
