#include "backends/linux/capture/letterbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace tovik {
namespace {

struct Rgb {
    int r = 0, g = 0, b = 0;
};
struct Yuv {
    int y = 0, u = 0, v = 0;
};

// BT.601 limited range (libyuv's chroma may be off by a level or two).
constexpr Rgb kRed{255, 0, 0};
constexpr Yuv kRedYuv{82, 90, 240};
constexpr Rgb kBlue{0, 0, 255};
constexpr Yuv kBlueYuv{41, 240, 110};
constexpr Yuv kBlack{16, 128, 128};

// A BGRX image of one colour with `padding` unused bytes at the end of every row.
struct Image {
    std::vector<std::uint8_t> bytes;
    int width = 0, height = 0, stride = 0;
};
Image solidImage(int width, int height, Rgb colour, int padding = 0) {
    Image image{{}, width, height, width * 4 + padding};
    image.bytes.assign(static_cast<std::size_t>(image.stride) * height, 0xEE);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            std::uint8_t* pixel = &image.bytes[static_cast<std::size_t>(row) * image.stride +
                                               static_cast<std::size_t>(column) * 4];
            pixel[0] = static_cast<std::uint8_t>(colour.b);
            pixel[1] = static_cast<std::uint8_t>(colour.g);
            pixel[2] = static_cast<std::uint8_t>(colour.r);
            pixel[3] = 0;
        }
    }
    return image;
}

bool near(int actual, int expected) { return std::abs(actual - expected) <= 2; }

bool inside(int x, int y, const Placement& p) {
    return x >= p.x && x < p.x + p.width && y >= p.y && y < p.y + p.height;
}

// Checks every sample of the canvas: the colour inside the placement, black outside.
// A chroma sample belongs to the placement when its 2x2 block's top-left pixel does.
void expectCanvas(const PixelBuffer& canvas, const Placement& placement, Yuv colour) {
    ASSERT_EQ(canvas.format, PixelBuffer::Format::i420);
    const I420Layout layout{canvas.width, canvas.height};
    ASSERT_EQ(canvas.bytes.size(), layout.size());
    int wrong = 0;
    for (int y = 0; y < canvas.height; ++y) {
        for (int x = 0; x < canvas.width; ++x) {
            const int expected = inside(x, y, placement) ? colour.y : kBlack.y;
            const int actual = canvas.bytes[static_cast<std::size_t>(y) * canvas.width + x];
            if (!near(actual, expected) && wrong++ < 5) {
                ADD_FAILURE() << "Y at " << x << "," << y << " is " << actual << ", not "
                              << expected;
            }
        }
    }
    const std::uint8_t* u = canvas.bytes.data() + layout.lumaSize();
    const std::uint8_t* v = u + layout.chromaSize();
    for (int y = 0; y < layout.chromaHeight(); ++y) {
        for (int x = 0; x < layout.chromaWidth(); ++x) {
            const bool in = inside(2 * x, 2 * y, placement);
            const std::size_t at = static_cast<std::size_t>(y) * layout.chromaWidth() + x;
            const int expectedU = in ? colour.u : kBlack.u;
            const int expectedV = in ? colour.v : kBlack.v;
            if ((!near(u[at], expectedU) || !near(v[at], expectedV)) && wrong++ < 5) {
                ADD_FAILURE() << "U,V at " << x << "," << y << " are " << int{u[at]} << ","
                              << int{v[at]} << ", not " << expectedU << "," << expectedV;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(FitInside, CentresOnEvenCoordinatesAndKeepsTheAspectRatio) {
    struct Case {
        const char* name;
        int sourceWidth, sourceHeight, canvasWidth, canvasHeight;
        Placement expected;
    };
    const Case cases[] = {
        {"same size", 1920, 1080, 1920, 1080, {0, 0, 1920, 1080}},
        {"full width, odd height, unscaled", 1920, 801, 1920, 1080, {0, 138, 1920, 801}},
        {"full height, odd width, unscaled", 999, 1080, 1920, 1080, {460, 0, 999, 1080}},
        {"4:3 pillarboxed", 640, 480, 1920, 1080, {240, 0, 1440, 1080}},
        {"scaled width rounded to even", 1000, 999, 1920, 1080, {418, 0, 1082, 1080}},
        {"tall and thin", 200, 600, 1920, 1080, {780, 0, 360, 1080}},
        {"wide and short, scaled down", 3840, 1000, 1920, 1080, {0, 290, 1920, 500}},
        {"a sliver keeps two pixels", 1, 10000, 1920, 1080, {958, 0, 2, 1080}},
        {"empty source", 0, 0, 1920, 1080, {420, 0, 1080, 1080}},
        {"odd canvas, same size", 1001, 601, 1001, 601, {0, 0, 1001, 601}},
        {"odd canvas, letterboxed", 30, 11, 15, 11, {0, 2, 15, 6}},
        {"one-pixel canvas", 5, 3, 1, 1, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Placement p = fitInside(c.sourceWidth, c.sourceHeight, c.canvasWidth, c.canvasHeight);
        EXPECT_EQ(p, c.expected) << p.x << "," << p.y << " " << p.width << "x" << p.height;
        EXPECT_EQ(p.x % 2, 0);
        EXPECT_EQ(p.y % 2, 0);
        EXPECT_LE(p.x + p.width, c.canvasWidth);
        EXPECT_LE(p.y + p.height, c.canvasHeight);
    }
}

TEST(Letterbox, ConvertsIntoThePlacementWithBlackAround) {
    // One slot reused for pictures of changing shape, as the capture thread does: every
    // result is checked sample by sample, so a border left over from an earlier
    // placement shows up.
    struct Step {
        const char* name;
        Image image;
        Placement placement;
        Yuv colour;
    };
    const Step steps[] = {
        {"unscaled, letterboxed, padded rows", solidImage(16, 6, kRed, 8), {0, 2, 16, 6}, kRedYuv},
        {"scaled up, pillarboxed", solidImage(4, 6, kBlue), {4, 0, 8, 12}, kBlueYuv},
        {"scaled down, letterboxed", solidImage(64, 16, kRed), {0, 4, 16, 4}, kRedYuv},
        {"whole canvas", solidImage(16, 12, kBlue), {0, 0, 16, 12}, kBlueYuv},
        {"unscaled again", solidImage(16, 6, kRed), {0, 2, 16, 6}, kRedYuv},
    };
    auto pool = CanvasPool::make(16, 12, 1);
    auto slot = pool->acquire();
    ASSERT_TRUE(slot);
    Letterbox letterbox;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        letterbox.place(step.image.bytes.data(), step.image.stride, step.image.width,
                        step.image.height, *slot);
        EXPECT_EQ(slot->placement, step.placement);
        expectCanvas(slot->pixels, step.placement, step.colour);
    }
}

TEST(Letterbox, OddCanvasKeepsTightlyPackedPlanes) {
    auto pool = CanvasPool::make(15, 11, 1);
    auto slot = pool->acquire();
    ASSERT_TRUE(slot);
    Letterbox letterbox;
    const Image whole = solidImage(15, 11, kRed);
    letterbox.place(whole.bytes.data(), whole.stride, whole.width, whole.height, *slot);
    expectCanvas(slot->pixels, {0, 0, 15, 11}, kRedYuv);
    const Image wide = solidImage(30, 11, kBlue);
    letterbox.place(wide.bytes.data(), wide.stride, wide.width, wide.height, *slot);
    expectCanvas(slot->pixels, {0, 2, 15, 6}, kBlueYuv);
}

TEST(CanvasPool, HandsOutBlackCanvasesUpToItsCountAndTakesThemBack) {
    auto pool = CanvasPool::make(15, 11, 2);
    auto first = pool->acquire();
    auto second = pool->acquire();
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_FALSE(pool->acquire()) << "both canvases are still out";
    for (const auto* slot : {first.get(), second.get()}) {
        EXPECT_EQ(slot->pixels.width, 15);
        EXPECT_EQ(slot->pixels.height, 11);
        expectCanvas(slot->pixels, {}, kBlack);
    }

    CanvasSlot* returned = first.get();
    first.reset();
    auto again = pool->acquire();
    EXPECT_EQ(again.get(), returned) << "the returned canvas is reused, not a new one";

    // A canvas out of the pool keeps the pool alive.
    std::weak_ptr<CanvasPool> weak = pool;
    pool.reset();
    EXPECT_FALSE(weak.expired());
    again.reset();
    second.reset();
    EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace tovik
