// JPEG files through libjpeg, pulled from the stream in 4096-byte blocks.
#include "Image.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
// jpeglib.h needs FILE declared first.
#include <jpeglib.h>

namespace resources {

namespace {

constexpr int32_t kBlockSize = 4096;

// libjpeg's source manager, reading the stream into a private buffer.
struct StreamSource {
    jpeg_source_mgr manager;
    MemeStream* stream;
    JOCTET buffer[kBlockSize];
};

// libjpeg's error manager; its error exit jumps back to the loader.
struct ErrorManager {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void InitSource(j_decompress_ptr)
{
}

boolean FillInputBuffer(j_decompress_ptr info)
{
    auto* source = reinterpret_cast<StreamSource*>(info->src);
    int32_t read = source->stream->Read(source->buffer, kBlockSize);
    if (read <= 0) {
        // At the end of the data: an end-of-image marker, libjpeg's own remedy, so that a
        // truncated file decodes what it has (the rest grey) instead of suspending a decoder
        // that cannot be resumed.
        static const JOCTET kEndOfImage[] = { 0xFF, JPEG_EOI };
        source->manager.next_input_byte = kEndOfImage;
        source->manager.bytes_in_buffer = sizeof kEndOfImage;
        return TRUE;
    }
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = static_cast<size_t>(read);
    return TRUE;
}

void SkipInputData(j_decompress_ptr info, long count)
{
    auto* source = reinterpret_cast<StreamSource*>(info->src);
    while (count > 0) {
        if (source->manager.bytes_in_buffer == 0) {
            int32_t read = source->stream->Read(source->buffer, kBlockSize);
            if (read <= 0)
                return;
            source->manager.next_input_byte = source->buffer;
            source->manager.bytes_in_buffer = static_cast<size_t>(read);
        }
        size_t step = static_cast<size_t>(count) < source->manager.bytes_in_buffer
            ? static_cast<size_t>(count)
            : source->manager.bytes_in_buffer;
        source->manager.next_input_byte += step;
        source->manager.bytes_in_buffer -= step;
        count -= static_cast<long>(step);
    }
}

void TermSource(j_decompress_ptr)
{
}

[[noreturn]] void ErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void OutputMessage(j_common_ptr)
{
}

} // namespace

// No object with a destructor may live in this function's frame across setjmp: the error exit
// jumps over them. Everything it owns is either plain data or belongs to the picture.
bool cImageJPG::Decode(MemeStream& stream)
{
    if (stream.Seek(0, MemeStream::kBegin) != 0)
        return false;
    jpeg_decompress_struct info;
    ErrorManager error;
    StreamSource source;
    source.stream = &stream;
    source.manager.init_source = InitSource;
    source.manager.fill_input_buffer = FillInputBuffer;
    source.manager.skip_input_data = SkipInputData;
    source.manager.resync_to_restart = jpeg_resync_to_restart;
    source.manager.term_source = TermSource;
    source.manager.bytes_in_buffer = 0;
    source.manager.next_input_byte = nullptr;

    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = ErrorExit;
    error.manager.output_message = OutputMessage;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        Clear();
        return false;
    }
    jpeg_create_decompress(&info);
    info.src = &source.manager;
    jpeg_read_header(&info, TRUE);
    // Refuse oversized pictures before libjpeg allocates for them.
    if (info.image_width > static_cast<JDIMENSION>(kMaxSide)
        || info.image_height > static_cast<JDIMENSION>(kMaxSide)
        || int64_t { info.image_width } * info.image_height > kMaxPixels) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Greyscale and colour pictures are delivered by libjpeg straight in the picture's blue,
    // green, red order (grey samples repeated); other colour spaces (CMYK) are refused.
    J_COLOR_SPACE space = info.jpeg_color_space;
    if (space != JCS_GRAYSCALE && space != JCS_YCbCr && space != JCS_RGB) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    if (info.output_components != 3
        || !Allocate(24, static_cast<int32_t>(info.output_width),
            static_cast<int32_t>(info.output_height), kSourceJpeg)) {
        jpeg_destroy_decompress(&info);
        Clear();
        return false;
    }
    size_t rowBytes = RowBytes();
    while (info.output_scanline < info.output_height) {
        size_t y = info.output_scanline;
        JSAMPROW row = &pixels[y * rowBytes];
        if (jpeg_read_scanlines(&info, &row, 1) != 1) {
            // Cannot happen with this source manager; keep the picture defined if it does.
            std::memset(&pixels[y * rowBytes], 0, pixels.size() - y * rowBytes);
            break;
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace resources
