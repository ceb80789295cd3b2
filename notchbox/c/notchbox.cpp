// The C interface: each nb_ function checks its arguments, calls the same
// C++ Motrix every other host uses, and turns whatever it throws into a
// status plus the thread's last error. No exception leaves this file.

#include "notchbox/c/notchbox.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "control/control_error.h"
#include "control/motrix.h"
#include "control/motrix_properties.h"
#include "control/property_bag.h"
#include "notchbox/c/backing.h"
#include "notchbox/c/host_event_loop.h"

using notchbox::ControlError;
using notchbox::Motrix;
using notchbox::capi::Backing;
using notchbox::capi::HostEventLoop;
using notchbox::capi::LoopDescriptors;

namespace {

// ---- the thread's last error ----------------------------------------------

struct LastError {
    // Stays 0 for the interface's own failures; guarded passes another value only for a
    // ControlError.
    std::int32_t number = 0;
    std::string source;
    std::string description;
};

// One record per thread, so a failure on one thread does not overwrite another's. nb_last_error
// hands out pointers into these strings, so they last only until the next guarded call on the
// thread changes them.
thread_local LastError tLastError;

constexpr const char* kInterfaceSource = "libnotchbox";

// Empties the texts rather than dropping them, so nb_last_error has a valid "" to point at after a
// success.
void clearError() {
    tLastError.number = 0;
    tLastError.source.clear();
    tLastError.description.clear();
}

// Overwrites all three fields, so nothing of an earlier failure remains, and returns the status so
// that a caller can record and leave in one return statement.
nb_status fail(nb_status status, std::string description, std::int32_t number = 0,
               std::string source = kInterfaceSource) {
    tLastError.number = number;
    tLastError.source = std::move(source);
    tLastError.description = std::move(description);
    return status;
}

// The host's property bag failed; carries the status to report.
struct BagFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A put value that does not fit the property's 16-bit type.
constexpr const char* kControlSource = "Motrix";

// Runs body and maps every exception onto a status and the last error.
template <class Body>
nb_status guarded(Body&& body) noexcept {
    // Cleared before the body runs, so a call that succeeds does not leave the previous call's
    // failure to be read.
    clearError();
    // The order of the handlers matters: BagFailure and std::system_error both derive from
    // std::exception, so the general handler placed earlier would turn NB_E_BAG and NB_E_SYSTEM
    // into NB_E_INTERNAL.
    try {
        return body();
    } catch (const ControlError& e) {
        return fail(NB_E_CONTROL, e.description(), e.number(), e.source());
    } catch (const BagFailure& e) {
        return fail(NB_E_BAG, e.what());
    } catch (const std::bad_alloc&) {
        return fail(NB_E_NO_MEMORY, "out of memory");
    } catch (const std::system_error& e) {
        return fail(NB_E_SYSTEM, e.what());
    } catch (const std::exception& e) {
        return fail(NB_E_INTERNAL, e.what());
    } catch (...) {
        // Catches what does not derive from std::exception. The function is noexcept, so anything
        // that got past here would end the host's process.
        return fail(NB_E_INTERNAL, "unknown failure");
    }
}

// ---- the property table -----------------------------------------------------

struct PropertyRow {
    // nb_property_at and the find functions return the address of this member, so a row must keep
    // its place and its contents for the life of the library.
    nb_property_info info;
    // Both accessors work in 16 bits, whatever the property's type; getRow widens the result and
    // toInt16 narrows the argument.
    std::int16_t (*get)(const Motrix&);
    void (*put)(Motrix&, std::int16_t);
};

// The value a put stores for true. The header promises hosts -1 for it, not C's 1.
constexpr std::int16_t kTrue = notchbox::kComTrue;

// Type-library order, from the control's property list.
const auto kProperties = [] {
    // Sized from the control's list, so a property added there gets its row here without a change
    // to this code.
    std::array<PropertyRow, notchbox::kMotrixProperties.size()> rows{};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const notchbox::MotrixProperty& p = notchbox::kMotrixProperties[i];
        // The initializers are positional and must follow the field order of nb_property_info:
        // name, id, type, read_only, persisted, default_value. The name goes out as a bare char
        // pointer, so the list's names must be NUL-terminated. A saveSlot of 0 means that the
        // property is not persisted.
        rows[i] = {{p.name.data(), p.dispatchId,
                    p.type == notchbox::PropertyType::Bool ? NB_TYPE_BOOL : NB_TYPE_INT16,
                    p.readOnly ? 1 : 0, p.saveSlot != 0 ? 1 : 0, p.defaultValue},
                   p.get,
                   p.put};
    }
    return rows;
}();

// The identifiers of the public header are the list's dispatch ids.
// (By index, not through a pointer: GCC's sanitizer build refuses a
// pointer comparison in a constant expression.)
constexpr std::int32_t idOf(std::string_view name) {
    // Runs at compile time for the assertions below and compares case exactly, unlike rowByName.
    for (const notchbox::MotrixProperty& p : notchbox::kMotrixProperties) {
        if (p.name == name) {
            return p.dispatchId;
        }
    }
    // The NB_PROP_ identifiers are all positive, so a name missing from the list can match none of
    // them and the assertion fails.
    return -1;
}
// Ties each public identifier to the list by name. Renumbering or renaming a property on one side
// only stops the build instead of sending a host's put to another property.
static_assert(idOf("LEDSeg1") == NB_PROP_LEDSEG1 && idOf("LEDSeg2") == NB_PROP_LEDSEG2 &&
              idOf("LEDSeg3") == NB_PROP_LEDSEG3 && idOf("ReverserTol") == NB_PROP_REVERSERTOL &&
              idOf("ThrottleTol") == NB_PROP_THROTTLETOL &&
              idOf("AutoBrakeTol") == NB_PROP_AUTOBRAKETOL &&
              idOf("IndBrakeTol") == NB_PROP_INDBRAKETOL &&
              idOf("BailOffTol") == NB_PROP_BAILOFFTOL && idOf("AudioOn") == NB_PROP_AUDIOON &&
              idOf("Reverser") == NB_PROP_REVERSER && idOf("Throttle") == NB_PROP_THROTTLE &&
              idOf("AutoBrake") == NB_PROP_AUTOBRAKE && idOf("IndBrake") == NB_PROP_INDBRAKE &&
              idOf("BailOff") == NB_PROP_BAILOFF && idOf("Switch1") == NB_PROP_SWITCH1 &&
              idOf("Switch2") == NB_PROP_SWITCH2 && idOf("Opened") == NB_PROP_OPENED);
// The assertion above cannot notice an additional property, since it asks only about names it
// knows; the count does.
static_assert(notchbox::kMotrixProperties.size() == 17,
              "a new property needs its NB_PROP_ identifier in notchbox.h");

// Walks both texts together up to the first difference or the first NUL. Neither pointer may be
// null; callers check that beforehand.
bool equalsNoCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        const auto x = static_cast<unsigned char>(*a);
        const auto y = static_cast<unsigned char>(*b);
        // ASCII only: the names are ASCII, and a multi-byte UTF-8 sequence
        // must not match by accident of a locale.
        const auto lower = [](unsigned char ch) {
            // For example 'R' is 82, and 82 - 65 + 97 gives 114, 'r'. Bytes outside A to Z come
            // back unchanged, so non-ASCII bytes match only when identical.
            return ch >= 'A' && ch <= 'Z' ? static_cast<unsigned char>(ch - 'A' + 'a') : ch;
        };
        if (lower(x) != lower(y)) {
            return false;
        }
    }
    // Both must have ended, or a prefix would match: "Throttle" against "ThrottleTol" leaves the
    // loop with the second text still at 'T' and yields false.
    return *a == '\0' && *b == '\0';
}

// A linear search of the small table. The result points into static data, so it stays valid after
// the call and nobody frees it; nullptr means no such name.
const PropertyRow* rowByName(const char* name) {
    for (const auto& row : kProperties) {
        if (equalsNoCase(name, row.info.name)) {
            return &row;
        }
    }
    return nullptr;
}

const PropertyRow* rowById(std::int32_t id) {
    for (const auto& row : kProperties) {
        if (row.info.id == id) {
            return &row;
        }
    }
    return nullptr;
}

// ---- the control's container ------------------------------------------------

struct Site final : notchbox::ControlSite {
    // The control asks through AmbientUserMode, so nb_set_user_mode only has to change this flag.
    bool userMode = true;
    bool AmbientUserMode() const override { return userMode; }
};

struct Events final : notchbox::MotrixEvents {
    // Set once by nb_create_ex, so that each event can give the host the handle it belongs to.
    nb_control* control = nullptr;
    nb_event_callback callback = nullptr;
    void* user = nullptr;
    // How many of the host's callbacks (events, property bag) are running.
    int depth = 0;

    // All nine events pass through here, which keeps the busy count and the null check in one
    // place. Arguments an event does not use reach the host as 0.
    void raise(std::int32_t event, std::int32_t a1 = 0, std::int32_t a2 = 0) {
        if (callback == nullptr) {
            return;
        }
        // Copied first: the callback may replace itself.
        const nb_event_callback cb = callback;
        // Taken together with the function: nb_set_event_callback replaces both, and a callback
        // must not be called with the user pointer of its successor.
        void* const u = user;
        // While the count is above 0, nb_destroy and nb_poll refuse with NB_E_BUSY. Without that,
        // a callback could free this object before the decrement below. It is a count, not a flag,
        // because callbacks can nest: an inner one that returns must not unlock the outer one.
        ++depth;
        cb(u, control, event, a1, a2);
        --depth;
    }
    void ButtonChange(std::int16_t index, std::int16_t state) override {
        raise(NB_EVENT_BUTTON_CHANGE, index, state);
    }
    void ReverserChange(std::int16_t v) override { raise(NB_EVENT_REVERSER_CHANGE, v); }
    void ThrottleChange(std::int16_t v) override { raise(NB_EVENT_THROTTLE_CHANGE, v); }
    void AutoBrakeChange(std::int16_t v) override { raise(NB_EVENT_AUTOBRAKE_CHANGE, v); }
    void IndBrakeChange(std::int16_t v) override { raise(NB_EVENT_INDBRAKE_CHANGE, v); }
    void BailOffChange(std::int16_t v) override { raise(NB_EVENT_BAILOFF_CHANGE, v); }
    void Switch1Change(std::int16_t v) override { raise(NB_EVENT_SWITCH1_CHANGE, v); }
    void Switch2Change(std::int16_t v) override { raise(NB_EVENT_SWITCH2_CHANGE, v); }
    void Unplugged() override { raise(NB_EVENT_UNPLUGGED); }
};

// The host's bag behind the control's property-bag port.
class HostBag final : public notchbox::PropertyBag {
  public:
    // Keeps a reference, not a copy, so the host's struct must outlive this object. The callers
    // here build it on the stack for a single load or save.
    explicit HostBag(const nb_property_bag& bag) : bag_(bag) {}

    std::optional<std::string> read(std::string_view name) const override {
        // A string_view need not end in NUL, which the host's C function relies on, so the name is
        // copied into a string first.
        const std::string key(name);
        const char* text = nullptr;
        const int r = bag_.read(bag_.user, key.c_str(), &text);
        // Absent is not a failure: the empty optional lets the control fall back on the property's
        // default.
        if (r == 0) {
            return std::nullopt;
        }
        // A bag that claims to hold the name but leaves text null counts as failed too. Positive
        // results other than 1 are taken as found.
        if (r < 0 || text == nullptr) {
            throw BagFailure("the property bag could not read " + key);
        }
        // Copied before control returns to the host, so the bag may reuse one buffer for every
        // read.
        return std::string(text);
    }
    void write(std::string_view name, std::string_view text) override {
        const std::string key(name);
        const std::string value(text);
        // The exception ends the save at this name. Values already handed to the bag stay there,
        // because nothing here takes them back.
        if (bag_.write(bag_.user, key.c_str(), value.c_str()) != 0) {
            throw BagFailure("the property bag could not write " + key);
        }
    }

  private:
    const nb_property_bag& bag_;
};

}  // namespace

// Declared last to first in the order they are torn down: the control
// closes its device and drops its timer before the loop and device go.
struct nb_control {
    // Every call comes from the creating thread: the loop, the device and
    // the control are not shared.
    std::thread::id owner = std::this_thread::get_id();
    // Holds the clock that the loop uses and the HID access that the control uses, so it is made
    // before both and destroyed after them.
    Backing backing;
    std::unique_ptr<HostEventLoop> loop;
    Site site;
    Events events;
    std::unique_ptr<Motrix> motrix;
};

namespace {

// The first check of each function that works on a control. The null test must precede the read of
// owner, and nothing else in the control may be touched before the thread is known to be right.
nb_status needControl(const nb_control* c, const char* function) {
    if (c == nullptr) {
        return fail(NB_E_INVALID_ARGUMENT, std::string(function) + ": the control is NULL");
    }
    if (c->owner != std::this_thread::get_id()) {
        return fail(NB_E_WRONG_THREAD,
                    std::string(function) + ": called from a thread other than the control's");
    }
    return NB_OK;
}

// Runs the control's use of the host's property bag: the bag's callbacks
// count as the control's callbacks (no nb_destroy, no nb_poll inside them).
template <class Fn>
void inBagCallbacks(nb_control* c, Fn fn) {
    // Raises the same count as Events::raise, so one test in nb_destroy and nb_poll covers both
    // kinds of callback.
    ++c->events.depth;
    // Lowers the count in a destructor because HostBag throws when the bag fails. A plain
    // decrement after fn would be skipped then, and the control would answer NB_E_BUSY to every
    // later nb_poll and nb_destroy.
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{c->events.depth};
    fn();
}

nb_status needPointer(const void* p, const char* function, const char* what) {
    if (p == nullptr) {
        return fail(NB_E_INVALID_ARGUMENT, std::string(function) + ": " + what + " is NULL");
    }
    return NB_OK;
}

// Demands only the function the direction needs, so a host that just loads may leave write NULL,
// and one that just saves may leave read NULL.
nb_status needBag(const nb_property_bag* bag, bool forWriting, const char* function) {
    if (bag == nullptr) {
        return fail(NB_E_INVALID_ARGUMENT, std::string(function) + ": the bag is NULL");
    }
    if ((forWriting ? bag->write == nullptr : bag->read == nullptr)) {
        return fail(NB_E_INVALID_ARGUMENT, std::string(function) + ": the bag has no " +
                                               (forWriting ? "write" : "read") + " function");
    }
    return NB_OK;
}

nb_status unknownName(const char* name) {
    // Quotes at most 64 bytes, so a very long or unterminated name does not flood the message;
    // strnlen stops at the limit even without a NUL.
    std::string shown(name, strnlen(name, 64));
    return fail(NB_E_UNKNOWN_PROPERTY, "no property named \"" + shown + "\"");
}

nb_status unknownId(std::int32_t id) {
    // The longest result is 42 characters plus the NUL: 34 of fixed text and eight hex digits. The
    // cast makes a negative identifier print as its bit pattern, -1 as 0xFFFFFFFF.
    char text[64];
    std::snprintf(text, sizeof text, "no property with the identifier 0x%08X",
                  static_cast<unsigned>(id));
    return fail(NB_E_UNKNOWN_PROPERTY, text);
}

// Refuses instead of wrapping: 32767 passes, while 32768 would become -32768 in a plain cast. The
// ControlError it throws reaches the host as NB_E_CONTROL with the overflow number, just like an
// error from the control itself.
std::int16_t toInt16(const PropertyRow& row, std::int32_t value) {
    if (value < INT16_MIN || value > INT16_MAX) {
        throw ControlError(
            notchbox::errors::kOverflow, kControlSource,
            "Overflow: " + std::string(row.info.name) + " = " + std::to_string(value));
    }
    return static_cast<std::int16_t>(value);
}

nb_status getRow(nb_control* c, const PropertyRow& row, std::int32_t* value) {
    *value = row.get(*c->motrix);
    return NB_OK;
}

// Does not look at read_only: the row's put is called regardless, and the control's own rules
// decide. The conversion runs before the put, so an overflow leaves the property as it was.
nb_status putRow(nb_control* c, const PropertyRow& row, std::int32_t value) {
    row.put(*c->motrix, toInt16(row, value));
    return NB_OK;
}

// Looks up name or id and runs fn(row) under the guard.
template <class Fn>
nb_status withName(nb_control* c, const char* name, const void* out, const char* function, Fn fn) {
    // The checks run in a fixed order, control, name, value, and the first that fails decides the
    // status. The out pointer is only tested for null here; fn writes through its own captured
    // copy, which it may therefore use unchecked.
    return guarded([&]() -> nb_status {
        if (const nb_status s = needControl(c, function); s != NB_OK) {
            return s;
        }
        if (const nb_status s = needPointer(name, function, "the name"); s != NB_OK) {
            return s;
        }
        if (const nb_status s = needPointer(out, function, "the value"); s != NB_OK) {
            return s;
        }
        const PropertyRow* row = rowByName(name);
        return row != nullptr ? fn(*row) : unknownName(name);
    });
}

template <class Fn>
nb_status withId(nb_control* c, std::int32_t id, const void* out, const char* function, Fn fn) {
    // The same sequence as withName without the name check, since every integer can be looked up;
    // one that matches no row ends in unknownId.
    return guarded([&]() -> nb_status {
        if (const nb_status s = needControl(c, function); s != NB_OK) {
            return s;
        }
        if (const nb_status s = needPointer(out, function, "the value"); s != NB_OK) {
            return s;
        }
        const PropertyRow* row = rowById(id);
        return row != nullptr ? fn(*row) : unknownId(id);
    });
}

// Stands in for a value pointer where a put has none.
const int kNoOutput = 0;

}  // namespace

extern "C" {

// ---- errors and version -------------------------------------------------------

nb_status nb_last_error(nb_error* out) {
    // Not run through guarded, which would clear the very record the caller wants to read. For the
    // same reason this failure is returned but not recorded.
    if (out == nullptr) {
        return NB_E_INVALID_ARGUMENT;
    }
    out->number = tLastError.number;
    // Lends the strings instead of copying them, so the host frees nothing but must copy a text it
    // wants to keep beyond its next call.
    out->source = tLastError.source.c_str();
    out->description = tLastError.description.c_str();
    return NB_OK;
}

// Returns string literals, valid for as long as the library is loaded, and leaves the last error
// alone, so it can be called before nb_last_error.
const char* nb_status_text(nb_status status) {
    switch (status) {
        case NB_OK:
            return "success";
        case NB_E_CONTROL:
            return "the control raised an error";
        case NB_E_INVALID_ARGUMENT:
            return "invalid argument";
        case NB_E_UNKNOWN_PROPERTY:
            return "unknown property";
        case NB_E_BUFFER_TOO_SMALL:
            return "buffer too small";
        case NB_E_BUSY:
            return "not allowed inside the control's callback";
        case NB_E_BAG:
            return "the property bag failed";
        case NB_E_SYSTEM:
            return "a system call failed";
        case NB_E_NO_MEMORY:
            return "out of memory";
        case NB_E_INTERNAL:
            return "internal error";
        case NB_E_WRONG_THREAD:
            return "called from a thread other than the control's";
        default:
            return "unknown status";
    }
}

uint32_t nb_version(void) {
    // Minor and patch have eight bits each and must stay below 256. Version 1.0.0 gives
    // 0x00010000.
    return (NB_VERSION_MAJOR << 16) | (NB_VERSION_MINOR << 8) | NB_VERSION_PATCH;
}

#define NB_TEXT_OF(x) #x
// The second macro level is needed: its arguments are expanded before NB_TEXT_OF turns them into
// text. NB_TEXT_OF(NB_VERSION_MAJOR) written directly would yield "NB_VERSION_MAJOR" instead of
// "1". The adjacent literals then join into one string.
#define NB_VERSION_TEXT(a, b, c) NB_TEXT_OF(a) "." NB_TEXT_OF(b) "." NB_TEXT_OF(c)

const char* nb_version_string(void) {
    return NB_VERSION_TEXT(NB_VERSION_MAJOR, NB_VERSION_MINOR, NB_VERSION_PATCH);
}

// ---- life cycle ------------------------------------------------------------------

nb_status nb_create(nb_control** out) {
    return nb_create_ex(out, 1, nullptr);
}

// Also does the work of nb_create, whose name its messages carry. The control belongs to the
// unique_ptr until the last step, so a failure or exception on the way frees whatever was built
// and *out stays NULL.
nb_status nb_create_ex(nb_control** out, int user_mode, const nb_property_bag* saved) {
    return guarded([&]() -> nb_status {
        if (const nb_status s = needPointer(out, "nb_create", "out"); s != NB_OK) {
            return s;
        }
        *out = nullptr;
        if (saved != nullptr) {
            if (const nb_status s = needBag(saved, false, "nb_create"); s != NB_OK) {
                return s;
            }
        }
        // The descriptors first: at the process's limit the call fails
        // before anything is made (see LoopDescriptors).
        LoopDescriptors descriptors;
        // A non-zero result is an errno value; the message pairs its text with the call that
        // failed.
        if (const int error = descriptors.open(); error != 0) {
            char text[128];
            // GNU strerror_r: thread-safe, returns the text.
            return fail(NB_E_SYSTEM, std::string(descriptors.failedCall()) + ": " +
                                         strerror_r(error, text, sizeof text));
        }
        auto c = std::make_unique<nb_control>();
        c->backing = notchbox::capi::makeBacking();
        // Takes over the opened descriptors; the local object is not used again.
        c->loop = std::make_unique<HostEventLoop>(c->backing.clock, std::move(descriptors));
        c->site.userMode = user_mode != 0;
        c->events.control = c.get();
        // Receives the loop, the HID access and the site by reference, so all three must exist by
        // now and must outlive it, which the member order of nb_control ensures.
        c->motrix = std::make_unique<Motrix>(*c->loop, *c->backing.hid, c->site);
        // Attached before the properties are loaded, but the host's callback is still null here,
        // so an event raised during creation reaches nobody.
        c->motrix->setEventSink(&c->events);
        if (saved != nullptr) {
            // No busy count is needed here, unlike in nb_load_properties: the host has not been
            // given the handle yet, so its bag cannot destroy or poll this control.
            HostBag bag(*saved);
            c->motrix->ReadProperties(bag);
        } else {
            c->motrix->InitNew();
        }
        *out = c.release();
        return NB_OK;
    });
}

nb_status nb_destroy(nb_control* c) {
    return guarded([&]() -> nb_status {
        // Comes before needControl, which would reject NULL as an invalid argument.
        if (c == nullptr) {
            return NB_OK;
        }
        if (const nb_status s = needControl(c, "nb_destroy"); s != NB_OK) {
            return s;
        }
        // Somewhere up the stack the control is still running and will return into its own
        // members, so freeing it now would leave that code working on released memory.
        if (c->events.depth > 0) {
            return fail(NB_E_BUSY, "nb_destroy: called from inside the control's callback");
        }
        delete c;
        return NB_OK;
    });
}

nb_status nb_set_user_mode(nb_control* c, int user_mode) {
    return guarded([&]() -> nb_status {
        if (const nb_status s = needControl(c, "nb_set_user_mode"); s != NB_OK) {
            return s;
        }
        // Any non-zero value becomes true, so a mode set as 5 is read back as 1. Nothing is opened
        // or closed here.
        c->site.userMode = user_mode != 0;
        return NB_OK;
    });
}

nb_status nb_get_user_mode(nb_control* c, int* user_mode) {
    return guarded([&]() -> nb_status {
        if (const nb_status s = needControl(c, "nb_get_user_mode"); s != NB_OK) {
            return s;
        }
        if (const nb_status s = needPointer(user_mode, "nb_get_user_mode", "user_mode");
            s != NB_OK) {
            return s;
        }
        *user_mode = c->site.userMode ? 1 : 0;
        return NB_OK;
    });
}

nb_status nb_load_properties(nb_control* c, const nb_property_bag* bag) {
    return guarded([&]() -> nb_status {
        if (const nb_status s = needControl(c, "nb_load_properties"); s != NB_OK) {
            return s;
        }
        if (const nb_status s = needBag(bag, false, "nb_load_properties"); s != NB_OK) {
            return s;
        }
        HostBag hostBag(*bag);
        // Reading can call back into the host, hence the count. It is lowered again before an
        // exception from the bag reaches guarded.
        inBagCallbacks(c, [&] { c->motrix->ReadProperties(hostBag); });
        return NB_OK;
    });
}

nb_status nb_save_properties(nb_control* c, const nb_property_bag* bag) {
    return guarded([&]() -> nb_status {
        if (const nb_status s = needControl(c, "nb_save_properties"); s != NB_OK) {
            return s;
        }
        if (const nb_status s = needBag(bag, true, "nb_save_properties"); s != NB_OK) {
            return s;
        }
        HostBag hostBag(*bag);
        inBagCallbacks(c, [&] { c->motrix->WriteProperties(hostBag); });
        return NB_OK;
    });
}

// ---- properties ------------------------------------------------------------------

const nb_property_info* nb_property_at(int index) {
    // The size is cast to int so that the comparison stays signed. Valid indexes run from 0 to 16,
    // and 17 yields NULL.
    if (index < 0 || index >= static_cast<int>(kProperties.size())) {
        return nullptr;
    }
    return &kProperties[static_cast<std::size_t>(index)].info;
}

// Reports failure by NULL alone and does not touch the last error, as it needs no control and runs
// outside guarded. The null test is required because equalsNoCase dereferences the name at once.
const nb_property_info* nb_property_find(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    const PropertyRow* row = rowByName(name);
    return row != nullptr ? &row->info : nullptr;
}

const nb_property_info* nb_property_find_id(int32_t id) {
    const PropertyRow* row = rowById(id);
    return row != nullptr ? &row->info : nullptr;
}

nb_status nb_get_int(nb_control* c, const char* name, int32_t* value) {
    // The lambda runs inside withName's guard after its checks, so c and value are known to be
    // non-null when getRow uses them.
    return withName(c, name, value, "nb_get_int",
                    [&](const PropertyRow& row) { return getRow(c, row, value); });
}

nb_status nb_put_int(nb_control* c, const char* name, int32_t value) {
    return withName(c, name, &kNoOutput, "nb_put_int",
                    [&](const PropertyRow& row) { return putRow(c, row, value); });
}

nb_status nb_get_int_id(nb_control* c, int32_t id, int32_t* value) {
    return withId(c, id, value, "nb_get_int_id",
                  [&](const PropertyRow& row) { return getRow(c, row, value); });
}

nb_status nb_put_int_id(nb_control* c, int32_t id, int32_t value) {
    return withId(c, id, &kNoOutput, "nb_put_int_id",
                  [&](const PropertyRow& row) { return putRow(c, row, value); });
}

nb_status nb_get_bool(nb_control* c, const char* name, int* value) {
    // Folds any non-zero value to 1, so both -1 and, say, 5 stored through nb_put_int read as 1.
    return withName(c, name, value, "nb_get_bool", [&](const PropertyRow& row) {
        *value = row.get(*c->motrix) != 0 ? 1 : 0;
        return NB_OK;
    });
}

nb_status nb_put_bool(nb_control* c, const char* name, int value) {
    return withName(c, name, &kNoOutput, "nb_put_bool", [&](const PropertyRow& row) {
        // Maps 7, for example, to -1 rather than passing it on. The property's type is not
        // checked, so an integer property is offered -1 or 0 as well.
        return putRow(c, row, value != 0 ? kTrue : notchbox::kComFalse);
    });
}

nb_status nb_get_bool_id(nb_control* c, int32_t id, int* value) {
    return withId(c, id, value, "nb_get_bool_id", [&](const PropertyRow& row) {
        *value = row.get(*c->motrix) != 0 ? 1 : 0;
        return NB_OK;
    });
}

nb_status nb_put_bool_id(nb_control* c, int32_t id, int value) {
    return withId(c, id, &kNoOutput, "nb_put_bool_id", [&](const PropertyRow& row) {
        return putRow(c, row, value != 0 ? kTrue : notchbox::kComFalse);
    });
}

// ---- methods ---------------------------------------------------------------------

nb_status nb_restart(nb_control* c, int* opened) {
    return guarded([&]() -> nb_status {
        if (const nb_status s = needControl(c, "nb_restart"); s != NB_OK) {
            return s;
        }
        // If Restart throws, guarded reports the error and *opened keeps the value the host had in
        // it.
        const bool result = c->motrix->Restart();
        if (opened != nullptr) {
            *opened = result ? 1 : 0;
        }
        return NB_OK;
    });
}

// Can be used in two steps: call with NULL and size 0 to learn the length, then again with a
// buffer. "Button 09" reports length 9 and needs a size of 10.
nb_status nb_get_button_name(nb_control* c, int32_t button, char* buf, size_t size,
                             size_t* length) {
    return guarded([&]() -> nb_status {
        if (const nb_status s = needControl(c, "nb_get_button_name"); s != NB_OK) {
            return s;
        }
        if (buf == nullptr && size != 0) {
            return fail(NB_E_INVALID_ARGUMENT, "nb_get_button_name: buf is NULL but size is not 0");
        }
        const std::string name = c->motrix->GetButtonName(static_cast<notchbox::MXButtons>(button));
        // Written before the size is tested, so the length is known even when the call ends in
        // NB_E_BUFFER_TOO_SMALL.
        if (length != nullptr) {
            *length = name.size();
        }
        if (size < name.size() + 1) {
            // A size above 0 implies a non-null buf, because the other combination was refused
            // above. The empty string keeps a host that ignores the status from reading stale
            // bytes.
            if (size > 0) {
                buf[0] = '\0';
            }
            return fail(NB_E_BUFFER_TOO_SMALL, "nb_get_button_name: the name needs " +
                                                   std::to_string(name.size() + 1) + " bytes");
        }
        std::memcpy(buf, name.c_str(), name.size() + 1);
        return NB_OK;
    });
}

// ---- events and the host's loop ----------------------------------------------

nb_status nb_set_event_callback(nb_control* c, nb_event_callback callback, void* user) {
    return guarded([&]() -> nb_status {
        if (const nb_status s = needControl(c, "nb_set_event_callback"); s != NB_OK) {
            return s;
        }
        // Takes effect with the next event; a callback that replaces itself still finishes with
        // the function and user pointer copied in raise.
        c->events.callback = callback;
        c->events.user = user;
        return NB_OK;
    });
}

const char* nb_event_name(int32_t event) {
    // Must stay in the order of the NB_EVENT_ identifiers, which start at 1: event 1 reads index
    // 0, "ButtonChange", and event 9 reads index 8, "Unplugged".
    static constexpr std::array<const char*, 9> kNames = {
        "ButtonChange",  "ReverserChange", "ThrottleChange", "AutoBrakeChange", "IndBrakeChange",
        "BailOffChange", "Switch1Change",  "Switch2Change",  "Unplugged"};
    if (event < 1 || event > static_cast<int32_t>(kNames.size())) {
        return nullptr;
    }
    return kNames[static_cast<std::size_t>(event - 1)];
}

nb_status nb_poll(nb_control* c) {
    return guarded([&]() -> nb_status {
        if (const nb_status s = needControl(c, "nb_poll"); s != NB_OK) {
            return s;
        }
        // A nested poll would run timers while the control is still in the middle of an event or a
        // property transfer, so it is refused rather than queued.
        if (c->events.depth > 0) {
            return fail(NB_E_BUSY, "nb_poll: called from inside the control's callback");
        }
        // Due timers run inside this call, and the events they raise reach the host before it
        // returns.
        c->loop->poll();
        return NB_OK;
    });
}

nb_status nb_get_fd(nb_control* c, int* fd) {
    return guarded([&]() -> nb_status {
        if (const nb_status s = needControl(c, "nb_get_fd"); s != NB_OK) {
            return s;
        }
        if (const nb_status s = needPointer(fd, "nb_get_fd", "fd"); s != NB_OK) {
            return s;
        }
        *fd = c->loop->fd();
        return NB_OK;
    });
}

nb_status nb_get_timeout(nb_control* c, int64_t* ms) {
    return guarded([&]() -> nb_status {
        if (const nb_status s = needControl(c, "nb_get_timeout"); s != NB_OK) {
            return s;
        }
        if (const nb_status s = needPointer(ms, "nb_get_timeout", "ms"); s != NB_OK) {
            return s;
        }
        *ms = c->loop->timeout();
        return NB_OK;
    });
}

}  // extern "C"
