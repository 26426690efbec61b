// Screenshots compared with checked-in images, with a tolerance for small differences in text
// rendering. CLIENTUPDATE_UPDATE_GOLDEN=1 writes the images anew (from the headless screen).
#pragma once

#include "base/Environment.h"
#include "platform/PngFile.h"
#include "resources/Image.h"
#include "resources/MemeStream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace testing_support {

inline bool UpdatingGolden()
{
    return env::Flag(env::Setting::UpdateGolden);
}

// Pixels (0xAARRGGBB, rows top first) against the PNG file: pixels whose channels differ by
// more than 24 may make up at most 1% of the image.
inline ::testing::AssertionResult MatchesGolden(
    const std::vector<uint32_t>& pixels, int32_t width, int32_t height, const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    resources::MemeStream stream(static_cast<int32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), stream.Data());
    resources::cImage image;
    if (!image.Load(&stream, resources::kSourcePng))
        return ::testing::AssertionFailure() << "cannot read " << path;
    if (image.width != width || image.height != height)
        return ::testing::AssertionFailure()
            << path << " is " << image.width << " x " << image.height << ", the picture " << width
            << " x " << height;
    int different = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint8_t* expected = &image.pixels[i * image.bitsPerPixel / 8]; // blue, green, red
        for (int channel = 0; channel < 3; ++channel) {
            int actual = static_cast<int>((pixels[i] >> (8 * channel)) & 0xFF);
            if (std::abs(actual - expected[channel]) > 24) {
                ++different;
                break;
            }
        }
    }
    if (different > static_cast<int>(pixels.size() / 100))
        return ::testing::AssertionFailure() << different << " pixels differ from " << path;
    return ::testing::AssertionSuccess();
}

} // namespace testing_support
