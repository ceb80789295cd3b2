/*
 * Turns the command line into ProgramOptions or a single error text, and supplies the help and
 * version texts for each platform. parseProgramOptions walks the arguments from left to right and
 * lets takeValue recognise the options that need a value, which may also consume the following
 * argument. Parsing stops at the first error. Nothing is opened or checked on disk here; the
 * values are only tested for their form. The help texts are written by hand, so a change to the
 * accepted options has to be made there as well.
 */
#include "gui/program_options.h"

#include <cstdint>
#include <string_view>

#include "control/controller_ids.h"
#include "gui/version.h"

namespace levrix::gui {

namespace {

// "--name=value" or "--name value"; false when arg is not --name. In the
// second form a next argument starting with '-' is an option, not the value
// (which was forgotten): "--simulator --help" must not choose "--help".
bool takeValue(const std::vector<std::string>& args, std::size_t& i, std::string_view name,
               std::string& value, std::string& error) {
    // The result says whether the argument belongs to this option, not whether it was good: a
    // missing value returns true with error set. Callers therefore look at r.ok() before they use
    // value.
    const std::string& arg = args[i];
    // Only a prefix test so far: "--keys-only-into=train.exe" also passes it for "--keys". The
    // character after the name decides further down.
    if (arg.compare(0, name.size(), name) != 0) {
        return false;
    }
    if (arg.size() == name.size()) {
        if (i + 1 >= args.size()) {
            error = "option '" + std::string(name) + "' needs a value";
            return true;
        }
        // A lone "-" is let through as a value, and so is an empty argument; only longer words
        // starting with '-' count as options.
        if (args[i + 1].size() > 1 && args[i + 1][0] == '-') {
            error = "option '" + std::string(name) + "' needs a value, not the option '" +
                    args[i + 1] + "' (for a value starting with '-', write " + std::string(name) +
                    "=VALUE)";
            return true;
        }
        // Moves the caller's index onto the value, so the loop's own step then goes past it and
        // the value is not parsed as an argument.
        value = args[++i];
        return true;
    }
    // Tells longer names apart: for "--keys" the next character of "--keys-only-into" is '-', so
    // the argument is left for a later branch.
    if (arg[name.size()] != '=') {
        return false;
    }
    // May be empty: "--simulator=" yields an empty value without an error. Each caller decides
    // whether that is allowed.
    value = arg.substr(name.size() + 1);
    return true;
}

// A USB id as lsusb and udev show it: four lower-case hex digits.
std::string usbIdHex(std::int32_t id) {
    constexpr char digits[] = "0123456789abcdef";
    std::string hex(4, '0');
    // Fills from the right, one hex digit per four bits, and keeps the leading zeros: 0x5 becomes
    // "0005" and 0x1A2B becomes "1a2b". Bits above the lowest 16 are dropped.
    for (int i = 3; i >= 0; --i, id >>= 4) {
        hex[static_cast<std::size_t>(i)] = digits[id & 0xF];
    }
    return hex;
}

}  // namespace

ParseResult parseProgramOptions(const std::vector<std::string>& args, ProgramPlatform platform) {
    const bool windows = platform == ProgramPlatform::Windows;
    ParseResult r;
    // The index also moves inside the body when a value is a separate argument. If an option is
    // repeated, the later value replaces the earlier one.
    for (std::size_t i = 0; i < args.size() && r.ok(); ++i) {
        const std::string& arg = args[i];
        std::string value;
        if (arg == "--help" || arg == "-h") {
            // Does not end the parsing: a bad argument after --help still gives an error.
            r.options.help = true;
        } else if (arg == "--version") {
            r.options.version = true;
        } else if (takeValue(args, i, "--device", value, r.error)) {
            // takeValue has claimed the argument but may have found no value. Without this break
            // the empty value would replace its message with "invalid device".
            if (!r.ok()) {
                break;
            }
            if (value == "hid") {
                r.options.device = DeviceChoice::Hid;
            } else if (value == "virtual") {
                r.options.device = DeviceChoice::Virtual;
            } else if (value.rfind("replay:", 0) == 0 && value.size() > 7) {
                // The prefix is 7 characters long and at least one more is required, so "replay:"
                // alone is an invalid device. Later colons belong to the name: "replay:a:b" gives
                // the file "a:b".
                r.options.device = DeviceChoice::Replay;
                r.options.replayFile = value.substr(7);
            } else {
                r.error = "invalid device '" + value + "': use hid, virtual or replay:FILE";
            }
        } else if (takeValue(args, i, "--simulator", value, r.error)) {
            if (r.ok()) {
                // An empty value is stored too and differs from an option that was not given: it
                // asks for the default program again, while an unset one leaves the kept choice
                // alone.
                r.options.simulator = value;
            }
        } else if (takeValue(args, i, "--keys-only-into", value, r.error)) {
            if (!r.ok()) {
                break;
            }
            // Both kinds of slash are refused on both platforms. An empty name has neither and
            // passes, which lifts the restriction to one program.
            if (value.find_first_of("/\\") != std::string::npos) {
                r.error = "invalid program name '" + value +
                          "' for '--keys-only-into': a file name such as train.exe, no folder";
            } else {
                r.options.keysOnlyInto = value;
            }
        } else if (takeValue(args, i, "--keys", value, r.error)) {
            // Tested before r.ok(), so that "--keys" without a value on Windows is reported as an
            // option that does not exist there and not as one lacking its value.
            if (windows) {
                r.error =
                    "option '--keys' does not exist on Windows: keys always go out "
                    "through keybd_event";
                break;
            }
            if (!r.ok()) {
                break;
            }
            if (value == "auto") {
                r.options.keys = KeysChoice::Auto;
            } else if (value == "uinput") {
                r.options.keys = KeysChoice::Uinput;
            } else if (value == "xtest") {
                r.options.keys = KeysChoice::Xtest;
            } else if (value == "print") {
                r.options.keys = KeysChoice::Print;
            } else {
                r.error = "invalid key output '" + value + "': use auto, uinput, xtest or print";
            }
        } else if (windows && (arg == "--import-wine-settings" ||
                               arg.rfind("--import-wine-settings=", 0) == 0)) {
            // Refused as a whole, so that its folder is not taken for another
            // argument either.
            r.error =
                "option '--import-wine-settings' does not exist on Windows: it takes the "
                "settings of LEVRIX for Windows over into levrix on Linux";
        } else if (arg == "--import-wine-settings") {
            // The folder is optional here, so takeValue, which insists on a value, cannot be used.
            // winePrefix stays unset when no folder follows.
            r.options.importWineSettings = true;
            // The next argument is taken as the folder only if it is not empty and does not start
            // with '-'. In "--import-wine-settings --settings x" it is left for the next round; a
            // lone "-" is left too and then ends as unrecognised.
            if (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-') {
                r.options.winePrefix = args[++i];
            }
        } else if (arg.rfind("--import-wine-settings=", 0) == 0) {
            r.options.importWineSettings = true;
            // Everything after the '=' is the folder, even when it starts with '-', which the form
            // with a space cannot express.
            value = arg.substr(std::string_view("--import-wine-settings=").size());
            // Writing the '=' promises a folder, so an empty one is an error here, while the bare
            // option simply leaves it open.
            if (value.empty()) {
                r.error = "option '--import-wine-settings=' needs a folder";
            } else {
                r.options.winePrefix = value;
            }
        } else if (takeValue(args, i, "--settings", value, r.error)) {
            if (!r.ok()) {
                break;
            }
            // Unlike --simulator and --keys-only-into, an empty value has no meaning here;
            // "--settings=" is refused.
            if (value.empty()) {
                r.error = "option '--settings' needs a file name";
            } else {
                r.options.settingsFile = value;
            }
        } else {
            // Also catches plain words and near misses: "--devices" begins with "--device", but
            // takeValue turns it down because of the 's'.
            r.error = "unrecognised argument '" + arg + "'";
        }
    }
    // After an error the options read before it are still filled in, so the caller has to check
    // ok() first.
    return r;
}

std::string helpText(ProgramPlatform platform) {
    // Leaves out --keys and --import-wine-settings, the two options the parser refuses on Windows.
    if (platform == ProgramPlatform::Windows) {
        return "Usage: LEVRIX [OPTION]...\n"
               "Turn a desk-top train-cab controller into the keys a train simulator reads.\n"
               "\n"
               "  --device=DEVICE   where the controller comes from:\n"
               "                      hid          the controller on USB (default)\n"
               "                      virtual      a window with levers, switches and buttons\n"
               "                      replay:FILE  play the device lines of a scenario file\n"
               "                                   in real time\n"
               "  --settings=FILE   keep profiles, calibration and language in FILE, a\n"
               "                    text file, instead of the registry\n"
               "  --simulator=PROGRAM\n"
               "                    Start starts PROGRAM (an .exe) in its own folder\n"
               "                    instead of Train Simulator's train.exe; empty: back to\n"
               "                    train.exe (kept for later starts)\n"
               "  --keys-only-into=NAME\n"
               "                    send keys only while a window of the program file NAME\n"
               "                    (train.exe) has the focus; empty: to any window (kept\n"
               "                    for later starts)\n"
               "  -h, --help        display this help and exit\n"
               "      --version     output version information and exit\n"
               "\n"
               "Keys go to the simulator through keybd_event. Profiles, calibration and\n"
               "language are kept in the registry under HKEY_CURRENT_USER\\SOFTWARE\\Levrix\n"
               "unless --settings names a file.\n"
               "Only one LEVRIX runs per user: a second start brings the running window\n"
               "to the front and exits.\n"
               "\n"
               "Exit status: 0 when the window was closed, 1 when LEVRIX could not start,\n"
               "2 for a bad command line.\n";
    }
    // Used for any platform value other than Windows. The device and key output names listed here
    // are the ones the parser compares against, so both places must change together.
    return "Usage: levrix [OPTION]...\n"
           "Turn a desk-top train-cab controller into the keys a train simulator reads.\n"
           "\n"
           "  --device=DEVICE   where the controller comes from:\n"
           "                      hid          the controller on USB (default)\n"
           "                      virtual      a window with levers, switches and buttons\n"
           "                      replay:FILE  play the device lines of a scenario file\n"
           "                                   in real time\n"
           "  --keys=OUTPUT     where keys go:\n"
           "                      auto     uinput when /dev/uinput can be opened, else\n"
           "                               XTest on the X display, else print (default)\n"
           "                      uinput   a virtual keyboard of the kernel (X11, Wayland,\n"
           "                               the console)\n"
           "                      xtest    the X server's test extension (X11 and Wine\n"
           "                               windows only)\n"
           "                      print    'T down S' / 'T up S' lines on standard output\n"
           "  --settings=FILE   keep profiles, calibration and language in FILE\n"
           "                    (default $XDG_CONFIG_HOME/levrix/settings.reg)\n"
           "  --simulator=PROGRAM\n"
           "                    Start starts PROGRAM in its own folder instead of Train\n"
           "                    Simulator's train.exe: an .exe through Wine, in the\n"
           "                    prefix that holds it (else $WINEPREFIX or ~/.wine), any\n"
           "                    other program directly; empty: back to train.exe (kept\n"
           "                    for later starts)\n"
           "  --keys-only-into=NAME\n"
           "                    send keys only while a window of the program file NAME\n"
           "                    (train.exe; Wine windows too) has the focus; X11 only,\n"
           "                    not under Wayland; empty: to any window (kept for later\n"
           "                    starts)\n"
           "      --import-wine-settings[=PREFIX]\n"
           "                    take over the profiles, calibration and language of\n"
           "                    LEVRIX for Windows from the Wine prefix PREFIX (default\n"
           "                    $WINEPREFIX, else ~/.wine) into the settings file, say\n"
           "                    what was taken over and what was left out, and exit;\n"
           "                    values of the same name are replaced (each profile\n"
           "                    where that happened is named), all others are kept\n"
           "  -h, --help        display this help and exit\n"
           "      --version     output version information and exit\n"
           "\n"
           "The first start without a settings file offers to take over the settings of\n"
           "LEVRIX for Windows when the default Wine prefix holds them.\n"
           "\n"
           "What LEVRIX uses, a lost or regained controller and every error are logged\n"
           "to standard error. Only one LEVRIX runs per user: a second start raises the\n"
           "running window and exits.\n"
           "\n"
           "Exit status: 0 when the window was closed, LEVRIX was told to stop or an\n"
           "import was done, 1 when it could not start or an import failed (nothing is\n"
           "imported then), 2 for a bad command line.\n";
}

std::string versionText(ProgramPlatform platform) {
    const char* name = platform == ProgramPlatform::Windows ? "LEVRIX " : "levrix ";
    // Both ids go through usbIdHex, which gives the usual vendor:product form with four digits on
    // each side.
    std::string controller = "controller: USB " + usbIdHex(notchbox::ControllerVendorId) + ":" +
                             usbIdHex(notchbox::ControllerProductId);
    // Both ids must be FFFF for the note to appear; the line then starts "controller: USB
    // ffff:ffff". One such id alone adds nothing.
    if (notchbox::ControllerVendorId == 0xFFFF && notchbox::ControllerProductId == 0xFFFF) {
        controller += " (a placeholder no device has: this build finds no controller)";
    }
    // Converting kVersion to std::string makes this a string concatenation, since name is a plain
    // character pointer. The space after the program's name is already part of name.
    return name + std::string(kVersion) + "\n" + controller +
           "\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace levrix::gui
