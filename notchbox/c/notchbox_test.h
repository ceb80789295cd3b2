/*
 * Test hooks of libnotchbox-test, the build of libnotchbox that runs on a
 * scripted controller instead of hidapi and on a clock that only moves when
 * told to. Not installed; the shipped library has none of these functions.
 *
 * The scripted world is one per process: every control nb_create makes
 * afterwards finds its devices and runs on its clock.
 */
#ifndef NOTCHBOX_TEST_H
#define NOTCHBOX_TEST_H

#include "notchbox.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The product id of the controller this build looks for. */
NB_API int32_t nb_test_controller_product_id(void);

/* Attaches a device of the controller's vendor and returns its index (0, 1,
 * ...). silent: it never delivers a report. read_length, write_length: its
 * report lengths, report number included (the controller's are 14 and 9). */
NB_API int nb_test_add_device(int32_t product_id, int32_t usage_code, int silent,
                              int32_t read_length, int32_t write_length);
/* The controller itself: nb_test_add_device(product id, 12, 0, 14, 9). */
NB_API int nb_test_add_controller(void);
/* Makes the enumeration answer result (0: it works, 102: nothing attached). */
NB_API void nb_test_set_enumeration_result(int32_t result);

/* Makes bytes (padded with 0 to the read length) the device's state and
 * queues it as one input report. 0 on success, -1 for an unknown device. */
NB_API int nb_test_queue_report(int device, const uint8_t* bytes, size_t size);
/* The device is gone: queued reports still read, then 307. -1: unknown device. */
NB_API int nb_test_unplug(int device);
/* Attached again under a new handle. -1: unknown device. */
NB_API int nb_test_plug(int device);
/* How many output reports were sent; the latest one into buf (up to size
 * bytes), its length into *length when not NULL. */
NB_API size_t nb_test_writes(uint8_t* buf, size_t size, size_t* length);

/* Moves the scripted clock on by ms (a negative ms does nothing; the clock
 * stops at INT64_MAX / 4); timers that fall due make their control's
 * descriptor readable but run only in nb_poll. */
NB_API void nb_test_advance(int64_t ms);
NB_API int64_t nb_test_now(void);
/* Controls created afterwards run on the system's monotonic clock (non-zero)
 * or on the scripted clock (0, the default). */
NB_API void nb_test_use_system_clock(int on);
/* Whether the scripted binding tells the control when a report waits
 * (non-zero), as the hidapi binding does, or cannot tell (0, the default),
 * and the control then polls every 50 ms. For controls created afterwards. */
NB_API void nb_test_set_input_watchable(int on);

#ifdef __cplusplus
}
#endif

#endif /* NOTCHBOX_TEST_H */
