/*
 * Checks the command line parser and the choice of the key output as plain functions, without a
 * window. Most tests are tables: a list of arguments goes in, and either the parsed options or the
 * exact error text is compared. The platform is a parameter of the parser, so the rules for
 * Windows and Linux are both tested on either system. Error texts are compared in full, so
 * changing a message means changing its row here. The key output tests pass in makers that return
 * a dummy sink or throw, so no real output is opened.
 */
#include "gui/program_options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "control/controller_ids.h"
#include "gui/qt/key_output_choice.h"
#include "platform/key_sink_error.h"

namespace levrix::gui {
namespace {

// One accepted command line with the options it must give. A field that the arguments do not touch
// holds the expected default.
struct Row {
    const char* name;
    std::vector<std::string> args;
    DeviceChoice device;
    std::string replayFile;
    KeysChoice keys;
    std::string settings;
    // Last and with a default, so that the Linux rows can leave it out.
    ProgramPlatform platform = ProgramPlatform::Linux;
};

// Makes GoogleTest show a row by its name instead of its bytes.
void PrintTo(const Row& r, std::ostream* os) {
    *os << r.name;
}

class Accepted : public ::testing::TestWithParam<Row> {};

TEST_P(Accepted, Parses) {
    const Row& row = GetParam();
    const ParseResult r = parseProgramOptions(row.args, row.platform);
    // Stops here with the parser's own message, since the options of a refused line are not worth
    // comparing.
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.options.device, row.device);
    EXPECT_EQ(r.options.replayFile, row.replayFile);
    EXPECT_EQ(r.options.keys, row.keys);
    // Treats a missing file and an empty name alike. No accepted line is confused by this, because
    // "--settings=" is refused with an error.
    EXPECT_EQ(r.options.settingsFile.value_or(""), row.settings);
}

// The lambda at the end turns the row's name into the test's name, as in
// ProgramOptions/Accepted.Parses/LastWins. Names must therefore be unique within a suite and hold
// only letters, digits and underscores. Of the rows, "replay:x:y.scn" shows that only the first
// colon separates, leaving the file "x:y.scn", and LastWins that a repeated option overrides the
// earlier one.
INSTANTIATE_TEST_SUITE_P(
    ProgramOptions, Accepted,
    ::testing::Values(
        Row{"Defaults", {}, DeviceChoice::Hid, "", KeysChoice::Auto, ""},
        Row{"Separate", {"--device", "virtual", "--keys", "xtest"}, DeviceChoice::Virtual, "",
            KeysChoice::Xtest, ""},
        Row{"Joined", {"--device=replay:a b.scn", "--keys=print", "--settings=/tmp/s.reg"},
            DeviceChoice::Replay, "a b.scn", KeysChoice::Print, "/tmp/s.reg"},
        Row{"ReplayPathWithColon", {"--device", "replay:x:y.scn"}, DeviceChoice::Replay, "x:y.scn",
            KeysChoice::Auto, ""},
        Row{"LastWins", {"--keys", "uinput", "--keys", "auto", "--device", "hid"},
            DeviceChoice::Hid, "", KeysChoice::Auto, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// LEVRIX.exe takes a settings file as levrix does; the name is kept as given.
INSTANTIATE_TEST_SUITE_P(
    Windows, Accepted,
    ::testing::Values(
        Row{"Defaults", {}, DeviceChoice::Hid, "", KeysChoice::Auto, "", ProgramPlatform::Windows},
        Row{"SettingsSeparate",
            {"--settings", "C:\\Users\\J\xc3\xb6rg\\LEVRIX settings.reg", "--device", "virtual"},
            DeviceChoice::Virtual,
            "",
            KeysChoice::Auto,
            "C:\\Users\\J\xc3\xb6rg\\LEVRIX settings.reg",
            ProgramPlatform::Windows},
        Row{"SettingsJoined",
            {"--device=replay:C:\\x y.scn", "--settings=s.reg"},
            DeviceChoice::Replay,
            "C:\\x y.scn",
            KeysChoice::Auto,
            "s.reg",
            ProgramPlatform::Windows}),
    [](const auto& info) { return std::string(info.param.name); });

// A value can be missing in two ways with different messages: nothing follows the option, or the
// next argument is itself an option, long or short. Option names must match in full, so
// "--devices=hid" is not taken for --device.
TEST(ProgramOptions, RefusedWithAReason) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--device"}, "option '--device' needs a value"},
        {{"--device", "usb"}, "invalid device 'usb': use hid, virtual or replay:FILE"},
        {{"--device=replay:"}, "invalid device 'replay:': use hid, virtual or replay:FILE"},
        {{"--keys", "wayland"}, "invalid key output 'wayland': use auto, uinput, xtest or print"},
        {{"--settings="}, "option '--settings' needs a file name"},
        {{"--devices=hid"}, "unrecognised argument '--devices=hid'"},
        {{"-platform", "xcb"}, "unrecognised argument '-platform'"},
        {{"file.scn"}, "unrecognised argument 'file.scn'"},
        {{"--simulator"}, "option '--simulator' needs a value"},
        // An option where the value should be: the value was forgotten.
        {{"--simulator", "--help"},
         "option '--simulator' needs a value, not the option '--help' (for a value starting "
         "with '-', write --simulator=VALUE)"},
        {{"--keys-only-into", "-h", "--device=virtual"},
         "option '--keys-only-into' needs a value, not the option '-h' (for a value starting "
         "with '-', write --keys-only-into=VALUE)"},
        {{"--settings", "--device", "virtual"},
         "option '--settings' needs a value, not the option '--device' (for a value starting "
         "with '-', write --settings=VALUE)"},
        {{"--keys-only-into=/x/train.exe"},
         "invalid program name '/x/train.exe' for '--keys-only-into': a file name such as "
         "train.exe, no folder"},
        {{"--keys-only-into", "C:\\train.exe"},
         "invalid program name 'C:\\train.exe' for '--keys-only-into': a file name such as "
         "train.exe, no folder"},
    };
    for (const auto& [args, reason] : cases) {
        // The first argument labels a failure, so each row needs at least one.
        EXPECT_EQ(parseProgramOptions(args).error, reason) << args[0];
    }
}

TEST(ProgramOptions, ImportWineSettingsTakesAnOptionalPrefix) {
    struct Case {
        std::vector<std::string> args;
        // Unset when the option came without a folder. In the last row "--settings" follows
        // directly: it is read as the next option and not as the folder, so the prefix stays unset
        // and the settings file is still "s.reg".
        std::optional<std::string> prefix;
        std::string settings;
    };
    const Case cases[] = {
        {{"--import-wine-settings"}, std::nullopt, ""},
        {{"--import-wine-settings", "/p/wine"}, "/p/wine", ""},
        {{"--import-wine-settings=/p/wine", "--settings", "s.reg"}, "/p/wine", "s.reg"},
        {{"--import-wine-settings", "--settings", "s.reg"}, std::nullopt, "s.reg"},
    };
    for (const Case& c : cases) {
        const ParseResult r = parseProgramOptions(c.args);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_TRUE(r.options.importWineSettings) << c.args.size();
        EXPECT_EQ(r.options.winePrefix, c.prefix) << c.args.size();
        EXPECT_EQ(r.options.settingsFile.value_or(""), c.settings);
    }
    // Without the option the flag is off, so the checks in the loop do show that the option sets
    // it.
    EXPECT_FALSE(parseProgramOptions({}).options.importWineSettings);
    // Leaving the folder out is allowed, but an equals sign with nothing after it is refused.
    EXPECT_EQ(parseProgramOptions({"--import-wine-settings="}).error,
              "option '--import-wine-settings=' needs a folder");
}

// Given or not, and empty text (back to the default) apart from not given.
TEST(ProgramOptions, SimulatorAndKeysOnlyInto) {
    struct Case {
        std::vector<std::string> args;
        // Optional, so that a row can tell an option that was not given (nullopt) from one given
        // with empty text (""). Folding the two with value_or, as is done for the settings file,
        // would hide that difference.
        std::optional<std::string> simulator;
        std::optional<std::string> keysOnlyInto;
    };
    const Case cases[] = {
        {{}, std::nullopt, std::nullopt},
        {{"--simulator", "/g/wos.exe", "--keys-only-into", "WOS.exe"}, "/g/wos.exe", "WOS.exe"},
        {{"--simulator=", "--keys-only-into="}, "", ""},
        // Not taken for --keys.
        {{"--keys-only-into=train.exe", "--keys=print"}, std::nullopt, "train.exe"},
        // Written with '=', a value may start with '-'.
        {{"--simulator=--help"}, "--help", std::nullopt},
    };
    for (const Case& c : cases) {
        const ParseResult r = parseProgramOptions(c.args);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.options.simulator, c.simulator) << c.args.size();
        EXPECT_EQ(r.options.keysOnlyInto, c.keysOnlyInto) << c.args.size();
    }
    // The drive colon and the backslashes come through unchanged.
    const ParseResult windows = parseProgramOptions(
        {"--simulator", "C:\\Games\\train.exe"}, ProgramPlatform::Windows);
    ASSERT_TRUE(windows.ok()) << windows.error;
    EXPECT_EQ(windows.options.simulator, "C:\\Games\\train.exe");
}

TEST(ProgramOptions, HelpAndVersion) {
    EXPECT_TRUE(parseProgramOptions({"--help"}).options.help);
    EXPECT_TRUE(parseProgramOptions({"-h"}).options.help);
    EXPECT_TRUE(parseProgramOptions({"--version"}).options.version);
    // rfind with position 0 can match only at the start of the text, so a result of 0 means
    // "begins with".
    EXPECT_EQ(helpText().rfind("Usage: levrix [OPTION]...\n", 0), 0u);
    for (const char* option :
         {"--device", "--keys", "--settings", "--import-wine-settings", "--simulator",
          "--keys-only-into", "--help", "--version"}) {
        EXPECT_NE(helpText().find(option), std::string::npos) << option;
    }
    for (const char* option : {"--simulator", "--keys-only-into"}) {
        EXPECT_NE(helpText(ProgramPlatform::Windows).find(option), std::string::npos) << option;
    }
    EXPECT_EQ(versionText().rfind("levrix ", 0), 0u);
}

// Both programs name the controller ids they were built for, as lsusb shows
// them, and say so when they are the development placeholder.
TEST(ProgramOptions, VersionNamesTheControllerIds) {
    // Two 16-bit ids take four hex digits each, which makes ten bytes with the colon and the null.
    // Ids of 0xFFFF give "ffff:ffff".
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x:%04x", static_cast<unsigned>(notchbox::ControllerVendorId),
                  static_cast<unsigned>(notchbox::ControllerProductId));
    // Both ids have to be 0xFFFF; one alone does not count as the placeholder.
    const bool placeholder =
        notchbox::ControllerVendorId == 0xFFFF && notchbox::ControllerProductId == 0xFFFF;
    for (const ProgramPlatform platform : {ProgramPlatform::Linux, ProgramPlatform::Windows}) {
        const std::string text = versionText(platform);
        EXPECT_NE(text.find(std::string("\ncontroller: USB ") + ids), std::string::npos) << text;
        // Compares two truth values, so the test fails both when the word is missing for
        // placeholder ids and when it appears for real ones.
        EXPECT_EQ(text.find("placeholder") != std::string::npos, placeholder) << text;
    }
}

// LEVRIX.exe: keys always through keybd_event, so the option that chooses
// them is refused with the reason; the settings are in the registry unless
// --settings names a file.
TEST(ProgramOptions, WindowsOffersNoKeyOutput) {
    constexpr auto windows = ProgramPlatform::Windows;
    const ParseResult r =
        parseProgramOptions({"--device", "replay:C:\\x y.scn", "--version"}, windows);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.options.device, DeviceChoice::Replay);
    EXPECT_EQ(r.options.replayFile, "C:\\x y.scn");
    EXPECT_TRUE(r.options.version);
    // A value that is fine on Linux is refused here, so the message is about the option itself and
    // not about its value.
    EXPECT_EQ(parseProgramOptions({"--keys=print"}, windows).error,
              "option '--keys' does not exist on Windows: keys always go out through keybd_event");
    // Refused with its folder, which is not taken for another argument.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--import-wine-settings"},
             {"--import-wine-settings", "C:\\wine"},
             {"--import-wine-settings=C:\\wine", "--device", "virtual"}}) {
        // The same error for all three forms shows that the folder after the option, or a further
        // valid option, does not change the reason given.
        EXPECT_EQ(parseProgramOptions(args, windows).error,
                  "option '--import-wine-settings' does not exist on Windows: it takes the "
                  "settings of LEVRIX for Windows over into levrix on Linux");
    }
    // Errors that do not depend on the platform read the same as on Linux.
    EXPECT_EQ(parseProgramOptions({"--settings="}, windows).error,
              "option '--settings' needs a file name");
    EXPECT_EQ(parseProgramOptions({"--settings"}, windows).error,
              "option '--settings' needs a value");
    EXPECT_EQ(parseProgramOptions({"--device", "usb"}, windows).error,
              "invalid device 'usb': use hid, virtual or replay:FILE");
    EXPECT_EQ(helpText(windows).rfind("Usage: LEVRIX [OPTION]...\n", 0), 0u);
    // Searched with the equals sign, because the Windows help does list --keys-only-into and a
    // search for "--keys" alone would find that.
    EXPECT_EQ(helpText(windows).find("--keys="), std::string::npos);
    EXPECT_NE(helpText(windows).find("--settings=FILE"), std::string::npos);
    EXPECT_EQ(versionText(windows).rfind("LEVRIX ", 0), 0u);
}

// A sink that only says which maker built it.
struct Named final : KeySink {
    void press(ScanCode) override {}
    void release(ScanCode) override {}
    void releaseAll() override {}
};

// Builds the three makers in the order uinput, xtest, print. The print maker always works, which
// gives the automatic choice a last resort.
KeySinkMakers makers(bool uinputWorks, bool xtestWorks) {
    auto make = [](bool works, const char* why) {
        // The lambda copies the pointer and not the text, which is enough because the reasons
        // passed in are string literals and outlive it.
        return [works, why]() -> std::unique_ptr<KeySink> {
            if (!works) {
                // Thrown when the maker is called, not when it is built, so a broken output that
                // is never tried does no harm.
                throw KeySinkError(why);
            }
            return std::make_unique<Named>();
        };
    };
    return {make(uinputWorks, "cannot open /dev/uinput: permission denied"),
            make(xtestWorks, "cannot open the X display"), make(true, "")};
}

TEST(KeyOutputChoice, AutoTakesTheFirstOutputThatWorks) {
    struct Case {
        bool uinput, xtest;
        // reason is filled only when the choice falls through to print, and then joins both
        // failures with "; ". uinputError is kept whenever uinput was tried and failed: in the
        // second row xtest takes over, so reason is empty but uinputError still holds the message.
        std::string name, reason, uinputError;
    };
    const Case cases[] = {
        {true, true, "uinput", "", ""},
        {false, true, "xtest", "", "cannot open /dev/uinput: permission denied"},
        {false, false, "print",
         "cannot open /dev/uinput: permission denied; cannot open the X display",
         "cannot open /dev/uinput: permission denied"},
    };
    for (const Case& c : cases) {
        const KeyOutput out = chooseKeyOutput(KeysChoice::Auto, makers(c.uinput, c.xtest));
        EXPECT_NE(out.sink, nullptr);
        EXPECT_EQ(out.name, c.name);
        EXPECT_EQ(out.fallbackReason, c.reason);
        EXPECT_EQ(out.uinputError, c.uinputError);
    }
}

TEST(KeyOutputChoice, AnExplicitOutputThatFailsIsAnError) {
    // The other output would work here, yet the call has to throw: only Auto may move on to the
    // next one.
    EXPECT_THROW(chooseKeyOutput(KeysChoice::Uinput, makers(false, true)), KeySinkError);
    EXPECT_THROW(chooseKeyOutput(KeysChoice::Xtest, makers(true, false)), KeySinkError);
    // Print is chosen directly while both other makers would throw, so the call must not try them,
    // or must at least not fail because of them.
    EXPECT_EQ(chooseKeyOutput(KeysChoice::Print, makers(false, false)).name, "print");
}

}  // namespace
}  // namespace levrix::gui
