// PNG files through libpng, decoded straight into the picture's rows.
#include "Image.h"

#include <png.h>

#include <csetjmp>

namespace resources {

namespace {

// Everything the guarded part creates, kept outside its frame so that an error (a jump back
// to the guard) loses nothing.
struct PngRead {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_bytep* rows = nullptr;
};

void ReadFromStream(png_structp png, png_bytep data, png_size_t size)
{
    auto* stream = static_cast<MemeStream*>(png_get_io_ptr(png));
    if (size > static_cast<png_size_t>(INT32_MAX)
        || stream->Read(data, static_cast<int32_t>(size)) != static_cast<int32_t>(size))
        png_error(png, "read past the end of the data");
}

void IgnoreWarning(png_structp, png_const_charp)
{
}

[[noreturn]] void ErrorExit(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// Asks libpng to deliver 8-bit samples in the picture's channel order.
void RequestTransformations(png_structp png, png_infop info)
{
    int colourType = png_get_color_type(png, info);
    int depth = png_get_bit_depth(png, info);
    if (depth == 16)
        png_set_strip_16(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (colourType == PNG_COLOR_TYPE_PALETTE && depth < 8)
        png_set_packing(png);
    if (colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_RGB || colourType == PNG_COLOR_TYPE_RGB_ALPHA
        || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_bgr(png);
}

} // namespace

// The guarded part: libpng's errors jump back to the setjmp here. No object with a destructor
// lives in this frame; what must be released is in `read`.
static bool DecodePng(cImage& image, MemeStream& stream, PngRead& read)
{
    read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorExit, IgnoreWarning);
    if (!read.png)
        return false;
    read.info = png_create_info_struct(read.png);
    if (!read.info)
        return false;
    if (setjmp(png_jmpbuf(read.png)))
        return false;
    png_set_read_fn(read.png, &stream, ReadFromStream);
    png_set_sig_bytes(read.png, 8);
    png_set_user_limits(read.png, cImage::kMaxSide, cImage::kMaxSide);
    // libpng allocates an ancillary chunk's stated length before reading it (its own bound on
    // that is only a warning when reading), so four damaged bytes asked for up to 2 GiB. We use
    // none of them but tRNS (at most 256 bytes): the others are skipped, piece by piece.
    static const png_byte kSkipped[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0"
                                       "pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
    png_set_keep_unknown_chunks(read.png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(read.png, PNG_HANDLE_CHUNK_NEVER, kSkipped, sizeof kSkipped / 5);
    png_read_info(read.png, read.info);
    png_uint_32 width = png_get_image_width(read.png, read.info);
    png_uint_32 height = png_get_image_height(read.png, read.info);
    if (int64_t { width } * height > cImage::kMaxPixels)
        return false;
    RequestTransformations(read.png, read.info);
    png_read_update_info(read.png, read.info);

    int colourType = png_get_color_type(read.png, read.info);
    int pixelDepth = png_get_bit_depth(read.png, read.info) * png_get_channels(read.png, read.info);
    int32_t w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
        if (pixelDepth != 8 || !image.Allocate(8, w, h, kSourcePng))
            return false;
        for (int32_t i = 0; i < image.paletteSize; ++i) {
            uint32_t level = static_cast<uint32_t>(i * 255 / (image.paletteSize - 1));
            image.palette[static_cast<size_t>(i)] = 0xFF000000u | level << 16 | level << 8 | level;
        }
        break;
    case PNG_COLOR_TYPE_RGB:
        if (pixelDepth != 24 || !image.Allocate(24, w, h, kSourcePng))
            return false;
        break;
    case PNG_COLOR_TYPE_PALETTE: {
        if (pixelDepth != 8 || !image.Allocate(8, w, h, kSourcePng))
            return false;
        png_colorp entries = nullptr;
        int count = 0;
        if (png_get_PLTE(read.png, read.info, &entries, &count) == PNG_INFO_PLTE)
            for (int i = 0; i < count && i < image.paletteSize; ++i)
                image.palette[static_cast<size_t>(i)] = 0xFF000000u
                    | uint32_t { entries[i].red } << 16 | uint32_t { entries[i].green } << 8
                    | entries[i].blue;
        png_bytep alphas = nullptr;
        int alphaCount = 0;
        if (png_get_tRNS(read.png, read.info, &alphas, &alphaCount, nullptr) == PNG_INFO_tRNS
            && alphas)
            for (int i = 0; i < alphaCount && i < image.paletteSize; ++i)
                image.palette[static_cast<size_t>(i)]
                    = (image.palette[static_cast<size_t>(i)] & 0x00FFFFFFu)
                    | uint32_t { alphas[i] } << 24;
        break;
    }
    case PNG_COLOR_TYPE_RGB_ALPHA:
        if (pixelDepth != 32 || !image.Allocate(32, w, h, kSourcePng))
            return false;
        break;
    default:
        return false;
    }
    if (png_get_rowbytes(read.png, read.info) != image.RowBytes())
        return false;

    read.rows = static_cast<png_bytep*>(png_malloc(read.png, sizeof(png_bytep) * height));
    for (png_uint_32 y = 0; y < height; ++y)
        read.rows[y] = &image.pixels[image.RowBytes() * y];
    png_read_image(read.png, read.rows);
    if (colourType == PNG_COLOR_TYPE_RGB_ALPHA) {
        uint8_t* p = image.pixels.data();
        for (size_t i = 0, n = static_cast<size_t>(w) * height; i < n; ++i, p += 4)
            if (p[3] == 0)
                p[0] = p[1] = p[2] = 0;
    }
    png_read_end(read.png, nullptr);
    return true;
}

bool cImagePNG::Decode(MemeStream& stream)
{
    uint8_t signature[8];
    if (stream.Seek(0, MemeStream::kBegin) != 0 || stream.Read(signature, 8) != 8
        || png_sig_cmp(signature, 0, 8) != 0)
        return false;
    PngRead read;
    bool ok = DecodePng(*this, stream, read);
    if (read.rows)
        png_free(read.png, read.rows);
    if (read.png)
        png_destroy_read_struct(&read.png, read.info ? &read.info : nullptr, nullptr);
    if (!ok)
        Clear();
    return ok;
}

} // namespace resources
