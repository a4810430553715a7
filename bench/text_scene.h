/* Screen content for the encoder benchmarks: pictures of text drawn with FreeType
 * (DejaVu fonts, grey-scale anti-aliasing), the same for encoder_bench (in memory) and
 * text_window (on an X display), so that both measure the same pictures.
 *
 * Picture n of a scene is a pure function of n:
 * - document: a toolbar that stays, then an endless document (headings, paragraphs, code
 *   blocks with coloured words) in a white column on grey, scrolled in gestures of half a
 *   second that start and end at rest, lines lines per picture on average;
 * - terminal: a status bar, then an endless log of random printable characters in a
 *   monospace font on black, the bottom line being line n * lines + rows;
 * - grid: a video call's gallery of four camera pictures in two rows and columns: in
 *   each, a person (head and shoulders) swaying in front of a shaded wall, the camera
 *   drifting a little, sensor noise on every pixel, and the person's name below; every
 *   picture changes everywhere, as camera pictures do.
 * Every picture carries its number in a stamp at the top right: 20 cells of 12x12 pixels,
 * white for 1 and black for 0, the 16 bits of the number (lowest first) and then the sum
 * of its four nibbles modulo 16. A lossy recording of the pictures still reads back as the
 * picture numbers it shows.
 */
#ifndef TOVIK_BENCH_TEXT_SCENE_H
#define TOVIK_BENCH_TEXT_SCENE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum { TEXT_SCENE_DOCUMENT, TEXT_SCENE_TERMINAL, TEXT_SCENE_GRID } TextSceneKind;

enum {
    TEXT_SCENE_STAMP_CELLS = 20,
    TEXT_SCENE_STAMP_CELL = 12,
    TEXT_SCENE_STAMP_MARGIN = 6, /* from the top and from the right edge */
};

typedef struct TextScene TextScene;

/* Loads the fonts. Returns NULL with a message in error (of errorSize bytes) when a font
 * cannot be read or the size is too small. */
TextScene* textSceneOpen(TextSceneKind kind, int width, int height, int linesPerPicture,
                         char* error, int errorSize);

/* Draws picture number into bgrx: width x height pixels of B,G,R,X bytes, rows of
 * width * 4 bytes. */
void textSceneRender(TextScene* scene, unsigned number, uint8_t* bgrx);

void textSceneClose(TextScene* scene);

#ifdef __cplusplus
}
#endif

#endif
