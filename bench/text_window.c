/* A full-screen window showing a scene (text_scene.h) for window_peer.sh: a document
 * scrolling LINES lines per picture, a terminal printing LINES lines of random characters
 * per picture, a video call's grid of four cameras, or a still document (static).
 * Pictures are drawn into shared memory and put into the window with MIT-SHM, FPS times a
 * second, as a browser or an editor presents its pictures. Prints the window id (decimal)
 * on stdout once mapped; SIGUSR1 makes it print the number of pictures it has painted so
 * far on stderr.
 *
 * With --reference it opens no window: it reads picture numbers (one per line) on stdin
 * and writes each picture as raw B,G,R,X bytes on stdout, the lossless reference of what
 * the window showed.
 *
 *   text_window --scene document|terminal|grid|static [--lines N] [--fps FPS] [--size WxH]
 *               [--class NAME] [--reference]
 */
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include "text_scene.h"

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
            "usage: text_window --scene document|terminal|grid|static [--lines N] [--fps FPS] "
            "[--size WxH] [--class NAME] [--reference]\n");
    exit(64);
}

static xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
    xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return atom;
}

static int writeReferences(TextScene* scene, int width, int height) {
    const size_t size = (size_t)width * height * 4;
    uint8_t* pixels = malloc(size);
    unsigned number;
    while (scanf("%u", &number) == 1) {
        textSceneRender(scene, number, pixels);
        if (fwrite(pixels, 1, size, stdout) != size) return 1;
        fflush(stdout);
    }
    free(pixels);
    return 0;
}

int main(int argc, char** argv) {
    const char* sceneName = NULL;
    const char* wmClass = "TextWindow";
    unsigned width = 1920, height = 1080, fps = 30;
    int lines = 3, reference = 0;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--reference")) {
            reference = 1;
            continue;
        }
        if (i + 1 >= argc) usage();
        if (!strcmp(argv[i], "--scene"))
            sceneName = argv[++i];
        else if (!strcmp(argv[i], "--lines"))
            lines = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--fps"))
            fps = (unsigned)atoi(argv[++i]);
        else if (!strcmp(argv[i], "--class"))
            wmClass = argv[++i];
        else if (!strcmp(argv[i], "--size")) {
            if (sscanf(argv[++i], "%ux%u", &width, &height) != 2) usage();
        } else
            usage();
    }
    if (!sceneName || !fps || lines < 1) usage();
    TextSceneKind kind = TEXT_SCENE_DOCUMENT;
    int still = 0;
    if (!strcmp(sceneName, "terminal"))
        kind = TEXT_SCENE_TERMINAL;
    else if (!strcmp(sceneName, "grid"))
        kind = TEXT_SCENE_GRID;
    else if (!strcmp(sceneName, "static"))
        still = 1;
    else if (strcmp(sceneName, "document"))
        usage();

    char error[256];
    TextScene* scene = textSceneOpen(kind, (int)width, (int)height, lines, error, sizeof error);
    if (!scene) {
        fprintf(stderr, "text_window: %s\n", error);
        return 1;
    }
    if (reference) return writeReferences(scene, (int)width, (int)height);

    xcb_connection_t* c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "text_window: cannot open the display\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (screen->root_depth != 24) {
        fprintf(stderr, "text_window: the screen must have depth 24\n");
        return 1;
    }

    /* The picture in shared memory, attached by the X server. */
    const size_t size = (size_t)width * height * 4;
    int shmId = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    uint8_t* pixels = shmId < 0 ? NULL : shmat(shmId, NULL, 0);
    if (!pixels || pixels == (void*)-1) {
        fprintf(stderr, "text_window: no shared memory\n");
        return 1;
    }
    xcb_shm_seg_t segment = xcb_generate_id(c);
    xcb_generic_error_t* attachError =
        xcb_request_check(c, xcb_shm_attach_checked(c, segment, (uint32_t)shmId, 0));
    shmctl(shmId, IPC_RMID, NULL); /* freed once both sides detach */
    if (attachError) {
        fprintf(stderr, "text_window: the X server cannot attach shared memory\n");
        return 1;
    }

    xcb_window_t window = xcb_generate_id(c);
    uint32_t values[] = {screen->black_pixel,
                         XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, (uint16_t)width,
                      (uint16_t)height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    char classProperty[256];
    const size_t classLength = strlen(wmClass);
    if (classLength * 2 + 2 > sizeof classProperty) usage();
    for (size_t i = 0; i < classLength; ++i)
        classProperty[i] =
            (char)((wmClass[i] >= 'A' && wmClass[i] <= 'Z') ? wmClass[i] + 32 : wmClass[i]);
    classProperty[classLength] = 0;
    memcpy(classProperty + classLength + 1, wmClass, classLength + 1);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        (uint32_t)(classLength * 2 + 2), classProperty);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        (uint32_t)strlen(sceneName), sceneName);
    uint32_t pid = (uint32_t)getpid();
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, internAtom(c, "_NET_WM_PID"),
                        XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_atom_t fullscreen = internAtom(c, "_NET_WM_STATE_FULLSCREEN");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, internAtom(c, "_NET_WM_STATE"),
                        XCB_ATOM_ATOM, 32, 1, &fullscreen);
    xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, NULL);
    xcb_map_window(c, window);
    xcb_flush(c);

    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = requestCount;
    sigaction(SIGUSR1, &action, NULL);

    unsigned painted = 0, number = 0;
    int announced = 0, drawn = 0;
    struct pollfd fd = {xcb_get_file_descriptor(c), POLLIN, 0};
    const long long period = 1000000000LL / fps;
    long long deadline = nowNanos();
    for (;;) {
        int timeout = -1;
        if (!still && announced) {
            const long long left = deadline - nowNanos();
            timeout = left > 0 ? (int)((left + 999999) / 1000000) : 0;
        }
        poll(&fd, 1, timeout);
        if (countRequested) {
            countRequested = 0;
            fprintf(stderr, "%u\n", painted);
        }
        int present = 0;
        xcb_generic_event_t* event;
        while ((event = xcb_poll_for_event(c))) {
            const int type = event->response_type & 0x7f;
            if (type == XCB_EXPOSE) present = 1;
            if (type == XCB_MAP_NOTIFY && !announced) {
                printf("%u\n", window);
                fflush(stdout);
                announced = 1;
                deadline = nowNanos();
            }
            free(event);
        }
        if (xcb_connection_has_error(c)) return 1;
        if (!still && announced && nowNanos() >= deadline) {
            /* The next picture; after a late wake-up the schedule starts again from now. */
            if (drawn) ++number;
            drawn = 0;
            present = 1;
            deadline += period;
            if (deadline < nowNanos()) deadline = nowNanos() + period;
        }
        if (!present) continue;
        if (!drawn) {
            textSceneRender(scene, number, pixels);
            drawn = 1;
            ++painted;
        }
        xcb_shm_put_image(c, window, gc, (uint16_t)width, (uint16_t)height, 0, 0,
                          (uint16_t)width, (uint16_t)height, 0, 0, 24, XCB_IMAGE_FORMAT_Z_PIXMAP,
                          0, segment, 0);
        /* The server has read the picture once this round trip returns. */
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));
    }
}
