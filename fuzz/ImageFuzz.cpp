// libFuzzer harness for one image loader (chosen by FUZZ_IMAGE_KIND), followed by every
// conversion of what it loaded.
#include "resources/Image.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    resources::MemeStream stream(static_cast<int32_t>(size));
    if (size > 0)
        std::memcpy(stream.Data(), data, size);
    resources::cImage image;
    if (!image.Load(&stream, FUZZ_IMAGE_KIND))
        return 0;
    for (int32_t kind : { 3, 2, 5 }) {
        resources::cImage copy;
        copy.Allocate(image.bitsPerPixel, image.width, image.height, image.sourceKind);
        copy.format = image.format;
        copy.pixels = image.pixels;
        copy.palette = image.palette;
        copy.Convert(kind);
    }
    image.Convert(4);
    return 0;
}
