#include "text_scene.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define FONT_DIR "/usr/share/fonts/truetype/dejavu/"

enum { FIRST_CHAR = 32, LAST_CHAR = 126, CHARS = LAST_CHAR - FIRST_CHAR + 1 };

typedef struct {
    int left, top, width, rows, advance;
    uint8_t* coverage; /* width * rows, 0..255 */
} Glyph;

typedef struct {
    Glyph glyphs[CHARS];
} Font;

typedef enum { FONT_REGULAR, FONT_BOLD, FONT_MONO, FONTS } FontIndex;

struct TextScene {
    TextSceneKind kind;
    int width, height, linesPerPicture;
    Font fonts[FONTS];
    int lineHeight, baseline, barHeight;
};

static int loadFont(Font* font, FT_Library library, const char* file, int pixels, char* error,
                    int errorSize) {
    char path[256];
    snprintf(path, sizeof path, "%s%s", FONT_DIR, file);
    FT_Face face;
    if (FT_New_Face(library, path, 0, &face) != 0) {
        snprintf(error, (size_t)errorSize, "cannot read the font %s", path);
        return 0;
    }
    FT_Set_Pixel_Sizes(face, 0, (FT_UInt)pixels);
    for (int c = FIRST_CHAR; c <= LAST_CHAR; ++c) {
        Glyph* glyph = &font->glyphs[c - FIRST_CHAR];
        if (FT_Load_Char(face, (FT_ULong)c, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) continue;
        FT_GlyphSlot slot = face->glyph;
        glyph->left = slot->bitmap_left;
        glyph->top = slot->bitmap_top;
        glyph->width = (int)slot->bitmap.width;
        glyph->rows = (int)slot->bitmap.rows;
        glyph->advance = (int)((slot->advance.x + 32) >> 6);
        glyph->coverage = malloc((size_t)(glyph->width * glyph->rows) + 1);
        for (int y = 0; y < glyph->rows; ++y)
            memcpy(glyph->coverage + y * glyph->width, slot->bitmap.buffer + y * slot->bitmap.pitch,
                   (size_t)glyph->width);
    }
    FT_Done_Face(face);
    return 1;
}

TextScene* textSceneOpen(TextSceneKind kind, int width, int height, int linesPerPicture,
                         char* error, int errorSize) {
    if (width < 640 || height < 200 || linesPerPicture < 0) {
        snprintf(error, (size_t)errorSize, "the scene needs at least 640x200 pixels");
        return NULL;
    }
    TextScene* scene = calloc(1, sizeof *scene);
    scene->kind = kind;
    scene->width = width;
    scene->height = height;
    scene->linesPerPicture = linesPerPicture;
    if (kind == TEXT_SCENE_DOCUMENT) {
        scene->lineHeight = 20;
        scene->baseline = 15;
        scene->barHeight = 48;
    } else {
        scene->lineHeight = 17;
        scene->baseline = 13;
        scene->barHeight = 24;
    }
    FT_Library library;
    if (FT_Init_FreeType(&library) != 0) {
        snprintf(error, (size_t)errorSize, "cannot start FreeType");
        free(scene);
        return NULL;
    }
    const int size = kind == TEXT_SCENE_DOCUMENT ? 15 : 14;
    int ok = loadFont(&scene->fonts[FONT_REGULAR], library, "DejaVuSans.ttf", size, error,
                      errorSize) &&
             loadFont(&scene->fonts[FONT_BOLD], library, "DejaVuSans-Bold.ttf", size, error,
                      errorSize) &&
             loadFont(&scene->fonts[FONT_MONO], library, "DejaVuSansMono.ttf", size - 1, error,
                      errorSize);
    FT_Done_FreeType(library);
    if (!ok) {
        textSceneClose(scene);
        return NULL;
    }
    return scene;
}

void textSceneClose(TextScene* scene) {
    if (!scene) return;
    for (int f = 0; f < FONTS; ++f)
        for (int c = 0; c < CHARS; ++c) free(scene->fonts[f].glyphs[c].coverage);
    free(scene);
}

/* splitmix64: the random numbers of one line, from the line's number alone. */
static uint64_t nextRandom(uint64_t* state) {
    uint64_t z = (*state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

static void fill(const TextScene* scene, uint8_t* bgrx, int x0, int y0, int x1, int y1,
                 uint32_t rgb) {
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > scene->width) x1 = scene->width;
    if (y1 > scene->height) y1 = scene->height;
    for (int y = y0; y < y1; ++y) {
        uint8_t* p = bgrx + ((size_t)y * scene->width + x0) * 4;
        for (int x = x0; x < x1; ++x, p += 4) {
            p[0] = (uint8_t)rgb;
            p[1] = (uint8_t)(rgb >> 8);
            p[2] = (uint8_t)(rgb >> 16);
            p[3] = 0;
        }
    }
}

/* Draws text from x on the line whose top is at top; only rows in [clipTop, height) are
 * touched. Returns the x after the last character. */
static int drawText(const TextScene* scene, uint8_t* bgrx, const Font* font, int x, int top,
                    int clipTop, const char* text, int length, uint32_t rgb) {
    const int colour[3] = {(int)(rgb & 0xff), (int)((rgb >> 8) & 0xff), (int)((rgb >> 16) & 0xff)};
    for (int i = 0; i < length; ++i) {
        int c = (unsigned char)text[i];
        if (c < FIRST_CHAR || c > LAST_CHAR) c = '?';
        const Glyph* glyph = &font->glyphs[c - FIRST_CHAR];
        for (int gy = 0; gy < glyph->rows; ++gy) {
            const int y = top + scene->baseline - glyph->top + gy;
            if (y < clipTop || y >= scene->height) continue;
            for (int gx = 0; gx < glyph->width; ++gx) {
                const int px = x + glyph->left + gx;
                const int a = glyph->coverage[gy * glyph->width + gx];
                if (a == 0 || px < 0 || px >= scene->width) continue;
                uint8_t* p = bgrx + ((size_t)y * scene->width + px) * 4;
                for (int k = 0; k < 3; ++k) p[k] = (uint8_t)(p[k] + (colour[k] - p[k]) * a / 255);
            }
        }
        x += glyph->advance;
    }
    return x;
}

/* A word of 1 to 10 letters, sometimes capitalised or followed by punctuation. */
static int makeWord(uint64_t* random, char* out) {
    static const char letters[] = "etaoinshrdlcumwfgypbvkjxqz";
    const int length = 1 + (int)(nextRandom(random) % 10);
    for (int i = 0; i < length; ++i) {
        /* Frequent letters more often: the square of a uniform number leans to the front. */
        const uint64_t r = nextRandom(random) % 26;
        out[i] = letters[(r * r) / 26];
    }
    const uint64_t style = nextRandom(random) % 16;
    if (style == 0) out[0] = (char)(out[0] - 'a' + 'A');
    int n = length;
    if (style == 1) out[n++] = ',';
    if (style == 2) out[n++] = '.';
    return n;
}

static void drawDocumentLine(const TextScene* scene, uint8_t* bgrx, unsigned long long line,
                             int top, int clipTop, int left, int right) {
    /* Sections of 40 lines: heading, blank, paragraph, blank, code block, blank, paragraph. */
    const int at = (int)(line % 40);
    uint64_t random = line * 0x2545f4914f6cdd1dULL + 17;
    char text[512];
    if (at == 0) {
        int n = snprintf(text, sizeof text, "%llu. ", line / 40 + 1);
        for (int w = 0; w < 4; ++w) {
            n += makeWord(&random, text + n);
            text[n++] = ' ';
        }
        drawText(scene, bgrx, &scene->fonts[FONT_BOLD], left, top, clipTop, text, n - 1,
                 0x1a1a1a);
        return;
    }
    if (at == 1 || at == 14 || at == 25 || at == 39) return;
    if (at >= 15 && at <= 24) {
        fill(scene, bgrx, left - 8, top < clipTop ? clipTop : top, right + 8,
             top + scene->lineHeight, 0xf3f4f6);
        static const uint32_t colours[] = {0x24292e, 0xd73a49, 0x6f42c1, 0x005cc5, 0x22863a};
        int x = left + 4 * 10 * (int)(nextRandom(&random) % 4);
        while (x < right - 200) {
            const int n = makeWord(&random, text);
            text[n] = nextRandom(&random) % 3 == 0 ? '(' : ' ';
            x = drawText(scene, bgrx, &scene->fonts[FONT_MONO], x, top, clipTop, text, n + 1,
                         colours[nextRandom(&random) % 5]);
            if (nextRandom(&random) % 5 == 0) break;
        }
        return;
    }
    /* Paragraph text; the last line of a paragraph stops early. */
    const int last = at == 13 || at == 38;
    const int end = last ? left + (right - left) * (int)(30 + nextRandom(&random) % 50) / 100 : right;
    int x = left;
    for (;;) {
        int n = makeWord(&random, text);
        text[n++] = ' ';
        int width = 0;
        for (int i = 0; i < n; ++i) width += scene->fonts[FONT_REGULAR].glyphs[text[i] - FIRST_CHAR].advance;
        if (x + width > end) break;
        x = drawText(scene, bgrx, &scene->fonts[FONT_REGULAR], x, top, clipTop, text, n, 0x262626);
    }
}

static void drawTerminalLine(const TextScene* scene, uint8_t* bgrx, unsigned long long line,
                             int top, int clipTop, int columns) {
    uint64_t random = line * 0x2545f4914f6cdd1dULL + 29;
    char text[1024];
    int length = columns;
    if (nextRandom(&random) % 4 == 0) length = 1 + (int)(nextRandom(&random) % (uint64_t)columns);
    if (length > (int)sizeof text) length = (int)sizeof text;
    for (int i = 0; i < length; ++i) {
        const uint64_t r = nextRandom(&random);
        text[i] = r % 8 == 0 ? ' ' : (char)(33 + (r >> 8) % 94);
    }
    drawText(scene, bgrx, &scene->fonts[FONT_MONO], 4, top, clipTop, text, length, 0xcccccc);
}

static void drawStamp(const TextScene* scene, uint8_t* bgrx, unsigned number) {
    const unsigned value = number & 0xffff;
    const unsigned check =
        ((value & 15) + ((value >> 4) & 15) + ((value >> 8) & 15) + (value >> 12)) & 15;
    const unsigned bits = value | (check << 16);
    const int right = scene->width - TEXT_SCENE_STAMP_MARGIN;
    const int left = right - TEXT_SCENE_STAMP_CELLS * TEXT_SCENE_STAMP_CELL;
    for (int i = 0; i < TEXT_SCENE_STAMP_CELLS; ++i) {
        const int x = left + i * TEXT_SCENE_STAMP_CELL;
        fill(scene, bgrx, x, TEXT_SCENE_STAMP_MARGIN, x + TEXT_SCENE_STAMP_CELL,
             TEXT_SCENE_STAMP_MARGIN + TEXT_SCENE_STAMP_CELL,
             ((bits >> i) & 1) ? 0xffffff : 0x000000);
    }
}

/* How far the document has scrolled at picture n, in pixels: scroll gestures of half a
 * second (15 pictures) that each start and end at rest, as a wheel or a touchpad scrolls,
 * averaging linesPerPicture lines per picture; the fastest pictures move about 1.6 times
 * as far. */
static unsigned long long documentScroll(const TextScene* scene, unsigned n) {
    const unsigned gesture = 15;
    const double distance = (double)scene->linesPerPicture * scene->lineHeight * gesture;
    const double t = (double)(n % gesture) / gesture;
    return (unsigned long long)((double)(n / gesture) * distance +
                                distance * (1 - cos(M_PI * t)) / 2 + 0.5);
}

static uint8_t clampByte(int value) {
    return (uint8_t)(value < 0 ? 0 : value > 255 ? 255 : value);
}

/* One camera picture of the grid in [x0, x1) x [y0, y1). */
static void drawCamera(const TextScene* scene, uint8_t* bgrx, int tile, unsigned n, int x0, int y0,
                       int x1, int y1) {
    static const int walls[4][3] = {{150, 140, 128}, {92, 110, 128}, {170, 160, 150}, {70, 80, 70}};
    static const int shirts[4][3] = {{40, 70, 140}, {150, 60, 50}, {60, 60, 60}, {200, 180, 90}};
    static const char* names[4] = {"Alex Moreau", "Priya Natarajan", "Jon Berg", "Mei Tanaka"};
    const int w = x1 - x0, h = y1 - y0;
    const double t = n / 30.0;
    /* The camera drifts a few pixels; the person sways and nods. */
    const int panX = (int)lround(6 * sin(0.7 * t + tile));
    const int panY = (int)lround(4 * sin(0.5 * t + 2 * tile));
    const double headX = w / 2.0 + w * 0.12 * sin(0.9 * t + 1.7 * tile) + panX;
    const double headY = h * 0.42 + h * 0.03 * sin(1.3 * t + tile) + panY;
    const double headA = w * 0.11, headB = h * 0.2;
    uint64_t noise = (uint64_t)n * 0x9e3779b97f4a7c15ULL + (uint64_t)tile * 0x632be59bd9b4e019ULL;
    double* columns = malloc(sizeof(double) * (size_t)w);
    for (int tx = 0; tx < w; ++tx) columns[tx] = 10 * sin((tx + panX) * 0.045);
    for (int y = y0; y < y1; ++y) {
        const int ty = y - y0;
        uint8_t* p = bgrx + ((size_t)y * scene->width + x0) * 4;
        /* The wall: lighter at the top, with a soft vertical pattern that moves with the
         * camera. */
        const double light = 1.15 - 0.35 * ty / h;
        const double dy = (ty - headY) / headB;
        const double shoulders = headY + headB * 1.15;
        const double row = sin((ty + panY) * 0.03);
        uint64_t random = nextRandom(&noise);
        for (int tx = 0; tx < w; ++tx, p += 4) {
            const double pattern = columns[tx] * row;
            int r = (int)(walls[tile][0] * light + pattern);
            int g = (int)(walls[tile][1] * light + pattern);
            int b = (int)(walls[tile][2] * light + pattern);
            const double dx = (tx - headX) / headA;
            const double inHead = dx * dx + dy * dy;
            if (inHead < 1) {
                const double shade = 1.05 - 0.3 * dx - 0.2 * dy;
                r = (int)(224 * shade);
                g = (int)(172 * shade);
                b = (int)(140 * shade);
            } else if (ty > shoulders) {
                const double sx = (tx - headX) / (headA * (2.2 + 2.0 * (ty - shoulders) / h));
                if (sx * sx < 1) {
                    const double shade = 1 - 0.25 * sx * sx;
                    r = (int)(shirts[tile][0] * shade);
                    g = (int)(shirts[tile][1] * shade);
                    b = (int)(shirts[tile][2] * shade);
                }
            }
            /* Sensor noise: a few levels on every pixel, new in every picture. */
            if ((tx & 7) == 0) random = nextRandom(&noise);
            const int grain = (int)((random >> ((tx & 7) * 8)) & 15) - 8;
            p[0] = clampByte(b + grain);
            p[1] = clampByte(g + grain);
            p[2] = clampByte(r + grain);
            p[3] = 0;
        }
    }
    free(columns);
    const char* name = names[tile];
    fill(scene, bgrx, x0 + 12, y1 - 40, x0 + 24 + 9 * (int)strlen(name), y1 - 12, 0x202020);
    drawText(scene, bgrx, &scene->fonts[FONT_REGULAR], x0 + 18, y1 - 38, y0, name,
             (int)strlen(name), 0xffffff);
}

void textSceneRender(TextScene* scene, unsigned number, uint8_t* bgrx) {
    const int bar = scene->barHeight;
    const int h = scene->lineHeight;
    if (scene->kind == TEXT_SCENE_GRID) {
        fill(scene, bgrx, 0, 0, scene->width, scene->height, 0x202124);
        const int gap = 8;
        const int tileW = (scene->width - 3 * gap) / 2, tileH = (scene->height - 3 * gap) / 2;
        for (int tile = 0; tile < 4; ++tile) {
            const int x = gap + (tile % 2) * (tileW + gap), y = gap + (tile / 2) * (tileH + gap);
            drawCamera(scene, bgrx, tile, number, x, y, x + tileW, y + tileH);
        }
    } else if (scene->kind == TEXT_SCENE_DOCUMENT) {
        fill(scene, bgrx, 0, 0, scene->width, bar, 0x2b2d31);
        static const char title[] = "Quarterly planning notes - Document viewer";
        drawText(scene, bgrx, &scene->fonts[FONT_BOLD], 24, (bar - h) / 2, 0, title,
                 (int)sizeof title - 1, 0xf0f0f0);
        const int column = scene->width * 52 / 100;
        const int left = (scene->width - column) / 2;
        fill(scene, bgrx, 0, bar, scene->width, scene->height, 0xe4e6e9);
        fill(scene, bgrx, left, bar, left + column, scene->height, 0xffffff);
        const unsigned long long scroll = documentScroll(scene, number);
        const int shift = (int)(scroll % (unsigned)h);
        for (int r = 0; bar - shift + r * h < scene->height; ++r)
            drawDocumentLine(scene, bgrx, scroll / (unsigned)h + (unsigned)r, bar - shift + r * h,
                             bar, left + 56, left + column - 56);
    } else {
        fill(scene, bgrx, 0, 0, scene->width, bar, 0x303030);
        static const char title[] = "build@host: ~/src - bash";
        drawText(scene, bgrx, &scene->fonts[FONT_REGULAR], 12, (bar - h) / 2, 0, title,
                 (int)sizeof title - 1, 0xdddddd);
        fill(scene, bgrx, 0, bar, scene->width, scene->height, 0x101010);
        const int columns = (scene->width - 8) / scene->fonts[FONT_MONO].glyphs[0].advance;
        const unsigned long long first = (unsigned long long)number * (unsigned)scene->linesPerPicture;
        for (int r = 0; bar + r * h < scene->height; ++r)
            drawTerminalLine(scene, bgrx, first + (unsigned)r, bar + r * h, bar, columns);
    }
    drawStamp(scene, bgrx, number);
}
