/* A test window: one solid colour, a chosen WM_CLASS, title and size, _NET_WM_PID set.
 * With --animate it repaints FPS times a second with a bar that moves across the window,
 * on the given colour, or, without --color, on a new colour every frame, so that its
 * content changes all the time. Prints the window id (decimal) on stdout once mapped,
 * and runs until killed or until the window is closed.
 *
 * With --fullscreen it asks the window manager to show it full screen, undecorated.
 * SIGUSR1 makes it print the number of frames it has painted so far on stderr.
 *
 *   solid_window --class NAME [--title TEXT] [--size WxH] [--color RRGGBB] [--animate FPS]
 *                [--fullscreen]
 */
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

static xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
    xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return atom;
}

static volatile sig_atomic_t countRequested = 0;

static void requestCount(int signalNumber) {
    (void)signalNumber;
    countRequested = 1;
}

static long long nowNanos(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

static void usage(void) {
    fprintf(stderr,
            "usage: solid_window --class NAME [--title TEXT] [--size WxH] [--color RRGGBB] "
            "[--animate FPS] [--fullscreen]\n");
    exit(64);
}

static uint32_t colourOfFrame(unsigned frame) {
    /* Walks round the colour wheel: a different colour every frame. */
    unsigned step = (frame * 7u) % 768u;
    unsigned r, g, b;
    if (step < 256) {
        r = 255 - step;
        g = step;
        b = 0;
    } else if (step < 512) {
        r = 0;
        g = 511 - step;
        b = step - 256;
    } else {
        r = step - 512;
        g = 0;
        b = 767 - step;
    }
    return (r << 16) | (g << 8) | b;
}

int main(int argc, char** argv) {
    const char* wmClass = NULL;
    const char* title = NULL;
    unsigned width = 400, height = 300, fps = 0;
    uint32_t colour = 0xff0000;
    int colourGiven = 0;
    int fullscreen = 0;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--fullscreen")) {
            fullscreen = 1;
            continue;
        }
        if (i + 1 >= argc) usage();
        if (!strcmp(argv[i], "--class"))
            wmClass = argv[++i];
        else if (!strcmp(argv[i], "--title"))
            title = argv[++i];
        else if (!strcmp(argv[i], "--size")) {
            if (sscanf(argv[++i], "%ux%u", &width, &height) != 2 || !width || !height) usage();
        } else if (!strcmp(argv[i], "--color")) {
            colour = (uint32_t)strtoul(argv[++i], NULL, 16);
            colourGiven = 1;
        } else if (!strcmp(argv[i], "--animate")) {
            fps = (unsigned)atoi(argv[++i]);
            if (!fps) usage();
        } else
            usage();
    }
    if (!wmClass) usage();
    if (!title) title = wmClass;

    xcb_connection_t* c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "solid_window: cannot open the display\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;

    xcb_window_t window = xcb_generate_id(c);
    uint32_t values[] = {screen->black_pixel,
                         XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, (uint16_t)width,
                      (uint16_t)height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);

    /* WM_CLASS is "instance\0class\0"; the instance is the class in lower case. */
    char classProperty[512];
    size_t classLength = strlen(wmClass);
    if (classLength * 2 + 2 > sizeof classProperty) usage();
    for (size_t i = 0; i < classLength; ++i)
        classProperty[i] =
            (char)((wmClass[i] >= 'A' && wmClass[i] <= 'Z') ? wmClass[i] + 32 : wmClass[i]);
    classProperty[classLength] = 0;
    memcpy(classProperty + classLength + 1, wmClass, classLength + 1);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        (uint32_t)(classLength * 2 + 2), classProperty);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        (uint32_t)strlen(title), title);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, internAtom(c, "_NET_WM_NAME"),
                        internAtom(c, "UTF8_STRING"), 8, (uint32_t)strlen(title), title);
    uint32_t pid = (uint32_t)getpid();
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, internAtom(c, "_NET_WM_PID"),
                        XCB_ATOM_CARDINAL, 32, 1, &pid);
    /* Close requests from the window manager end the program. */
    xcb_atom_t protocols = internAtom(c, "WM_PROTOCOLS");
    xcb_atom_t deleteWindow = internAtom(c, "WM_DELETE_WINDOW");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, protocols, XCB_ATOM_ATOM, 32, 1,
                        &deleteWindow);

    if (fullscreen) {
        xcb_atom_t state = internAtom(c, "_NET_WM_STATE_FULLSCREEN");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, internAtom(c, "_NET_WM_STATE"),
                            XCB_ATOM_ATOM, 32, 1, &state);
    }

    xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, XCB_GC_FOREGROUND, &colour);
    xcb_map_window(c, window);
    xcb_flush(c);

    unsigned frame = 0;
    int announced = 0;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = requestCount;
    sigaction(SIGUSR1, &action, NULL);
    struct pollfd fd = {xcb_get_file_descriptor(c), POLLIN, 0};
    long long period = fps ? 1000000000LL / fps : 0;
    long long deadline = nowNanos() + period;
    for (;;) {
        int timeout = -1;
        if (fps) {
            long long left = deadline - nowNanos();
            timeout = left > 0 ? (int)((left + 999999) / 1000000) : 0;
        }
        poll(&fd, 1, timeout);
        if (countRequested) {
            countRequested = 0;
            fprintf(stderr, "%u\n", frame);
        }
        int repaint = 0;
        if (fps && nowNanos() >= deadline) {
            repaint = 1;
            deadline += period;
            if (deadline < nowNanos()) deadline = nowNanos() + period;
        }
        xcb_generic_event_t* event;
        while ((event = xcb_poll_for_event(c))) {
            switch (event->response_type & 0x7f) {
                case XCB_EXPOSE:
                    repaint = 1;
                    break;
                case XCB_MAP_NOTIFY:
                    if (!announced) {
                        printf("%u\n", window);
                        fflush(stdout);
                        announced = 1;
                    }
                    break;
                case XCB_CONFIGURE_NOTIFY: {
                    xcb_configure_notify_event_t* configure = (xcb_configure_notify_event_t*)event;
                    width = configure->width;
                    height = configure->height;
                    break;
                }
                case XCB_CLIENT_MESSAGE: {
                    xcb_client_message_event_t* message = (xcb_client_message_event_t*)event;
                    if (message->type == protocols && message->data.data32[0] == deleteWindow) {
                        free(event);
                        xcb_disconnect(c);
                        return 0;
                    }
                    break;
                }
            }
            free(event);
        }
        if (xcb_connection_has_error(c)) return 1;
        if (!repaint) continue;

        xcb_rectangle_t whole = {0, 0, (uint16_t)width, (uint16_t)height};
        if (fps) {
            uint32_t background = colourGiven ? colour : colourOfFrame(frame);
            xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &background);
            xcb_poly_fill_rectangle(c, window, gc, 1, &whole);
            /* A bar that moves across the window, so consecutive pictures differ in
             * shape as well as colour. */
            uint32_t bar = 0xffffff - background;
            xcb_rectangle_t moving = {(int16_t)((frame * 16u) % width), 0,
                                      (uint16_t)(width / 16 + 1), (uint16_t)height};
            xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &bar);
            xcb_poly_fill_rectangle(c, window, gc, 1, &moving);
            ++frame;
        } else {
            xcb_poly_fill_rectangle(c, window, gc, 1, &whole);
        }
        xcb_flush(c);
    }
}
