/* Prints the controller's events for a while: the C interface in brief.
 *   cc example.c $(pkg-config --cflags --libs notchbox) -o example
 *   ./example [SECONDS]   (default 10) */
#define _POSIX_C_SOURCE 200809L

#include <notchbox.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static void on_event(void* user, nb_control* c, int32_t event, int32_t arg1, int32_t arg2) {
    char name[32];
    (void)user;
    /* A button whose name cannot be fetched falls through to the general line, which prints its
       number instead. */
    if (event == NB_EVENT_BUTTON_CHANGE &&
        nb_get_button_name(c, arg1, name, sizeof name, NULL) == NB_OK) {
        printf("%s %s\n", name, arg2 ? "pressed" : "released");
    } else {
        printf("%s %d\n", nb_event_name(event), (int)arg1);
    }
}

static void report(const char* what, nb_status status) {
    nb_error e;
    nb_last_error(&e);
    printf("%s: %s, error %d (%s: %s)\n", what, nb_status_text(status), (int)e.number, e.source,
           e.description);
}

int main(int argc, char** argv) {
    /* Text that is not a number gives 0 from atol(), so end equals the present time and the loop
       below is skipped. */
    const long seconds = argc > 1 ? atol(argv[1]) : 10;
    nb_control* c = NULL;
    nb_status s;
    int opened = 0, fd = -1;
    int32_t tol = 0;
    time_t end;

    printf("libnotchbox %s\n", nb_version_string());
    if ((s = nb_create(&c)) != NB_OK) {
        report("nb_create", s);
        return 1;
    }
    nb_get_bool(c, "Opened", &opened);
    printf("controller %s\n", opened ? "open" : "not found");

    nb_put_int(c, "LEDSeg1", 6); /* segments b and c: the digit one */
    nb_put_int_id(c, NB_PROP_THROTTLETOL, 5);
    nb_get_int(c, "throttletol", &tol);
    printf("ThrottleTol %d\n", (int)tol);
    /* The put is an argument, so it has finished before report() starts and asks nb_last_error()
       about it. */
    report("put Throttle", nb_put_int(c, "Throttle", 10)); /* read-only: error 382 */

    nb_set_event_callback(c, on_event, NULL);
    /* If this yields no descriptor, fd stays -1, which poll() ignores while it still waits out its
       timeout. */
    nb_get_fd(c, &fd);
    end = time(NULL) + seconds;
    while (time(NULL) < end) {
        struct pollfd p = {fd, POLLIN, 0};
        /* The limit of 1000 ms brings the loop back to look at end even when nothing happens on
           the descriptor. */
        if (poll(&p, 1, 1000) > 0) {
            nb_poll(c);
        }
    }
    nb_destroy(c);
    return 0;
}
