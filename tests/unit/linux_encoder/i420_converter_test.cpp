#include "backends/linux/encoder/i420_converter.h"

#include <gtest/gtest.h>

#include "encoder_test_support.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace tovik::test {
namespace {

using encoder::I420Converter;

TEST(I420Converter, EvenI420PicturesAreReferencedAndOthersCopied) {
    struct Case {
        const char* name;
        std::int32_t width, height;
        PixelBuffer::Format format;
        bool referenced;
    };
    const Case cases[] = {
        {"even I420", 64, 48, PixelBuffer::Format::i420, true},
        {"odd I420", 63, 47, PixelBuffer::Format::i420, false},
        {"even BGRX", 64, 48, PixelBuffer::Format::bgrx, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        I420Converter converter;
        ASSERT_FALSE(converter.open(c.width, c.height));
        std::shared_ptr<const PixelBuffer> picture =
            solidPicture(c.width, c.height, {255, 0, 0}, c.format);
        ASSERT_FALSE(converter.convert(picture));
        const AVFrame* frame = converter.frame();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->width, I420Converter::evenSize(c.width));
        EXPECT_EQ(frame->height, I420Converter::evenSize(c.height));
        const std::uint8_t* planes = picture->bytes.data();
        if (c.referenced) {
            const std::size_t luma = static_cast<std::size_t>(c.width) * c.height;
            EXPECT_EQ(frame->data[0], planes);
            EXPECT_EQ(frame->data[1], planes + luma);
            EXPECT_EQ(frame->data[2], planes + luma + luma / 4);
            EXPECT_EQ(frame->linesize[0], c.width);
            EXPECT_EQ(frame->linesize[1], c.width / 2);
            EXPECT_EQ(picture.use_count(), 2) << "the frame holds the picture";
        } else {
            EXPECT_EQ(picture.use_count(), 1);
            EXPECT_NE(frame->data[0], planes);
            const auto red = solidPicture(2, 2, {255, 0, 0}, PixelBuffer::Format::i420);
            EXPECT_EQ(frame->data[0][0], red->bytes[0]) << "converted into the own frame";
        }
        converter.release();
        EXPECT_EQ(picture.use_count(), 1) << "released";
    }
}

TEST(I420Converter, RefusesPicturesThatDoNotFit) {
    I420Converter converter;
    ASSERT_FALSE(converter.open(64, 48));
    EXPECT_TRUE(converter.convert(nullptr));
    EXPECT_TRUE(converter.convert(solidPicture(66, 48, {}, PixelBuffer::Format::i420)));
    auto shortPicture = solidPicture(64, 48, {}, PixelBuffer::Format::i420);
    shortPicture->bytes.pop_back();
    EXPECT_TRUE(converter.convert(shortPicture));
    EXPECT_EQ(shortPicture.use_count(), 1);
    EXPECT_EQ(converter.frame(), nullptr);
}

}  // namespace
}  // namespace tovik::test
