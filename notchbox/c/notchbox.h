/*
 * libnotchbox: the Notchbox controller control (class Motrix) for C programs.
 *
 * How it is used: create a control (nb_create), give it an event callback,
 * then call nb_poll from the program's own loop whenever the descriptor of
 * nb_get_fd becomes readable (or after nb_get_timeout milliseconds). In run
 * mode the control opens the first train-cab controller that delivers a
 * report when it is created, polls it every 50 ms and raises its nine events
 * through the callback, one report after the other. Properties are read and
 * written by name (case-insensitive) or by identifier (the dispatch ids of
 * the ActiveX control, so both faces number them alike).
 *
 * Every function that can fail returns an nb_status; on any failure
 * nb_last_error gives the details, and for NB_E_CONTROL the control's own
 * error number, source and description (382, 383, 13, ...). Strings are UTF-8.
 * A control and everything it calls back run on the thread that created it;
 * a call on it from another thread does nothing and returns NB_E_WRONG_THREAD.
 */
#ifndef NOTCHBOX_H
#define NOTCHBOX_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define NB_API __attribute__((visibility("default")))
#else
#define NB_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define NB_VERSION_MAJOR 1
#define NB_VERSION_MINOR 0
#define NB_VERSION_PATCH 0

/* One control; opaque. */
typedef struct nb_control nb_control;

/* Result of every call that can fail. */
typedef int nb_status;
enum {
    NB_OK = 0,
    /* The control raised a numbered error: nb_last_error has it. */
    NB_E_CONTROL = -1,
    /* A NULL control or pointer where one is needed, or an incomplete bag. */
    NB_E_INVALID_ARGUMENT = -2,
    /* No property of that name or identifier. */
    NB_E_UNKNOWN_PROPERTY = -3,
    /* The text did not fit; the length it needs was still reported. */
    NB_E_BUFFER_TOO_SMALL = -4,
    /* Not allowed from inside this control's own event or property-bag
     * callback. */
    NB_E_BUSY = -5,
    /* The host's property bag reported a failure. */
    NB_E_BAG = -6,
    /* An operating-system call failed (nb_last_error names it). */
    NB_E_SYSTEM = -7,
    NB_E_NO_MEMORY = -8,
    NB_E_INTERNAL = -9,
    /* Called from a thread other than the one that created the control:
     * nothing was done. */
    NB_E_WRONG_THREAD = -10
};

/* ---- errors ------------------------------------------------------------ */

typedef struct nb_error {
    /* The control's error number (382, 383, 13, 6, ...); 0 when the failure
     * was the interface's own (a NULL pointer, an unknown name, ...). The
     * matching HRESULT is 0x800A0000 | number. */
    int32_t number;
    /* UTF-8, never NULL; valid until the next nb_ call on this thread. */
    const char* source;
    const char* description;
} nb_error;

/* The failure of the latest nb_ call on this thread (number 0 and empty texts
 * after a success). NB_E_INVALID_ARGUMENT when out is NULL. Does not itself
 * change the recorded failure. */
NB_API nb_status nb_last_error(nb_error* out);
/* A short English text for a status, e.g. "unknown property"; never NULL. */
NB_API const char* nb_status_text(nb_status status);

/* ---- version ----------------------------------------------------------- */

/* (major << 16) | (minor << 8) | patch of the library actually loaded. */
NB_API uint32_t nb_version(void);
/* "1.0.0". */
NB_API const char* nb_version_string(void);

/* ---- life cycle and persistence ---------------------------------------- */

/* A host-supplied property bag: named UTF-8 texts. */
typedef struct nb_property_bag {
    void* user;
    /* 1: the bag holds name and *text points at its value (copied at once);
     * 0: the bag has no such name; negative: the bag failed. */
    int (*read)(void* user, const char* name, const char** text);
    /* 0: stored; anything else: the save fails and stops. */
    int (*write)(void* user, const char* name, const char* text);
} nb_property_bag;

/* Creates a control in run mode with default properties; it opens the
 * controller at once when one is attached. *out is NULL on failure. */
NB_API nb_status nb_create(nb_control** out);
/* Creates a control with the host's UserMode (non-zero: run mode, zero: a
 * form designer, which never opens the device) and, unless saved is NULL,
 * the persisted properties read from saved. An enumeration failure of the
 * first open (13) or a saved value that is not a 16-bit number (13, 6) fails
 * the creation: *out is then NULL. */
NB_API nb_status nb_create_ex(nb_control** out, int user_mode, const nb_property_bag* saved);
/* Closes the device while it is open and frees the control. NULL is
 * ignored; NB_E_BUSY from inside the control's own event or property-bag
 * callback. */
NB_API nb_status nb_destroy(nb_control* c);

/* The host's ambient UserMode; changing it takes effect with the next call. */
NB_API nb_status nb_set_user_mode(nb_control* c, int user_mode);
NB_API nb_status nb_get_user_mode(nb_control* c, int* user_mode);

/* Reads the nine persisted properties, each with its default when missing.
 * A value is a decimal integer with at most one sign, white space (spaces,
 * tabs, line ends) around it allowed, or "True"/"False"; one that does not
 * convert fails with 13 (or 6, out of 16 bits) and changes nothing. The
 * bag's callbacks may call nb_ functions on c except nb_destroy and nb_poll
 * (NB_E_BUSY). */
NB_API nb_status nb_load_properties(nb_control* c, const nb_property_bag* bag);
/* Writes the persisted properties that differ from their defaults, in the
 * control's order. The bag's callbacks are restricted as in
 * nb_load_properties. */
NB_API nb_status nb_save_properties(nb_control* c, const nb_property_bag* bag);

/* ---- properties -------------------------------------------------------- */

/* Identifiers: the dispatch ids of the control's type library. */
enum {
    NB_PROP_LEDSEG1 = 0x68030010,
    NB_PROP_LEDSEG2 = 0x6803000F,
    NB_PROP_LEDSEG3 = 0x6803000E,
    NB_PROP_REVERSERTOL = 0x6803000D,
    NB_PROP_THROTTLETOL = 0x6803000C,
    NB_PROP_AUTOBRAKETOL = 0x6803000B,
    NB_PROP_INDBRAKETOL = 0x6803000A,
    NB_PROP_BAILOFFTOL = 0x68030009,
    NB_PROP_AUDIOON = 0x68030008,
    NB_PROP_REVERSER = 0x68030007,
    NB_PROP_THROTTLE = 0x68030006,
    NB_PROP_AUTOBRAKE = 0x68030005,
    NB_PROP_INDBRAKE = 0x68030004,
    NB_PROP_BAILOFF = 0x68030003,
    NB_PROP_SWITCH1 = 0x68030002,
    NB_PROP_SWITCH2 = 0x68030001,
    NB_PROP_OPENED = 0x68030000
};

/* Property types, numbered as the variant types VT_I2 and VT_BOOL. */
enum { NB_TYPE_INT16 = 2, NB_TYPE_BOOL = 11 };

typedef struct nb_property_info {
    const char* name; /* as the type library spells it, e.g. "LEDSeg1" */
    int32_t id;
    int32_t type;
    int32_t read_only;
    int32_t persisted;
    int32_t default_value; /* booleans as -1 (true) and 0 */
} nb_property_info;

/* The seventeen properties in type-library order: index 0 to 16, NULL
 * outside. Static data; never freed. */
NB_API const nb_property_info* nb_property_at(int index);
/* By name (case-insensitive) or by identifier; NULL when there is none. */
NB_API const nb_property_info* nb_property_find(const char* name);
NB_API const nb_property_info* nb_property_find_id(int32_t id);

/* Integer access. Booleans read as -1 (true) and 0; AudioOn reads back any
 * value stored into it. A put outside -32768..32767 fails with 6 (overflow).
 * A put of a read-only property fails with 382 in run mode and 383 in design
 * mode and changes nothing. Other puts keep the control's rules: digits are
 * clamped to 0..255, a negative tolerance is stored as 0. */
NB_API nb_status nb_get_int(nb_control* c, const char* name, int32_t* value);
NB_API nb_status nb_put_int(nb_control* c, const char* name, int32_t value);
NB_API nb_status nb_get_int_id(nb_control* c, int32_t id, int32_t* value);
NB_API nb_status nb_put_int_id(nb_control* c, int32_t id, int32_t value);
/* Boolean access: a get yields 1 for any non-zero value, a put stores -1 or 0
 * (also into an integer property, as a dispatch conversion would). */
NB_API nb_status nb_get_bool(nb_control* c, const char* name, int* value);
NB_API nb_status nb_put_bool(nb_control* c, const char* name, int value);
NB_API nb_status nb_get_bool_id(nb_control* c, int32_t id, int* value);
NB_API nb_status nb_put_bool_id(nb_control* c, int32_t id, int value);

/* ---- methods ------------------------------------------------------------ */

/* Opens the device again in run mode (closing it first while open); in
 * design mode does nothing. *opened (may be NULL) receives Opened afterwards.
 * An enumeration failure fails with 13. */
NB_API nb_status nb_restart(nb_control* c, int* opened);

/* Button numbers, the values of the MXButtons enumeration. */
enum {
    NB_BTN_UNKNOWN = 0, /* 1 to 28 are "Button 01" to "Button 28" */
    NB_BTN_ZOOM_IN = 29,
    NB_BTN_ZOOM_OUT = 30,
    NB_BTN_PAN_UP = 31,
    NB_BTN_PAN_RIGHT = 32,
    NB_BTN_PAN_DOWN = 33,
    NB_BTN_PAN_LEFT = 34,
    NB_BTN_RANGE_UP = 35,
    NB_BTN_RANGE_DN = 36,
    NB_BTN_ESTOP_UP = 37,
    NB_BTN_ESTOP_DN = 38,
    NB_BTN_ALERT = 39,
    NB_BTN_SAND = 40,
    NB_BTN_PANTOGRAPH = 41,
    NB_BTN_BELL = 42,
    NB_BTN_HORN_UP = 43,
    NB_BTN_HORN_DN = 44
};

/* The button's English name ("Button 09", "Range Down"; "Unknown Button"
 * outside 1..44) into buf, NUL-terminated. *length (may be NULL) receives the
 * name's length without the NUL, also when buf is too small; then buf (when
 * size > 0) holds an empty string and the result is NB_E_BUFFER_TOO_SMALL.
 * buf may be NULL only with size 0. */
NB_API nb_status nb_get_button_name(nb_control* c, int32_t button, char* buf, size_t size,
                                    size_t* length);

/* ---- events ------------------------------------------------------------ */

/* Event identifiers: the dispatch ids of the control's event interface. */
enum {
    NB_EVENT_BUTTON_CHANGE = 1,    /* arg1 button index 1..44, arg2 state 1 pressed, 0 released */
    NB_EVENT_REVERSER_CHANGE = 2,  /* arg1 the lever's new value 0..255 */
    NB_EVENT_THROTTLE_CHANGE = 3,  /* arg1 newVal */
    NB_EVENT_AUTOBRAKE_CHANGE = 4, /* arg1 newVal */
    NB_EVENT_INDBRAKE_CHANGE = 5,  /* arg1 newVal */
    NB_EVENT_BAILOFF_CHANGE = 6,   /* arg1 newVal */
    NB_EVENT_SWITCH1_CHANGE = 7,   /* arg1 the switch position 1, 2 or 3 */
    NB_EVENT_SWITCH2_CHANGE = 8,   /* arg1 the switch position 1, 2 or 3 */
    NB_EVENT_UNPLUGGED = 9         /* no arguments: the device is gone; nb_restart recovers */
};

/* Called on the control's thread from inside nb_poll. Unused arguments are
 * 0. The callback may call any nb_ function on c except nb_destroy and
 * nb_poll (NB_E_BUSY). */
typedef void (*nb_event_callback)(void* user, nb_control* c, int32_t event, int32_t arg1,
                                  int32_t arg2);
/* Replaces the callback; NULL raises events to nobody. */
NB_API nb_status nb_set_event_callback(nb_control* c, nb_event_callback callback, void* user);
/* "ButtonChange" ... "Unplugged"; NULL for an unknown identifier. */
NB_API const char* nb_event_name(int32_t event);

/* ---- the host's loop ---------------------------------------------------- */

/* Runs every timer of the control that is due now (the input poll among
 * them), raising events through the callback. Never blocks, except that an
 * open inside it (nb_restart from a callback) waits up to one second for a
 * silent device. */
NB_API nb_status nb_poll(nb_control* c);
/* A descriptor that is readable while something is due or the controller
 * has input waiting: wait for POLLIN (poll, select, epoll) and then call
 * nb_poll. Owned by the control. */
NB_API nb_status nb_get_fd(nb_control* c, int* fd);
/* Milliseconds until the next timer is due: 0 when one is due now, -1 when
 * none is waited for: the device is closed, or it is idle and the binding
 * says when input comes (the descriptor then wakes the host). */
NB_API nb_status nb_get_timeout(nb_control* c, int64_t* ms);

#ifdef __cplusplus
}
#endif

#endif /* NOTCHBOX_H */
