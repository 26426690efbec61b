// Decoding a 1000 x 700 skin image through LoadSkinBitmap (resource lookup, decode, conversion
// to the desktop layout, bitmap) against a bare libpng / libjpeg decode of the same bytes.
#include "RatioReporter.h"
#include "platform/Backend.h"
#include "platform/PngFile.h"
#include "resources/SkinBitmap.h"

#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
// jpeglib.h needs FILE declared first.
#include <jpeglib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

namespace {

// Races the skin loader against plain library decoders on one generated picture, stored as PNG and
// as JPEG. The first benchmark that calls Files() creates a temporary folder with both images,
// moves the process into it and opens the skin resources; later ones share that fixture, which is
// deleted at program exit. All four benchmarks fetch it before their timed loop, so the setup is
// not measured. main then compares the results by benchmark name.
constexpr int kWidth = 1000;
constexpr int kHeight = 700;

// A picture with smooth areas, edges and some noise, like a skin background.
std::vector<uint8_t> SamplePicture()
{
    std::vector<uint8_t> rgba(kWidth * kHeight * 4);
    uint32_t noise = 12345;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            noise = noise * 1103515245 + 12345;
            uint8_t* p = &rgba[(y * kWidth + x) * 4];
            // Takes bits 16 to 19, a value from 0 to 15, because the lowest bits of such a
            // generator repeat after a few steps. The fixed seed gives the same picture in each
            // run.
            int n = static_cast<int>((noise >> 16) & 15);
            // The ramp reaches 999 * 255 / 1000 = 254, so noise of 15 gives 269, which the mask
            // wraps to 13.
            p[0] = static_cast<uint8_t>((x * 255 / kWidth + n) & 0xFF);
            p[1] = static_cast<uint8_t>(static_cast<int>(128 + 100 * std::sin(y / 40.0)) + n);
            // Squares of 50 pixels alternate: x = 60, y = 10 gives 1 + 0, odd, so 200; x = 60, y =
            // 60 gives 2, so 40.
            p[2] = static_cast<uint8_t>(((x / 50 + y / 50) % 2) ? 200 : 40);
            p[3] = 255;
        }
    }
    return rgba;
}

void WriteJpeg(const std::string& path, const std::vector<uint8_t>& rgba)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    jpeg_stdio_dest(&info, file);
    info.image_width = kWidth;
    info.image_height = kHeight;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Needs in_color_space set already and resets the quality, so jpeg_set_quality has to follow
    // it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(kWidth * 3);
    // jpeg_write_scanlines advances next_scanline, which ends the loop after 700 rows. Row 2
    // starts at byte 2 * 1000 * 4 = 8000 of the source, and each pixel's alpha byte is left out.
    while (info.next_scanline < info.image_height) {
        const uint8_t* source = &rgba[info.next_scanline * kWidth * 4];
        for (int x = 0; x < kWidth; ++x)
            std::copy(source + x * 4, source + x * 4 + 3, &row[x * 3]);
        JSAMPROW rows[] = { row.data() };
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The skin folder with bench.png (RGB with alpha, as skin buttons are) and bench.jpg.
class Fixture {
public:
    Fixture()
    {
        // mkdtemp writes the final name into this array, so it has to be writable.
        char pattern[] = "/tmp/cu-image-bench-XXXXXX";
        m_folder = mkdtemp(pattern);
        std::filesystem::create_directories(m_folder / "skin");
        std::vector<uint8_t> picture = SamplePicture();
        platform::WritePng(
            (m_folder / "skin/bench.png").string(), kWidth, kHeight, picture.data(), kWidth * 4);
        WriteJpeg((m_folder / "skin/bench.jpg").string(), picture);
        // The working directory changes for the whole process and is not put back;
        // OpenSkinResources, which is given no path, is called from there.
        std::filesystem::current_path(m_folder);
        resources::OpenSkinResources();
        platform::DesktopBitsPerPixel = 32;
    }
    ~Fixture()
    {
        resources::CloseSkinResources();
        std::filesystem::remove_all(m_folder);
    }

    std::filesystem::path m_folder;
};

Fixture& Files()
{
    static Fixture fixture;
    return fixture;
}

void LoadSkinBitmapPng(benchmark::State& state)
{
    Files();
    for (auto _ : state)
        benchmark::DoNotOptimize(resources::LoadSkinBitmap(InternedString(u"bench.png")));
}
BENCHMARK(LoadSkinBitmapPng)->Unit(benchmark::kMillisecond);

void LoadSkinBitmapJpeg(benchmark::State& state)
{
    Files();
    for (auto _ : state)
        benchmark::DoNotOptimize(resources::LoadSkinBitmap(InternedString(u"bench.jpg")));
}
BENCHMARK(LoadSkinBitmapJpeg)->Unit(benchmark::kMillisecond);

// libpng alone: the file read into memory, then decoded row by row to BGRA.
void BarePng(benchmark::State& state)
{
    std::string path = (Files().m_folder / "skin/bench.png").string();
    for (auto _ : state) {
        std::vector<uint8_t> bytes = FileBytes(path);
        // Stands in for a file: the callback below copies the next bytes and moves the offset on,
        // so after the 8-byte PNG signature it is 8. It points into bytes, which must outlive the
        // decode.
        struct Reader {
            const uint8_t* data;
            size_t offset;
        } reader { bytes.data(), 0 };
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_read_fn(png, &reader, [](png_structp p, png_bytep out, png_size_t size) {
            auto* r = static_cast<Reader*>(png_get_io_ptr(p));
            std::memcpy(out, r->data + r->offset, size);
            r->offset += size;
        });
        png_read_info(png, info);
        png_set_bgr(png);
        // Applies the BGR order to info, so it comes after png_set_bgr and before the row size is
        // read. With 8-bit RGBA a row is 1000 * 4 = 4000 bytes.
        png_read_update_info(png, info);
        size_t rowBytes = png_get_rowbytes(png, info);
        std::vector<uint8_t> pixels(rowBytes * png_get_image_height(png, info));
        std::vector<png_bytep> rows(png_get_image_height(png, info));
        for (size_t y = 0; y < rows.size(); ++y)
            rows[y] = &pixels[y * rowBytes];
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BarePng)->Unit(benchmark::kMillisecond);

// libjpeg alone: the file read into memory, then decoded to RGB rows.
void BareJpeg(benchmark::State& state)
{
    std::string path = (Files().m_folder / "skin/bench.jpg").string();
    for (auto _ : state) {
        std::vector<uint8_t> bytes = FileBytes(path);
        jpeg_decompress_struct info;
        jpeg_error_mgr error;
        info.err = jpeg_std_error(&error);
        jpeg_create_decompress(&info);
        // Keeps a pointer to the bytes rather than a copy, so the vector has to live until
        // decoding ends.
        jpeg_mem_src(&info, bytes.data(), bytes.size());
        jpeg_read_header(&info, TRUE);
        // Fills in the output size, so the buffer is allocated after it: 1000 * 700 * 3 =
        // 2,100,000 bytes for RGB.
        jpeg_start_decompress(&info);
        std::vector<uint8_t> pixels(info.output_width * info.output_height * 3);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = &pixels[info.output_scanline * info.output_width * 3];
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BareJpeg)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The names have to match the functions given to BENCHMARK; renaming one means changing its
    // string here.
    return RunWithRatios(argc, argv, [](RatioReporter& reporter) {
        reporter.PrintRatio(
            "PNG 1000x700: LoadSkinBitmap / bare decode", "LoadSkinBitmapPng", "BarePng", 1.2);
        reporter.PrintRatio(
            "JPEG 1000x700: LoadSkinBitmap / bare decode", "LoadSkinBitmapJpeg", "BareJpeg", 1.2);
    });
}
