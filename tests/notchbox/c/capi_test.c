/*
 * libnotchbox's C interface, compiled as C99 against the test build: the
 * scripted controller stands in for the hardware and the scripted clock only
 * moves when a test says so.
 *
 * capi_test CASE runs one case (one CTest case each, so that every case
 * starts with a fresh scripted world); capi_test all runs them one after the
 * other in child processes.
 */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "notchbox_test.h"

static int failures;

#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: CHECK(%s) failed\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                              \
        }                                                                            \
    } while (0)

#define CHECK_INT(actual, expected)                                                                \
    do {                                                                                           \
        const long long a_ = (long long)(actual), e_ = (long long)(expected);                      \
        if (a_ != e_) {                                                                            \
            fprintf(stderr, "%s:%d: %s is %lld, expected %lld\n", __FILE__, __LINE__, #actual, a_, \
                    e_);                                                                           \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

#define CHECK_STR(actual, expected)                                                                \
    do {                                                                                           \
        const char* a_ = (actual);                                                                 \
        const char* e_ = (expected);                                                               \
        if (a_ == NULL || strcmp(a_, e_) != 0) {                                                   \
            fprintf(stderr, "%s:%d: %s is \"%s\", expected \"%s\"\n", __FILE__, __LINE__, #actual, \
                    a_ ? a_ : "(null)", e_);                                                       \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

/* The control's error of the latest call. */
static void check_error(int line, nb_status status, int32_t number, const char* source) {
    nb_error e;
    if (status != NB_E_CONTROL) {
        fprintf(stderr, "line %d: status %d (%s), expected NB_E_CONTROL\n", line, status,
                nb_status_text(status));
        ++failures;
        return;
    }
    if (nb_last_error(&e) != NB_OK || e.number != number || strcmp(e.source, source) != 0 ||
        e.description[0] == '\0') {
        fprintf(stderr, "line %d: error %d \"%s\" \"%s\", expected %d from \"%s\"\n", line,
                (int)e.number, e.source, e.description, (int)number, source);
        ++failures;
    }
}
#define CHECK_ERROR(status, number, source) check_error(__LINE__, (status), (number), (source))

static int32_t get_int(nb_control* c, const char* name) {
    int32_t v = -99999;
    CHECK_INT(nb_get_int(c, name, &v), NB_OK);
    return v;
}

static nb_control* create_control(int user_mode) {
    nb_control* c = NULL;
    CHECK_INT(nb_create_ex(&c, user_mode, NULL), NB_OK);
    if (c == NULL) {
        fprintf(stderr, "no control; giving up\n");
        exit(1);
    }
    return c;
}

/* ---- events recorded from the callback ------------------------------------ */

typedef struct {
    int32_t event, arg1, arg2;
} event_rec;

static event_rec events[256];
static int event_count;

static void record_event(void* user, nb_control* c, int32_t event, int32_t arg1, int32_t arg2) {
    (void)c;
    CHECK(user == &event_count);
    if (event_count < (int)(sizeof events / sizeof events[0])) {
        events[event_count].event = event;
        events[event_count].arg1 = arg1;
        events[event_count].arg2 = arg2;
    }
    ++event_count;
}

static void check_events(int line, const event_rec* expected, int n) {
    int i;
    if (event_count != n) {
        fprintf(stderr, "line %d: %d events, expected %d\n", line, event_count, n);
        ++failures;
    }
    for (i = 0; i < n && i < event_count; ++i) {
        if (events[i].event != expected[i].event || events[i].arg1 != expected[i].arg1 ||
            events[i].arg2 != expected[i].arg2) {
            fprintf(stderr, "line %d: event %d is %s %d %d, expected %s %d %d\n", line, i,
                    nb_event_name(events[i].event), (int)events[i].arg1, (int)events[i].arg2,
                    nb_event_name(expected[i].event), (int)expected[i].arg1, (int)expected[i].arg2);
            ++failures;
        }
    }
    event_count = 0;
}
#define CHECK_EVENTS(...)                                                                 \
    do {                                                                                  \
        const event_rec expected_[] = {__VA_ARGS__};                                      \
        check_events(__LINE__, expected_, (int)(sizeof expected_ / sizeof expected_[0])); \
    } while (0)
#define CHECK_NO_EVENTS() check_events(__LINE__, NULL, 0)

/* One poll tick of the control later. */
static void tick(nb_control* c) {
    nb_test_advance(50);
    CHECK_INT(nb_poll(c), NB_OK);
}

static int fd_readable(nb_control* c, int wait_ms) {
    struct pollfd p;
    p.events = POLLIN;
    p.revents = 0;
    CHECK_INT(nb_get_fd(c, &p.fd), NB_OK);
    return poll(&p, 1, wait_ms) == 1 && (p.revents & POLLIN) != 0;
}

/* ---- properties --------------------------------------------------------- */

typedef struct {
    const char* name;
    int32_t id;
    int32_t type;
    int read_only;
    int persisted;
    int32_t default_value;
} property_row;

/* The control's type library, written out once more so that a drift of the
 * library's own table shows. */
static const property_row kProperties[] = {
    {"LEDSeg1", 0x68030010, NB_TYPE_INT16, 0, 1, 0},
    {"LEDSeg2", 0x6803000F, NB_TYPE_INT16, 0, 1, 0x76},
    {"LEDSeg3", 0x6803000E, NB_TYPE_INT16, 0, 1, 0x15},
    {"ReverserTol", 0x6803000D, NB_TYPE_INT16, 0, 1, 3},
    {"ThrottleTol", 0x6803000C, NB_TYPE_INT16, 0, 1, 3},
    {"AutoBrakeTol", 0x6803000B, NB_TYPE_INT16, 0, 1, 3},
    {"IndBrakeTol", 0x6803000A, NB_TYPE_INT16, 0, 1, 3},
    {"BailOffTol", 0x68030009, NB_TYPE_INT16, 0, 1, 3},
    {"AudioOn", 0x68030008, NB_TYPE_BOOL, 0, 1, -1},
    {"Reverser", 0x68030007, NB_TYPE_INT16, 1, 0, 0},
    {"Throttle", 0x68030006, NB_TYPE_INT16, 1, 0, 0},
    {"AutoBrake", 0x68030005, NB_TYPE_INT16, 1, 0, 0},
    {"IndBrake", 0x68030004, NB_TYPE_INT16, 1, 0, 0},
    {"BailOff", 0x68030003, NB_TYPE_INT16, 1, 0, 0},
    {"Switch1", 0x68030002, NB_TYPE_INT16, 1, 0, 0},
    {"Switch2", 0x68030001, NB_TYPE_INT16, 1, 0, 0},
    {"Opened", 0x68030000, NB_TYPE_BOOL, 1, 0, 0},
};
#define PROPERTY_COUNT ((int)(sizeof kProperties / sizeof kProperties[0]))

static void lower(char* out, const char* in) {
    for (; *in; ++in, ++out) {
        *out = (*in >= 'A' && *in <= 'Z') ? (char)(*in - 'A' + 'a') : *in;
    }
    *out = '\0';
}

/* Every property's description, default, and a write by name read back by
 * id and the other way round; names match in any case. */
static void test_properties_by_name_and_id(void) {
    nb_control* c = create_control(0); /* design mode: nothing opens */
    int i;
    CHECK_INT(nb_property_at(PROPERTY_COUNT) == NULL, 1);
    CHECK_INT(nb_property_at(-1) == NULL, 1);
    for (i = 0; i < PROPERTY_COUNT; ++i) {
        const property_row* want = &kProperties[i];
        const nb_property_info* info = nb_property_at(i);
        char lowered[32];
        int32_t by_name = -99999, by_id = -99999;
        CHECK(info != NULL);
        if (info == NULL) {
            continue;
        }
        CHECK_STR(info->name, want->name);
        CHECK_INT(info->id, want->id);
        CHECK_INT(info->type, want->type);
        CHECK_INT(info->read_only, want->read_only);
        CHECK_INT(info->persisted, want->persisted);
        CHECK_INT(info->default_value, want->default_value);
        CHECK(nb_property_find_id(want->id) == info);
        lower(lowered, want->name);
        CHECK(nb_property_find(lowered) == info);

        CHECK_INT(nb_get_int(c, lowered, &by_name), NB_OK);
        CHECK_INT(nb_get_int_id(c, want->id, &by_id), NB_OK);
        CHECK_INT(by_name, want->default_value);
        CHECK_INT(by_id, want->default_value);

        if (!want->read_only) {
            CHECK_INT(nb_put_int(c, want->name, 7), NB_OK);
            CHECK_INT(nb_get_int_id(c, want->id, &by_id), NB_OK);
            CHECK_INT(by_id, 7);
            CHECK_INT(nb_put_int_id(c, want->id, 12), NB_OK);
            CHECK_INT(nb_get_int(c, want->name, &by_name), NB_OK);
            CHECK_INT(by_name, 12);
        }
    }
    nb_destroy(c);
}

typedef struct {
    const char* name;
    int32_t put;
    int32_t stored;
} put_row;

/* The control's own rules for the writable properties, through the C face. */
static void test_put_rules(void) {
    static const put_row rows[] = {
        {"LEDSeg2", -1, 0},     {"LEDSeg2", 300, 255},        {"LEDSeg2", 255, 255},
        {"ThrottleTol", -4, 0}, {"ThrottleTol", 500, 500},    {"AudioOn", 5, 5},
        {"AudioOn", 0, 0},      {"BailOffTol", 32767, 32767},
    };
    nb_control* c = create_control(1);
    size_t i;
    int b = -1;
    int32_t v;
    for (i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        CHECK_INT(nb_put_int(c, rows[i].name, rows[i].put), NB_OK);
        CHECK_INT(get_int(c, rows[i].name), rows[i].stored);
    }
    /* Booleans: any non-zero reads as 1; a put stores the COM true -1. */
    CHECK_INT(nb_put_int(c, "AudioOn", 5), NB_OK);
    CHECK_INT(nb_get_bool(c, "AudioOn", &b), NB_OK);
    CHECK_INT(b, 1);
    CHECK_INT(nb_put_bool_id(c, NB_PROP_AUDIOON, 1), NB_OK);
    CHECK_INT(get_int(c, "AudioOn"), -1);
    CHECK_INT(nb_put_bool(c, "AudioOn", 0), NB_OK);
    CHECK_INT(nb_get_bool_id(c, NB_PROP_AUDIOON, &b), NB_OK);
    CHECK_INT(b, 0);

    /* A value beyond 16 bits is refused with overflow, not cut down. */
    CHECK_INT(nb_put_int(c, "LEDSeg1", 4), NB_OK);
    CHECK_ERROR(nb_put_int(c, "LEDSeg1", 70000), 6, "Motrix");
    CHECK_ERROR(nb_put_int_id(c, NB_PROP_REVERSERTOL, -32769), 6, "Motrix");
    CHECK_INT(get_int(c, "LEDSeg1"), 4);
    v = get_int(c, "ReverserTol");
    CHECK_INT(v, 3);
    nb_destroy(c);
}

/* The puts reach the device: the digits go out as the LED report. */
static void test_puts_send_reports(void) {
    uint8_t report[16];
    size_t length = 0;
    size_t before;
    nb_control* c;
    nb_test_add_controller();
    c = create_control(1);
    before = nb_test_writes(NULL, 0, NULL);
    CHECK_INT(nb_put_int(c, "LEDSeg1", 6), NB_OK);
    CHECK_INT(nb_test_writes(report, sizeof report, &length), before + 1);
    CHECK_INT(length, 9);
    {
        const uint8_t want[] = {0, 134, 6, 0x76, 0x15, 0, 0, 0, 0};
        CHECK(memcmp(report, want, sizeof want) == 0);
    }
    CHECK_INT(nb_put_bool(c, "audioon", 0), NB_OK);
    CHECK_INT(nb_test_writes(report, sizeof report, &length), before + 2);
    CHECK_INT(report[1], 133);
    CHECK_INT(report[7], 0);
    nb_destroy(c);
}

/* Every read-only property refuses a put by name and by id: 382 in run
 * mode, 383 in design mode, and keeps its value. */
static void test_read_only_puts(void) {
    nb_control* c;
    int i, mode;
    nb_test_add_controller();
    c = create_control(1);
    CHECK_INT(get_int(c, "Opened"), -1);
    for (mode = 1; mode >= 0; --mode) {
        const int32_t number = mode ? 382 : 383;
        int user_mode = -1;
        CHECK_INT(nb_set_user_mode(c, mode), NB_OK);
        CHECK_INT(nb_get_user_mode(c, &user_mode), NB_OK);
        CHECK_INT(user_mode, mode);
        for (i = 0; i < PROPERTY_COUNT; ++i) {
            const property_row* p = &kProperties[i];
            int32_t before, after;
            if (!p->read_only) {
                continue;
            }
            before = get_int(c, p->name);
            CHECK_ERROR(nb_put_int(c, p->name, 10), number, "Motrix");
            CHECK_ERROR(nb_put_int_id(c, p->id, 10), number, "Motrix");
            CHECK_ERROR(nb_put_bool(c, p->name, 0), number, "Motrix");
            CHECK_ERROR(nb_put_bool_id(c, p->id, 1), number, "Motrix");
            after = get_int(c, p->name);
            CHECK_INT(after, before);
        }
    }
    nb_destroy(c);
}

/* What the interface itself refuses: never a crash, always a status. */
static void test_bad_arguments(void) {
    nb_control* c = create_control(0);
    int32_t v = 0;
    int b = 0;
    int64_t ms = 0;
    int fd = 0;
    nb_error e;
    char buf[8];
    char long_name[300];

    CHECK_INT(nb_create(NULL), NB_E_INVALID_ARGUMENT);
    CHECK_INT(nb_create_ex(NULL, 1, NULL), NB_E_INVALID_ARGUMENT);
    CHECK_INT(nb_destroy(NULL), NB_OK);
    CHECK_INT(nb_get_int(NULL, "LEDSeg1", &v), NB_E_INVALID_ARGUMENT);
    CHECK_INT(nb_last_error(&e), NB_OK);
    CHECK_INT(e.number, 0);
    CHECK_STR(e.source, "libnotchbox");
    CHECK(strstr(e.description, "NULL") != NULL);
    CHECK_INT(nb_put_int(NULL, "LEDSeg1", 1), NB_E_INVALID_ARGUMENT);
    CHECK_INT(nb_get_int_id(NULL, NB_PROP_LEDSEG1, &v), NB_E_INVALID_ARGUMENT);
    CHECK_INT(nb_put_bool_id(NULL, NB_PROP_AUDIOON, 1), NB_E_INVALID_ARGUMENT);
    CHECK_INT(nb_get_int(c, NULL, &v), NB_E_INVALID_ARGUMENT);
    CHECK_INT(nb_get_int(c, "LEDSeg1", NULL), NB_E_INVALID_ARGUMENT);
    CHECK_INT(nb_get_bool_id(c, NB_PROP_AUDIOON, NULL), NB_E_INVALID_ARGUMENT);
    CHECK_INT(nb_put_int(c, NULL, 1), NB_E_INVALID_ARGUMENT);
    CHECK_INT(nb_restart(NULL, &b), NB_E_INVALID_ARGUMENT);
    CHECK_INT(nb_restart(c, NULL), NB_OK);
    CHECK_INT(nb_poll(NULL), NB_E_INVALID_ARGUMENT);
    CHECK_INT(nb_get_fd(NULL, &fd), NB_E_INVALID_ARGUMENT);
    CHECK_INT(nb_get_fd(c, NULL), NB_E_INVALID_ARGUMENT);
    CHECK_INT(nb_get_timeout(NULL, &ms), NB_E_INVALID_ARGUMENT);
    CHECK_INT(nb_get_timeout(c, NULL), NB_E_INVALID_ARGUMENT);
    CHECK_INT(nb_set_event_callback(NULL, record_event, NULL), NB_E_INVALID_ARGUMENT);
    CHECK_INT(nb_set_user_mode(NULL, 1), NB_E_INVALID_ARGUMENT);
    CHECK_INT(nb_get_user_mode(c, NULL), NB_E_INVALID_ARGUMENT);
    CHECK_INT(nb_get_button_name(NULL, 1, buf, sizeof buf, NULL), NB_E_INVALID_ARGUMENT);
    CHECK_INT(nb_last_error(NULL), NB_E_INVALID_ARGUMENT);

    /* Unknown names and ids, however long or odd. */
    CHECK_INT(nb_get_int(c, "Speed", &v), NB_E_UNKNOWN_PROPERTY);
    CHECK_INT(nb_put_int(c, "", 1), NB_E_UNKNOWN_PROPERTY);
    CHECK_INT(nb_get_int(c, "LEDSeg1 ", &v), NB_E_UNKNOWN_PROPERTY);
    CHECK_INT(nb_get_bool(c,
                          "\xc3\x96"
                          "ffnen",
                          &b),
              NB_E_UNKNOWN_PROPERTY);
    memset(long_name, 'A', sizeof long_name - 1);
    long_name[sizeof long_name - 1] = '\0';
    CHECK_INT(nb_get_int(c, long_name, &v), NB_E_UNKNOWN_PROPERTY);
    CHECK_INT(nb_last_error(&e), NB_OK);
    CHECK(strlen(e.description) < 120); /* the name is cut in the message */
    CHECK_INT(nb_get_int_id(c, 0x68030011, &v), NB_E_UNKNOWN_PROPERTY);
    CHECK_INT(nb_put_int_id(c, 0x6003001A, 1), NB_E_UNKNOWN_PROPERTY); /* Restart's id */
    CHECK(nb_property_find(NULL) == NULL);
    CHECK(nb_property_find("Speed") == NULL);
    CHECK(nb_property_find_id(-1) == NULL);

    /* A success clears the thread's last error. */
    CHECK_INT(nb_get_int(c, "LEDSeg1", &v), NB_OK);
    CHECK_INT(nb_last_error(&e), NB_OK);
    CHECK_INT(e.number, 0);
    CHECK_STR(e.description, "");

    CHECK(nb_event_name(0) == NULL);
    CHECK(nb_event_name(10) == NULL);
    CHECK_STR(nb_event_name(NB_EVENT_BUTTON_CHANGE), "ButtonChange");
    CHECK_STR(nb_event_name(NB_EVENT_UNPLUGGED), "Unplugged");
    CHECK_STR(nb_status_text(12345), "unknown status");
    CHECK_STR(nb_status_text(NB_E_UNKNOWN_PROPERTY), "unknown property");
    nb_destroy(c);
}

/* ---- methods -------------------------------------------------------------- */

typedef struct {
    int32_t button;
    const char* name;
} name_row;

static void test_button_names(void) {
    static const name_row rows[] = {
        {0, "Unknown Button"},
        {1, "Button 01"},
        {9, "Button 09"},
        {28, "Button 28"},
        {29, "Zoom In"},
        {32, "Pan Right"},
        {36, "Range Down"},
        {37, "Emergency Stop Up"},
        {38, "Emergency Stop Down"},
        {41, "Pantograph"},
        {44, "Horn Down"},
        {45, "Unknown Button"},
        {-1, "Unknown Button"},
        {0x7fffffff, "Unknown Button"},
    };
    nb_control* c = create_control(0);
    size_t i, length = 0;
    char buf[64];
    for (i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        CHECK_INT(nb_get_button_name(c, rows[i].button, buf, sizeof buf, &length), NB_OK);
        CHECK_STR(buf, rows[i].name);
        CHECK_INT(length, strlen(rows[i].name));
    }
    /* Too small: nothing half-written, and the length it needs. */
    strcpy(buf, "junk");
    CHECK_INT(nb_get_button_name(c, NB_BTN_RANGE_DN, buf, 10, &length), NB_E_BUFFER_TOO_SMALL);
    CHECK_STR(buf, "");
    CHECK_INT(length, 10);
    CHECK_INT(nb_get_button_name(c, NB_BTN_RANGE_DN, buf, 11, NULL), NB_OK);
    CHECK_STR(buf, "Range Down");
    CHECK_INT(nb_get_button_name(c, 9, NULL, 0, &length), NB_E_BUFFER_TOO_SMALL);
    CHECK_INT(length, 9);
    CHECK_INT(nb_get_button_name(c, 9, NULL, 10, &length), NB_E_INVALID_ARGUMENT);
    nb_destroy(c);
}

static void test_restart(void) {
    nb_control* c;
    nb_control* failed = (nb_control*)&failures;
    int opened = -1;
    int dev;

    /* Nothing attached: no error, the control stays closed. */
    c = create_control(1);
    CHECK_INT(get_int(c, "Opened"), 0);
    CHECK_INT(nb_restart(c, &opened), NB_OK);
    CHECK_INT(opened, 0);

    /* Attached later: Restart finds it. */
    dev = nb_test_add_controller();
    CHECK_INT(nb_restart(c, &opened), NB_OK);
    CHECK_INT(opened, 1);
    CHECK_INT(get_int(c, "Opened"), -1);

    /* A failing enumeration is error 13 from the HID layer; the open device
     * stays open. */
    nb_test_set_enumeration_result(5);
    CHECK_ERROR(nb_restart(c, &opened), 13, "QX HID Control");
    {
        nb_error e;
        nb_last_error(&e);
        CHECK_STR(e.description, "QXE Vexa HID device enumeration failed");
    }
    CHECK_INT(get_int(c, "Opened"), -1);

    /* ... and fails the creation of a control in a running host. */
    CHECK_ERROR(nb_create(&failed), 13, "QX HID Control");
    CHECK(failed == NULL);
    nb_test_set_enumeration_result(0);

    /* In design mode Restart never opens. */
    CHECK_INT(nb_test_unplug(dev), 0);
    tick(c);
    CHECK_INT(get_int(c, "Opened"), 0);
    CHECK_INT(nb_test_plug(dev), 0);
    CHECK_INT(nb_set_user_mode(c, 0), NB_OK);
    CHECK_INT(nb_restart(c, &opened), NB_OK);
    CHECK_INT(opened, 0);
    CHECK_INT(nb_set_user_mode(c, 1), NB_OK);
    CHECK_INT(nb_restart(c, &opened), NB_OK);
    CHECK_INT(opened, 1);
    nb_destroy(c);

    /* A designer's control never opens, not even at creation. */
    c = create_control(0);
    CHECK_INT(get_int(c, "Opened"), 0);
    nb_destroy(c);

    CHECK_INT(nb_test_unplug(99), -1);
}

/* ---- events ----------------------------------------------------------------- */

/* All nine events arrive through the callback from scripted reports, in the
 * control's order, and the value properties follow. */
static void test_events_from_reports(void) {
    nb_control* c;
    int dev = nb_test_add_controller();
    /* levers 1..5, switches, buttons 1, 10, 29 and 44 */
    const uint8_t moved[14] = {0, 10, 20, 30, 40, 50, 130, 200, 0x01, 0x02, 0, 0x10, 0, 0x08};
    uint8_t small_move[14];

    c = create_control(1);
    CHECK_INT(nb_set_event_callback(c, record_event, &event_count), NB_OK);

    /* Nothing before the first tick is due. */
    CHECK_INT(nb_test_queue_report(dev, moved, sizeof moved), 0);
    CHECK_INT(nb_poll(c), NB_OK);
    CHECK_NO_EVENTS();
    tick(c);
    CHECK_EVENTS({NB_EVENT_REVERSER_CHANGE, 10, 0}, {NB_EVENT_THROTTLE_CHANGE, 20, 0},
                 {NB_EVENT_AUTOBRAKE_CHANGE, 30, 0}, {NB_EVENT_INDBRAKE_CHANGE, 40, 0},
                 {NB_EVENT_BAILOFF_CHANGE, 50, 0}, {NB_EVENT_SWITCH1_CHANGE, 2, 0},
                 {NB_EVENT_SWITCH2_CHANGE, 3, 0}, {NB_EVENT_BUTTON_CHANGE, 1, 1},
                 {NB_EVENT_BUTTON_CHANGE, 10, 1}, {NB_EVENT_BUTTON_CHANGE, 29, 1},
                 {NB_EVENT_BUTTON_CHANGE, 44, 1});
    CHECK_INT(get_int(c, "Reverser"), 10);
    CHECK_INT(get_int(c, "Throttle"), 20);
    CHECK_INT(get_int(c, "AutoBrake"), 30);
    CHECK_INT(get_int(c, "IndBrake"), 40);
    CHECK_INT(get_int(c, "BailOff"), 50);
    CHECK_INT(get_int(c, "Switch1"), 2);
    CHECK_INT(get_int(c, "Switch2"), 3);

    /* The tolerance put through this interface governs the next report. */
    CHECK_INT(nb_put_int(c, "ThrottleTol", 10), NB_OK);
    memcpy(small_move, moved, sizeof moved);
    small_move[2] = 29; /* 9 < 10: nothing */
    small_move[13] = 0; /* button 44 released */
    CHECK_INT(nb_test_queue_report(dev, small_move, sizeof small_move), 0);
    small_move[2] = 30; /* 10: an event */
    CHECK_INT(nb_test_queue_report(dev, small_move, sizeof small_move), 0);
    tick(c);
    CHECK_EVENTS({NB_EVENT_BUTTON_CHANGE, 44, 0}, {NB_EVENT_THROTTLE_CHANGE, 30, 0});

    /* Gone: queued reports first, then Unplugged once, and the poll stops. */
    CHECK_INT(nb_test_queue_report(dev, moved, sizeof moved), 0);
    CHECK_INT(nb_test_unplug(dev), 0);
    tick(c);
    CHECK_EVENTS({NB_EVENT_THROTTLE_CHANGE, 20, 0}, {NB_EVENT_BUTTON_CHANGE, 44, 1},
                 {NB_EVENT_UNPLUGGED, 0, 0});
    CHECK_INT(get_int(c, "Opened"), 0);
    tick(c);
    CHECK_NO_EVENTS();
    nb_destroy(c);
}

/* The descriptor is readable exactly while a timer is due, and the timeout
 * says when the next one will be. */
static void test_fd_follows_due_timers(void) {
    nb_control* c;
    int64_t ms = -2;
    int dev = nb_test_add_controller();
    c = create_control(1);
    CHECK_INT(nb_get_timeout(c, &ms), NB_OK);
    CHECK_INT(ms, 50);
    CHECK(!fd_readable(c, 0));

    nb_test_advance(49);
    CHECK_INT(nb_get_timeout(c, &ms), NB_OK);
    CHECK_INT(ms, 1);
    CHECK(!fd_readable(c, 0));

    nb_test_advance(1);
    CHECK_INT(nb_get_timeout(c, &ms), NB_OK);
    CHECK_INT(ms, 0);
    /* Armed to expire at once; the wait only bounds a broken build. */
    CHECK(fd_readable(c, 10000));
    CHECK_INT(nb_poll(c), NB_OK);
    CHECK(!fd_readable(c, 0));
    CHECK_INT(nb_get_timeout(c, &ms), NB_OK);
    CHECK_INT(ms, 50);

    /* A host that polls late gets one tick, not one per missed interval. */
    nb_test_advance(1000);
    CHECK(fd_readable(c, 10000));
    CHECK_INT(nb_poll(c), NB_OK);
    CHECK(!fd_readable(c, 0));
    CHECK_INT(nb_get_timeout(c, &ms), NB_OK);
    CHECK_INT(ms, 50);

    /* Closed by an unplug: nothing runs, nothing is due. */
    CHECK_INT(nb_test_unplug(dev), 0);
    tick(c);
    CHECK_INT(nb_get_timeout(c, &ms), NB_OK);
    CHECK_INT(ms, -1);
    nb_test_advance(1000);
    CHECK(!fd_readable(c, 0));
    nb_destroy(c);
}

/* With a binding that tells when input waits, an idle control's poll is not
 * waited for: nothing is due and the descriptor stays quiet until a report
 * comes, which is then polled on the 50 ms grid as before. */
static void test_idle_control_costs_nothing_with_a_watching_binding(void) {
    nb_control* c;
    int64_t ms = -2;
    int dev;
    const uint8_t report[14] = {0, 0, 77};
    nb_test_set_input_watchable(1);
    dev = nb_test_add_controller();
    c = create_control(1);
    CHECK_INT(nb_set_event_callback(c, record_event, &event_count), NB_OK);
    nb_test_advance(50);
    CHECK(fd_readable(c, 10000));
    CHECK_INT(nb_poll(c), NB_OK); /* reads the first report, then finds nothing */
    CHECK_INT(nb_get_timeout(c, &ms), NB_OK);
    CHECK_INT(ms, -1);
    nb_test_advance(5020);
    CHECK(!fd_readable(c, 0));
    CHECK_INT(nb_get_timeout(c, &ms), NB_OK);
    CHECK_INT(ms, -1);

    /* at 5070 ms: the next moment of the grid is 5100 */
    event_count = 0;
    CHECK_INT(nb_test_queue_report(dev, report, sizeof report), 0);
    CHECK_INT(nb_get_timeout(c, &ms), NB_OK);
    CHECK_INT(ms, 30);
    CHECK(!fd_readable(c, 0));
    nb_test_advance(30);
    CHECK(fd_readable(c, 10000));
    CHECK_INT(nb_poll(c), NB_OK);
    CHECK(event_count > 0);
    CHECK_INT(nb_get_timeout(c, &ms), NB_OK);
    CHECK_INT(ms, -1);

    /* An unplug is input too: it is noticed on the grid, not left waiting. */
    event_count = 0;
    CHECK_INT(nb_test_unplug(dev), 0);
    CHECK_INT(nb_get_timeout(c, &ms), NB_OK);
    CHECK(ms >= 0 && ms <= 50);
    nb_test_advance(ms);
    CHECK(fd_readable(c, 10000));
    CHECK_INT(nb_poll(c), NB_OK);
    CHECK_INT(get_int(c, "Opened"), 0);
    nb_destroy(c);
}

/* On the system's monotonic clock, as the shipped library runs: the
 * descriptor wakes the host for the poll, and the poll delivers the report. */
static void test_fd_on_system_clock(void) {
    nb_control* c;
    int64_t ms = -2;
    int dev = nb_test_add_controller();
    const uint8_t report[14] = {0, 0, 77};
    int rounds;
    nb_test_use_system_clock(1);
    c = create_control(1);
    CHECK_INT(nb_set_event_callback(c, record_event, &event_count), NB_OK);
    CHECK_INT(nb_get_timeout(c, &ms), NB_OK);
    CHECK(ms >= 0 && ms <= 50);
    CHECK_INT(nb_test_queue_report(dev, report, sizeof report), 0);
    /* Some hosts wake early or spuriously; a few rounds are allowed. */
    for (rounds = 0; rounds < 5 && event_count == 0; ++rounds) {
        CHECK(fd_readable(c, 10000));
        CHECK_INT(nb_poll(c), NB_OK);
    }
    CHECK_EVENTS({NB_EVENT_THROTTLE_CHANGE, 77, 0}, {NB_EVENT_SWITCH1_CHANGE, 1, 0},
                 {NB_EVENT_SWITCH2_CHANGE, 1, 0});
    nb_destroy(c);
}

/* From inside its callback a control may be read, written and restarted,
 * but not destroyed or polled again. */
static nb_status busy_destroy, busy_poll, restart_inside;
static int32_t throttle_inside;
static int restarted_opened;

static void reentering_callback(void* user, nb_control* c, int32_t event, int32_t arg1,
                                int32_t arg2) {
    record_event(user, c, event, arg1, arg2);
    if (event == NB_EVENT_THROTTLE_CHANGE) {
        busy_destroy = nb_destroy(c);
        busy_poll = nb_poll(c);
        CHECK_INT(nb_get_int(c, "Throttle", &throttle_inside), NB_OK);
        restart_inside = nb_restart(c, &restarted_opened);
    }
}

static void test_callback_reentry(void) {
    nb_control* c;
    int dev = nb_test_add_controller();
    const uint8_t first[14] = {0, 0, 60};
    const uint8_t second[14] = {0, 0, 90};
    c = create_control(1);
    CHECK_INT(nb_set_event_callback(c, reentering_callback, &event_count), NB_OK);
    CHECK_INT(nb_test_queue_report(dev, first, sizeof first), 0);
    CHECK_INT(nb_test_queue_report(dev, second, sizeof second), 0);
    tick(c);
    CHECK_INT(busy_destroy, NB_E_BUSY);
    CHECK_INT(busy_poll, NB_E_BUSY);
    CHECK_INT(throttle_inside, 60);
    CHECK_INT(restart_inside, NB_OK);
    CHECK_INT(restarted_opened, 1);
    /* The re-open ends the drain: the rest of the first report (its switch
     * changes) and the second report are not decoded from the old interface. */
    CHECK_EVENTS({NB_EVENT_THROTTLE_CHANGE, 60, 0});
    CHECK_INT(get_int(c, "Opened"), -1);
    nb_destroy(c);
}

/* ---- persistence ----------------------------------------------------------- */

typedef struct {
    int count;
    char names[16][32];
    char values[16][32];
    int fail_read, fail_write;
} memory_bag;

static int bag_read(void* user, const char* name, const char** text) {
    memory_bag* bag = (memory_bag*)user;
    int i;
    if (bag->fail_read) {
        return -1;
    }
    for (i = 0; i < bag->count; ++i) {
        if (strcmp(bag->names[i], name) == 0) {
            *text = bag->values[i];
            return 1;
        }
    }
    return 0;
}

static int bag_write(void* user, const char* name, const char* text) {
    memory_bag* bag = (memory_bag*)user;
    if (bag->fail_write || bag->count == 16) {
        return 1;
    }
    snprintf(bag->names[bag->count], sizeof bag->names[0], "%s", name);
    snprintf(bag->values[bag->count], sizeof bag->values[0], "%s", text);
    ++bag->count;
    return 0;
}

static void bag_put(memory_bag* bag, const char* name, const char* text) {
    CHECK_INT(bag_write(bag, name, text), 0);
}

static nb_property_bag bag_of(memory_bag* bag) {
    nb_property_bag b;
    b.user = bag;
    b.read = bag_read;
    b.write = bag_write;
    return b;
}

static void test_persistence(void) {
    memory_bag saved, in;
    nb_property_bag b;
    nb_control* c = create_control(0);
    nb_control* other = NULL;
    int dev;

    /* Defaults are left out. */
    memset(&saved, 0, sizeof saved);
    b = bag_of(&saved);
    CHECK_INT(nb_save_properties(c, &b), NB_OK);
    CHECK_INT(saved.count, 0);

    /* Changed values in the control's order: AutoBrakeTol after BailOffTol. */
    CHECK_INT(nb_put_int(c, "LEDSeg1", 6), NB_OK);
    CHECK_INT(nb_put_int(c, "AutoBrakeTol", 7), NB_OK);
    CHECK_INT(nb_put_int(c, "BailOffTol", 2), NB_OK);
    CHECK_INT(nb_put_bool(c, "AudioOn", 0), NB_OK);
    CHECK_INT(nb_save_properties(c, &b), NB_OK);
    CHECK_INT(saved.count, 4);
    CHECK_STR(saved.names[0], "LEDSeg1");
    CHECK_STR(saved.values[0], "6");
    CHECK_STR(saved.names[1], "BailOffTol");
    CHECK_STR(saved.values[1], "2");
    CHECK_STR(saved.names[2], "AutoBrakeTol");
    CHECK_STR(saved.values[2], "7");
    CHECK_STR(saved.names[3], "AudioOn");
    CHECK_STR(saved.values[3], "0");
    nb_destroy(c);

    /* Loading at creation: what the bag holds, defaults for the rest; a
     * running host opens the device once. */
    dev = nb_test_add_controller();
    (void)dev;
    CHECK_INT(nb_create_ex(&other, 1, &b), NB_OK);
    CHECK(other != NULL);
    CHECK_INT(get_int(other, "LEDSeg1"), 6);
    CHECK_INT(get_int(other, "AutoBrakeTol"), 7);
    CHECK_INT(get_int(other, "ThrottleTol"), 3);
    CHECK_INT(get_int(other, "LEDSeg3"), 0x15);
    CHECK_INT(get_int(other, "AudioOn"), 0);
    CHECK_INT(get_int(other, "Opened"), -1);

    /* A value that is no 16-bit number fails the whole load with 13 or 6
     * and changes nothing. */
    memset(&in, 0, sizeof in);
    bag_put(&in, "LEDSeg1", "9");
    bag_put(&in, "AudioOn", "maybe");
    b = bag_of(&in);
    CHECK_ERROR(nb_load_properties(other, &b), 13, "Motrix");
    CHECK_INT(get_int(other, "LEDSeg1"), 6);
    snprintf(in.values[1], sizeof in.values[1], "%s", "70000");
    CHECK_ERROR(nb_load_properties(other, &b), 6, "Motrix");
    snprintf(in.values[1], sizeof in.values[1], "%s", "True");
    CHECK_INT(nb_load_properties(other, &b), NB_OK);
    CHECK_INT(get_int(other, "LEDSeg1"), 9);
    CHECK_INT(get_int(other, "AudioOn"), -1);
    CHECK_INT(get_int(other, "AutoBrakeTol"), 3);

    /* The host's bag failing is reported as such, never as success. */
    in.fail_read = 1;
    CHECK_INT(nb_load_properties(other, &b), NB_E_BAG);
    in.fail_read = 0;
    in.fail_write = 1;
    CHECK_INT(nb_save_properties(other, &b), NB_E_BAG);
    b.write = NULL;
    CHECK_INT(nb_save_properties(other, &b), NB_E_INVALID_ARGUMENT);
    b.read = NULL;
    CHECK_INT(nb_load_properties(other, &b), NB_E_INVALID_ARGUMENT);
    CHECK_INT(nb_load_properties(other, NULL), NB_E_INVALID_ARGUMENT);
    nb_destroy(other);

    /* A bad saved value fails the creation. */
    b = bag_of(&in);
    snprintf(in.values[1], sizeof in.values[1], "%s", "maybe");
    other = (nb_control*)&failures;
    CHECK_ERROR(nb_create_ex(&other, 1, &b), 13, "Motrix");
    CHECK(other == NULL);
}

/* ---- calls a host should not make --------------------------------------------- */

/* A bag whose callbacks try to end or drive the control that reads from it. */
typedef struct {
    nb_control* control;
    nb_status destroy_status, poll_status;
} meddling_bag;

static void meddle(meddling_bag* bag) {
    bag->destroy_status = nb_destroy(bag->control);
    bag->poll_status = nb_poll(bag->control);
}

static int meddling_read(void* user, const char* name, const char** text) {
    (void)name;
    (void)text;
    meddle((meddling_bag*)user);
    return 0;
}

static int meddling_write(void* user, const char* name, const char* text) {
    (void)name;
    (void)text;
    meddle((meddling_bag*)user);
    return 0;
}

static void test_bag_reentry(void) {
    meddling_bag m;
    nb_property_bag b;
    nb_control* c = create_control(1);
    memset(&m, 0, sizeof m);
    m.control = c;
    b.user = &m;
    b.read = meddling_read;
    b.write = meddling_write;
    CHECK_INT(nb_load_properties(c, &b), NB_OK);
    CHECK_INT(m.destroy_status, NB_E_BUSY);
    CHECK_INT(m.poll_status, NB_E_BUSY);
    /* Something differs from its default, so the save calls the bag. */
    CHECK_INT(nb_put_int(c, "ThrottleTol", 9), NB_OK);
    m.destroy_status = m.poll_status = NB_OK;
    CHECK_INT(nb_save_properties(c, &b), NB_OK);
    CHECK_INT(m.destroy_status, NB_E_BUSY);
    CHECK_INT(m.poll_status, NB_E_BUSY);
    CHECK_INT(get_int(c, "ThrottleTol"), 9);
    CHECK_INT(nb_destroy(c), NB_OK);
}

typedef struct {
    nb_control* control;
    nb_status get, put, poll, destroy;
    int32_t value;
} foreign_calls;

static void* call_from_another_thread(void* arg) {
    foreign_calls* f = (foreign_calls*)arg;
    f->get = nb_get_int(f->control, "ThrottleTol", &f->value);
    f->put = nb_put_int(f->control, "ThrottleTol", 8);
    f->poll = nb_poll(f->control);
    f->destroy = nb_destroy(f->control);
    return NULL;
}

static void test_other_thread(void) {
    foreign_calls f;
    pthread_t thread;
    nb_error e;
    memset(&f, 0, sizeof f);
    f.control = create_control(1);
    f.value = -1;
    CHECK_INT(pthread_create(&thread, NULL, call_from_another_thread, &f), 0);
    CHECK_INT(pthread_join(thread, NULL), 0);
    CHECK_INT(f.get, NB_E_WRONG_THREAD);
    CHECK_INT(f.put, NB_E_WRONG_THREAD);
    CHECK_INT(f.poll, NB_E_WRONG_THREAD);
    CHECK_INT(f.destroy, NB_E_WRONG_THREAD);
    CHECK_INT(f.value, -1);
    CHECK_STR(nb_status_text(NB_E_WRONG_THREAD), "called from a thread other than the control's");
    /* The creator's calls still work; the error was the other thread's. */
    CHECK_INT(nb_last_error(&e), NB_OK);
    CHECK_INT(get_int(f.control, "ThrottleTol"), 3);
    CHECK_INT(nb_destroy(f.control), NB_OK);
}

/* One saved value that is odd in some way. */
typedef struct {
    const char* value;
} one_value_bag;

static int one_value_read(void* user, const char* name, const char** text) {
    if (strcmp(name, "ThrottleTol") != 0) {
        return 0;
    }
    *text = ((one_value_bag*)user)->value;
    return 1;
}

static void test_saved_value_text(void) {
    static const struct {
        const char* value;
        nb_status status;
        int32_t number; /* of the control's error */
        int32_t stored;
    } rows[] = {
        {"+-5", NB_E_CONTROL, 13, 3}, {"-+5", NB_E_CONTROL, 13, 3}, {"+5", NB_OK, 0, 5},
        {"-5", NB_OK, 0, -5},         {" 7 ", NB_OK, 0, 7},         {"\t7\n", NB_OK, 0, 7},
        {"\r\n-4\t", NB_OK, 0, -4},   {"7\v", NB_OK, 0, 7},         {"\t", NB_E_CONTROL, 13, 3},
    };
    size_t i;
    nb_control* c = create_control(0);
    for (i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        one_value_bag v;
        nb_property_bag b;
        nb_status s;
        v.value = rows[i].value;
        b.user = &v;
        b.read = one_value_read;
        b.write = NULL;
        CHECK_INT(nb_put_int(c, "ThrottleTol", 3), NB_OK);
        s = nb_load_properties(c, &b);
        if (s != rows[i].status) {
            fprintf(stderr, "row %d: status %d, expected %d\n", (int)i, s, rows[i].status);
            ++failures;
        }
        if (rows[i].status == NB_E_CONTROL) {
            CHECK_ERROR(s, rows[i].number, "Motrix");
        }
        CHECK_INT(get_int(c, "ThrottleTol"), rows[i].stored);
    }
    nb_destroy(c);
}

static void test_huge_bad_value(void) {
    const size_t size = 100u * 1024u * 1024u;
    char* huge = (char*)malloc(size + 1);
    one_value_bag v;
    nb_property_bag b;
    nb_error e;
    nb_control* c = create_control(0);
    CHECK(huge != NULL);
    if (huge == NULL) {
        return;
    }
    memset(huge, 'x', size);
    huge[0] = '\x01';
    huge[size] = '\0';
    v.value = huge;
    b.user = &v;
    b.read = one_value_read;
    b.write = NULL;
    CHECK_ERROR(nb_load_properties(c, &b), 13, "Motrix");
    CHECK_INT(nb_last_error(&e), NB_OK);
    CHECK(strlen(e.description) < 200);
    CHECK(strstr(e.description, "ThrottleTol") != NULL);
    /* The control byte is shown escaped, never as it is. */
    CHECK(strchr(e.description, '\x01') == NULL);
    CHECK(strstr(e.description, "\\x01") != NULL);
    free(huge);
    nb_destroy(c);
}

static void test_clock_far_ahead(void) {
    int64_t timeout = 0;
    nb_control* c = create_control(1);
    const int64_t before = nb_test_now();
    nb_test_advance(INT64_MAX);
    CHECK(nb_test_now() >= before);
    nb_test_advance(INT64_MAX);
    CHECK(nb_test_now() >= before);
    CHECK_INT(nb_get_timeout(c, &timeout), NB_OK);
    CHECK_INT(nb_poll(c), NB_OK);
    nb_destroy(c);
}

static void test_version(void) {
    CHECK_INT(nb_version(), (NB_VERSION_MAJOR << 16) | (NB_VERSION_MINOR << 8) | NB_VERSION_PATCH);
    {
        char want[32];
        snprintf(want, sizeof want, "%d.%d.%d", NB_VERSION_MAJOR, NB_VERSION_MINOR,
                 NB_VERSION_PATCH);
        CHECK_STR(nb_version_string(), want);
    }
}

/* Descriptors this test holds to bring the process to its limit. */
#define DESCRIPTOR_LIMIT 64
static int held[DESCRIPTOR_LIMIT];
static int held_count;

static void hold_all_descriptors(void) {
    int fd;
    while (held_count < DESCRIPTOR_LIMIT && (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0) {
        held[held_count++] = fd;
    }
    CHECK(held_count < DESCRIPTOR_LIMIT);
}

static void release_descriptors(int n) {
    while (n-- > 0 && held_count > 0) {
        close(held[--held_count]);
    }
}

/* How many descriptors the process can still open. */
static int free_descriptors(void) {
    const int before = held_count;
    int n;
    hold_all_descriptors();
    n = held_count - before;
    release_descriptors(n);
    return n;
}

static void check_out_of_descriptors(int line, nb_status status, const nb_control* c) {
    nb_error e;
    if (status != NB_E_SYSTEM || c != NULL || nb_last_error(&e) != NB_OK ||
        strstr(e.description, strerror(EMFILE)) == NULL) {
        fprintf(stderr, "line %d: status %d (%s), control %p, expected NB_E_SYSTEM and NULL\n",
                line, status, nb_status_text(status), (const void*)c);
        ++failures;
    }
}

/* With no descriptor left (the epoll set cannot be made) or one (the timer
 * cannot), nb_create fails cleanly and keeps none; so does a control more
 * than the descriptors allow. The controls there still work, and every
 * descriptor comes back. The sanitizer build runs this path too. */
static void test_descriptor_limit(void) {
    struct rlimit limit;
    nb_control* controls[DESCRIPTOR_LIMIT];
    nb_control* c;
    nb_status s;
    int n, spare;
    CHECK_INT(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_cur > DESCRIPTOR_LIMIT) {
        limit.rlim_cur = DESCRIPTOR_LIMIT;
    }
    CHECK_INT(setrlimit(RLIMIT_NOFILE, &limit), 0);
    spare = free_descriptors();
    for (n = 0; n <= 1; ++n) {
        hold_all_descriptors();
        release_descriptors(n);
        c = (nb_control*)&limit; /* anything but NULL */
        s = nb_create(&c);
        check_out_of_descriptors(__LINE__, s, c);
        CHECK_INT(free_descriptors(), n);
        release_descriptors(held_count);
    }
    /* A control made and destroyed once with descriptors to spare, as in a
     * host that has run before: UBSan's vptr check needs two descriptors of
     * its own (a pipe) the first time it meets a type, so in the sanitizer
     * build a control's first destruction at the limit would be reported. */
    c = create_control(1);
    CHECK_INT(nb_destroy(c), NB_OK);
    for (n = 0; n < DESCRIPTOR_LIMIT; ++n) {
        controls[n] = (nb_control*)&limit;
        s = nb_create(&controls[n]);
        if (s != NB_OK) {
            check_out_of_descriptors(__LINE__, s, controls[n]);
            break;
        }
    }
    CHECK(n > 0 && n < DESCRIPTOR_LIMIT);
    if (n > 0) {
        CHECK_INT(nb_poll(controls[0]), NB_OK);
        CHECK_INT(get_int(controls[n - 1], "ThrottleTol"), 3);
    }
    while (n-- > 0) {
        CHECK_INT(nb_destroy(controls[n]), NB_OK);
    }
    CHECK_INT(free_descriptors(), spare);
}

/* ---- driver ------------------------------------------------------------------ */

typedef struct {
    const char* name;
    void (*run)(void);
} test_case;

static const test_case kCases[] = {
    {"properties_by_name_and_id", test_properties_by_name_and_id},
    {"put_rules", test_put_rules},
    {"puts_send_reports", test_puts_send_reports},
    {"read_only_puts", test_read_only_puts},
    {"bad_arguments", test_bad_arguments},
    {"button_names", test_button_names},
    {"restart", test_restart},
    {"events_from_reports", test_events_from_reports},
    {"fd_follows_due_timers", test_fd_follows_due_timers},
    {"fd_on_system_clock", test_fd_on_system_clock},
    {"idle_control_costs_nothing_with_a_watching_binding",
     test_idle_control_costs_nothing_with_a_watching_binding},
    {"callback_reentry", test_callback_reentry},
    {"persistence", test_persistence},
    {"bag_reentry", test_bag_reentry},
    {"other_thread", test_other_thread},
    {"saved_value_text", test_saved_value_text},
    {"huge_bad_value", test_huge_bad_value},
    {"clock_far_ahead", test_clock_far_ahead},
    {"version", test_version},
    {"descriptor_limit", test_descriptor_limit},
};
#define CASE_COUNT ((int)(sizeof kCases / sizeof kCases[0]))

static int run_case(const test_case* t) {
    t->run();
    if (failures != 0) {
        fprintf(stderr, "%s: %d failed checks\n", t->name, failures);
        return 1;
    }
    printf("%s: passed\n", t->name);
    fflush(stdout); /* a forked case ends with _exit */
    return 0;
}

int main(int argc, char** argv) {
    int i, failed = 0;
    if (argc != 2) {
        fprintf(stderr, "usage: %s CASE|all|list\n", argv[0]);
        return 2;
    }
    if (strcmp(argv[1], "list") == 0) {
        for (i = 0; i < CASE_COUNT; ++i) {
            printf("%s\n", kCases[i].name);
        }
        return 0;
    }
    if (strcmp(argv[1], "all") == 0) {
        /* Each case in a child of its own: every case wants a fresh world. */
        for (i = 0; i < CASE_COUNT; ++i) {
            int status = 0;
            const pid_t pid = fork();
            if (pid == 0) {
                _exit(run_case(&kCases[i]));
            }
            if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
                WEXITSTATUS(status) != 0) {
                fprintf(stderr, "%s: FAILED\n", kCases[i].name);
                ++failed;
            }
        }
        return failed != 0;
    }
    for (i = 0; i < CASE_COUNT; ++i) {
        if (strcmp(argv[1], kCases[i].name) == 0) {
            return run_case(&kCases[i]);
        }
    }
    fprintf(stderr, "no case %s\n", argv[1]);
    return 2;
}
