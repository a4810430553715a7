/* Ground truth for lining audio and video up: a window that flips between black and white
 * at random instants while a short beep plays into the default sink at the same instants.
 *
 * The window (WM_CLASS "SyncGenerator") is shown full screen. Between events the program
 * writes silence to the sound server in 5 ms pieces, so its stream runs steadily. At each
 * event it
 *   - flips the window's colour and waits for the X server's answer to a round trip: the
 *     flip is on screen no later than that answer (the flip's time);
 *   - writes a 20 ms 1 kHz beep and notes which sample of its stream the beep starts at.
 * After the last event it writes --settle-ms (2000) more of silence and reads its stream's
 * latency after each piece: the median of what those readings say about when the stream's
 * first sample played (the reading's wall time plus the latency, less the samples written)
 * is the stream's origin, and each beep plays at the origin plus its sample index over the
 * rate (the beep's time, by the sound server's own settled account: the samples of a
 * stream that does not run dry play back to back). The readings a stream starts with are
 * not used: on PipeWire they wandered by tens of ms over the first ten seconds or so.
 * Each event is one line on stdout when the settling is done, {"flip": ms, "beep": ms,
 * "spread": ms, "reading": ms, "sample": n} in Unix milliseconds with fractions: "spread"
 * is how far two latency readings around the beep's write disagree (the stream ran
 * steadily there), "reading" the beep's time by the reading just before the write and
 * "sample" the beep's first sample's index. A beep that would play before it was written
 * ends the program with status 1: the origin cannot be right for it.
 *
 *   sync_generator [--events N] [--seed S] [--lead-ms MS] [--latency-ms MS]
 *                  [--settle-ms MS] [--sink NAME] [--no-window]
 * Starts after --lead-ms (1500) of silence, then spaces events 400-900 ms apart. The
 * stream asks the server for --latency-ms (20) of buffer, as a browser or a media player
 * asks for its own; --sink plays into that sink instead of the default; --no-window plays
 * the beeps alone (no display needed, no "flip" member).
 */
#include <math.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <xcb/xcb.h>

#define RATE 48000
#define PIECE 240 /* 5 ms */
#define BEEP 960  /* 20 ms */

static double wallMs(void) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

static xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
    xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return atom;
}

static void roundTrip(xcb_connection_t* c) {
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));
}

static double streamLatencyMs(pa_simple* s) {
    int error = 0;
    pa_usec_t latency = pa_simple_get_latency(s, &error);
    return latency == (pa_usec_t)-1 ? -1.0 : latency / 1000.0;
}

typedef struct {
    xcb_connection_t* c;
    xcb_screen_t* screen;
    xcb_window_t window;
    xcb_gcontext_t gc;
    int white;
} Flipper;

/* Flips the window's colour; returns when the flip is on screen. */
static void flip(void* state) {
    Flipper* f = state;
    f->white = !f->white;
    uint32_t colour = f->white ? f->screen->white_pixel : f->screen->black_pixel;
    xcb_change_gc(f->c, f->gc, XCB_GC_FOREGROUND, &colour);
    xcb_rectangle_t all = {0, 0, f->screen->width_in_pixels, f->screen->height_in_pixels};
    xcb_poly_fill_rectangle(f->c, f->window, f->gc, 1, &all);
    roundTrip(f->c);
}

typedef struct {
    double flip;    /* when the flip was on screen */
    double reading; /* the stream's latency read just before the beep's write, after now */
    double spread;  /* how far the readings before and after the write disagree */
    double written; /* when the beep's write began */
    long long sample; /* the beep's first sample's index in the stream */
} Event;

static int compareDoubles(const void* a, const void* b) {
    const double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

/* Plays silence with a beep at each event, flipping first when `onEvent` is given, then
 * `settleMs` more of silence, and writes one line per event. */
static int playBeeps(void (*onEvent)(void*), void* state, int events, int leadMs, int latencyMs,
                     int settleMs, const char* sink) {
    pa_sample_spec spec = {PA_SAMPLE_FLOAT32NE, RATE, 1};
    pa_buffer_attr attributes;
    memset(&attributes, 0xff, sizeof attributes);
    attributes.tlength = (uint32_t)(latencyMs * RATE / 1000 * sizeof(float));
    int error = 0;
    pa_simple* s = pa_simple_new(NULL, "sync_generator", PA_STREAM_PLAYBACK, sink, "beeps",
                                 &spec, NULL, &attributes, &error);
    if (s == NULL) {
        fprintf(stderr, "sync_generator: %s\n", pa_strerror(error));
        return 1;
    }
    float silence[PIECE] = {0};
    float beep[BEEP];
    for (int i = 0; i < BEEP; ++i) beep[i] = 0.5f * (float)sin(2 * M_PI * 1000.0 * i / RATE);
    Event* log = calloc((size_t)events, sizeof *log);
    /* One origin estimate per write of the settling silence (writes wait for room, so
     * about one a piece's duration; twice that at most). */
    const int maxOrigins = 2 * (settleMs * (RATE / PIECE) / 1000) + 1;
    double* origins = calloc((size_t)maxOrigins, sizeof *origins);
    if (log == NULL || origins == NULL) {
        fprintf(stderr, "sync_generator: out of memory\n");
        return 1;
    }

    double next = wallMs() + leadMs;
    long long written = 0; /* samples written so far */
    int status = 0;
    for (int done = 0; done < events && status == 0;) {
        if (wallMs() < next) {
            if (pa_simple_write(s, silence, sizeof silence, &error) < 0) status = 1;
            written += PIECE;
            continue;
        }
        Event* event = &log[done];
        if (onEvent) {
            onEvent(state);
            event->flip = wallMs();
        }
        event->written = wallMs();
        event->reading = event->written + streamLatencyMs(s);
        event->sample = written;
        if (pa_simple_write(s, beep, sizeof beep, &error) < 0) status = 1;
        written += BEEP;
        const double after = wallMs() + streamLatencyMs(s) - BEEP * 1000.0 / RATE;
        event->spread = fabs(after - event->reading);
        ++done;
        next = wallMs() + 400 + rand() % 500;
    }
    /* The stream plays its samples back to back, so sample n plays at origin + n / RATE.
     * The server's latency account gives the origin at each reading; it takes a while to
     * settle (on PipeWire it wandered by tens of ms over the first ten seconds or so), so
     * the origin is the median of the readings over the settling silence at the end. */
    int origin = 0;
    const double settleEnd = wallMs() + settleMs;
    while (status == 0 && wallMs() < settleEnd && origin < maxOrigins) {
        if (pa_simple_write(s, silence, sizeof silence, &error) < 0) status = 1;
        written += PIECE;
        origins[origin++] = wallMs() + streamLatencyMs(s) - written * 1000.0 / RATE;
    }
    if (status == 0 && origin == 0) {
        fprintf(stderr, "sync_generator: --settle-ms left no time to read the stream's latency\n");
        status = 1;
    }
    if (status != 0) fprintf(stderr, "sync_generator: %s\n", pa_strerror(error));
    if (status == 0) {
        qsort(origins, (size_t)origin, sizeof *origins, compareDoubles);
        const double start = origins[origin / 2];
        for (int k = 0; k < events; ++k) {
            const Event* event = &log[k];
            const double beepMs = start + event->sample * 1000.0 / RATE;
            /* A sample plays after it was written: an origin that says otherwise is wrong,
             * or the stream ran dry before the settling and lost its place. */
            if (beepMs < event->written) {
                fprintf(stderr, "sync_generator: beep %d plays %.1f ms before it was written\n",
                        k, event->written - beepMs);
                status = 1;
            }
            if (onEvent) printf("{\"flip\": %.3f, ", event->flip);
            else printf("{");
            printf("\"beep\": %.3f, \"spread\": %.3f, \"reading\": %.3f, \"sample\": %lld}\n",
                   beepMs, event->spread, event->reading, event->sample);
        }
        fflush(stdout);
    }
    pa_simple_drain(s, &error);
    pa_simple_free(s);
    free(origins);
    free(log);
    return status;
}

int main(int argc, char** argv) {
    int events = 10;
    unsigned seed = 1;
    int leadMs = 1500;
    int latencyMs = 20;
    int settleMs = 2000;
    const char* sink = NULL;
    int withWindow = 1;
    for (int i = 1; i < argc; i += 2) {
        if (strcmp(argv[i], "--no-window") == 0) {
            withWindow = 0;
            --i;
            continue;
        }
        if (i + 1 >= argc) {
            fprintf(stderr, "sync_generator: %s needs a value\n", argv[i]);
            return 64;
        }
        if (strcmp(argv[i], "--events") == 0) events = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--seed") == 0) seed = (unsigned)strtoul(argv[i + 1], NULL, 10);
        else if (strcmp(argv[i], "--lead-ms") == 0) leadMs = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--latency-ms") == 0) latencyMs = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--settle-ms") == 0) settleMs = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--sink") == 0) sink = argv[i + 1];
        else {
            fprintf(stderr,
                    "usage: sync_generator [--events N] [--seed S] [--lead-ms MS] "
                    "[--latency-ms MS] [--settle-ms MS] [--sink NAME] [--no-window]\n");
            return 64;
        }
    }
    if (latencyMs < 1 || latencyMs > 2000) {
        fprintf(stderr, "sync_generator: --latency-ms must be 1-2000\n");
        return 64;
    }
    if (events < 1 || settleMs < 100 || settleMs > 60000) {
        fprintf(stderr, "sync_generator: --events must be at least 1, --settle-ms 100-60000\n");
        return 64;
    }
    srand(seed);
    if (!withWindow) return playBeeps(NULL, 0, events, leadMs, latencyMs, settleMs, sink);

    xcb_connection_t* c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "sync_generator: no X display\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_window_t window = xcb_generate_id(c);
    uint32_t values[] = {screen->black_pixel};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 640, 480, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                      values);
    const char wmClass[] = "syncgenerator\0SyncGenerator";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof wmClass, wmClass);
    xcb_atom_t state = internAtom(c, "_NET_WM_STATE");
    xcb_atom_t fullscreen = internAtom(c, "_NET_WM_STATE_FULLSCREEN");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32, 1, &fullscreen);
    xcb_map_window(c, window);
    xcb_gcontext_t gc = xcb_generate_id(c);
    uint32_t colour = screen->black_pixel;
    xcb_create_gc(c, gc, window, XCB_GC_FOREGROUND, &colour);
    roundTrip(c);
    Flipper flipper = {c, screen, window, gc, 0};
    const int status = playBeeps(flip, &flipper, events, leadMs, latencyMs, settleMs, sink);
    xcb_disconnect(c);
    return status;
}
