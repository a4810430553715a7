#include "backends/linux/x11/desktop_scale.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tovik {
namespace {

TEST(DesktopScaleTest, ReadsXftDpiFromTheResourceManagerText) {
    struct Case {
        const char* name;
        std::string resources;
        std::optional<double> dpi;
    };
    const Case cases[] = {
        {"as xrdb stores it", "Xcursor.size:\t24\nXft.dpi:\t192\n", 192},
        {"fractional, no newline at the end", "Xft.dpi:\t134.4", 134.4},
        {"spaces around the colon and value", "  Xft.dpi :  144  \n", 144},
        {"carriage return", "Xft.dpi:\t120\r\n", 120},
        {"the last definition counts", "Xft.dpi:\t96\nXft.dpi:\t192\n", 192},
        {"an unusable last definition hides an earlier one", "Xft.dpi:\t192\nXft.dpi:\tlarge\n",
         std::nullopt},
        {"absent", "Xft.antialias:\t1\nXft.hinting:\t1\n", std::nullopt},
        {"empty property", "", std::nullopt},
        {"other resources named like it", "Xft.dpiX:\t192\nMyXft.dpi:\t192\n*dpi:\t192\n",
         std::nullopt},
        {"empty value", "Xft.dpi:\n", std::nullopt},
        {"trailing text", "Xft.dpi:\t192dpi\n", std::nullopt},
        {"zero", "Xft.dpi:\t0\n", std::nullopt},
        {"negative", "Xft.dpi:\t-96\n", std::nullopt},
        {"not finite", "Xft.dpi:\tinf\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(xftDpiOf(c.resources), c.dpi);
    }
}

TEST(DesktopScaleTest, DisplaySizeInLogicalPixelsRoundedToEven) {
    struct Case {
        std::optional<double> dpi;
        int width, height;
        int logicalWidth, logicalHeight;
    };
    const Case cases[] = {
        {192, 3840, 2160, 1920, 1080},  // 200 %
        {144, 2880, 1620, 1920, 1080},  // 150 %
        {std::nullopt, 3840, 2160, 3840, 2160},
        {96, 1920, 1080, 1920, 1080},
        {120, 1366, 768, 1092, 614},    // 125 %: 1092.8 x 614.4
        {120, 2560, 1440, 2048, 1152},  // exact
        {168, 2560, 1600, 1462, 914},   // 175 %: 1462.86 x 914.29
        {192, 1366, 768, 684, 384},     // 683 is odd: 683.0 rounds to 684
        {72, 1920, 1080, 1920, 1080},   // below 96: no more points than pixels
        {96000, 100, 100, 2, 2},        // never below 2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.dpi ? *c.dpi : 0.0) << " dpi, " << c.width << "x" << c.height);
        const double scale = scaleFactorFor(c.dpi);
        EXPECT_EQ(logicalEvenLength(c.width, scale), c.logicalWidth);
        EXPECT_EQ(logicalEvenLength(c.height, scale), c.logicalHeight);
    }
}

}  // namespace
}  // namespace tovik
