// The theme tables and their caches.
#include "ThemeTables.h"

#include "PaintManager.h"
#include "resources/Image.h"
#include "resources/MemeStream.h"

#include <array>
#include <optional>
#include <vector>

namespace ui {

// The PNG files of src/ui/icons, embedded by the build (EmbeddedBitmaps.cpp).
struct EmbeddedBitmap {
    // LoadProgramBitmap matches this number against the resource it is asked for; the first entry
    // that matches is used.
    int32_t resource;
    const unsigned char* bytes;
    size_t size;
};
extern const EmbeddedBitmap kEmbeddedBitmaps[];
extern const size_t kEmbeddedBitmapCount;

namespace {

using platform::COLORREF;

// The primary colour feeds the pens, brushes and plain lookups. The secondary one is the gradient
// partner and stays 0 for entries set without one.
struct ColorPair {
    COLORREF primary;
    COLORREF secondary;
};

// Index 0 is unused; entries not named are black.
constexpr std::array<ColorPair, kThemeColorCount + 1> MakeColors()
{
    // The braces zero the whole array, which is what makes unnamed entries black. The extra slot
    // lets a theme index be used directly as the array index.
    std::array<ColorPair, kThemeColorCount + 1> colors {};
    auto set = [&](std::initializer_list<int> indexes, COLORREF primary, COLORREF secondary = 0) {
        for (int index : indexes)
            colors[static_cast<size_t>(index)] = { primary, secondary };
    };
    set({ 1 }, 0xEBEFEF);
    set({ 3, 23 }, 0xEEEEEE);
    set({ 5 }, 0x506060);
    set({ 12, 15, 62, 63, 64 }, 0xFFFBFF);
    set({ 14 }, 0xFFFBFF, 0xD7E7E9);
    set({ 16 }, 0xB5A694);
    set({ 20 }, 0xD5D9E5, 0xBBC7C9);
    set({ 21 }, 0xC8C8C8);
    set({ 22 }, 0xB7B8B8);
    set({ 24 }, 0x748583);
    set({ 25 }, 0x90A09F);
    set({ 26 }, 0x666666);
    set({ 29 }, 0xFCFAFA, 0xE3D7D7);
    set({ 30 }, 0xF8F8F8, 0xD6D6D6);
    set({ 31 }, 0xE3D7D7, 0xFCFAFA);
    set({ 33 }, 0x140000);
    set({ 34, 37, 48, 51 }, 0xCCCCCC);
    set({ 35, 36, 46, 47 }, 0xBD9E7B);
    set({ 38 }, 0x8C8C8C);
    set({ 39, 41, 42, 61, 69, 87 }, 0xFFFFFF);
    set({ 40 }, 0xE7C3AD);
    set({ 43 }, 0xFFF5E9);
    set({ 44 }, 0xF6F2F2);
    set({ 45 }, 0xFFFFFF, 0xFFF2EC);
    set({ 53, 68 }, 0xAC8872);
    set({ 54, 55 }, 0x9C7964);
    set({ 56 }, 0x886550);
    set({ 57, 58, 59, 60, 71 }, 0x7A3700);
    set({ 66, 67 }, 0xAAA6A7);
    set({ 70 }, 0xE7C0AB);
    set({ 72 }, 0xD7E7E9, 0x939696);
    set({ 73 }, 0xC9DBDA);
    set({ 74 }, 0xB1C1C5);
    set({ 76 }, 0xFFF3E6, 0xFFFFFF);
    set({ 77, 78 }, 0xC69E8C);
    set({ 79 }, 0x6E4141);
    set({ 80 }, 0x640000);
    set({ 81 }, 0xFF0000);
    set({ 83 }, 0xCCFFFF);
    set({ 84 }, 0xCCCCFF);
    set({ 85 }, 0x779291);
    set({ 86 }, 0xB3C4C3);
    return colors;
}

// Computed at compile time, so an index beyond the array in MakeColors stops the build instead of
// writing out of bounds.
constexpr std::array<ColorPair, kThemeColorCount + 1> kColors = MakeColors();

// Tested on the signed number before the cast to size_t, where a negative index would turn into a
// huge one. It also turns away 89, the "no colour" value.
bool ColorIndex(int32_t index)
{
    return index >= 1 && index <= kThemeColorCount;
}

bool FontIndex(int32_t index)
{
    return index >= 1 && index <= kThemeFontCount;
}

// Slots start empty and are filled by the getter that first needs them; slot 0 stays unused, as in
// the colour table.
struct Caches {
    std::array<platform::HPEN, kThemeColorCount + 1> pens;
    std::array<platform::HBRUSH, kThemeColorCount + 1> brushes;
    std::array<platform::HFONT, kThemeFontCount + 1> fonts;
    std::array<std::optional<platform::TEXTMETRIC>, kThemeFontCount + 1> metrics;
    bool iconsLoaded = false;
    platform::HIMAGELIST lists[5]; // 16, 24, 32, 50, the check boxes
    platform::HICON programIcon;
    platform::HICON smallProgramIcon;
};

// A function-local static is built on the first call, so no getter can reach the caches before
// they exist.
Caches& Theme()
{
    static Caches caches;
    return caches;
}

} // namespace

COLORREF GetThemeColor(ThemeColor color)
{
    int32_t index = static_cast<int32_t>(color);
    return ColorIndex(index) ? kColors[static_cast<size_t>(index)].primary : 0;
}

COLORREF GetThemeSecondColor(ThemeColor color)
{
    int32_t index = static_cast<int32_t>(color);
    return ColorIndex(index) ? kColors[static_cast<size_t>(index)].secondary : 0;
}

platform::HPEN GetThemePen(ThemeColor color)
{
    int32_t index = static_cast<int32_t>(color);
    if (!ColorIndex(index))
        return platform::HPEN();
    // Held by reference, so that the assignment below fills the cache slot and later calls find
    // the pen there.
    platform::HPEN& pen = Theme().pens[static_cast<size_t>(index)];
    if (!pen)
        pen = platform::CreatePen(platform::PS_SOLID, 1, GetThemeColor(color));
    return pen;
}

platform::HBRUSH GetThemeBrush(ThemeColor color)
{
    int32_t index = static_cast<int32_t>(color);
    if (!ColorIndex(index))
        return platform::HBRUSH();
    platform::HBRUSH& brush = Theme().brushes[static_cast<size_t>(index)];
    if (!brush)
        brush = platform::CreateSolidBrush(GetThemeColor(color));
    return brush;
}

// Starts from the system's GUI font, puts Tahoma at height -12 over it, then applies the
// differences of the single entry. Entries 1 and 3 have no case and keep that common form.
platform::LOGFONT GetThemeFontDescription(int32_t index)
{
    platform::LOGFONT font;
    if (!FontIndex(index) || index == 4) {
        font.lfWeight = 0; // entry 4 is never set: an all-zero description
        return font;
    }
    platform::HFONT gui = platform::DefaultGuiFont();
    if (gui)
        font = gui->Description();
    font.lfFaceName = u"Tahoma";
    // A negative height asks for the character height itself, without the internal leading a
    // positive one would include.
    font.lfHeight = -12;
    // Read before the switch: the bold entries 2, 6, 7 and 9 add 700 to this weight, while the
    // others keep it as it is.
    int32_t baseWeight = font.lfWeight;
    switch (index) {
    case 2:
        font.lfWeight = baseWeight + 700;
        break;
    case 5:
        font.lfUnderline = true;
        break;
    case 6:
    case 7:
        font.lfWeight = baseWeight + 700;
        font.lfHeight = index == 6 ? -14 : -18;
        break;
    case 8:
        font.lfHeight = -16;
        break;
    case 9:
        font.lfFaceName = u"Verdana";
        font.lfWeight = baseWeight + 700;
        break;
    case 10:
        font.lfFaceName = u"Verdana";
        font.lfHeight = -11;
        break;
    default:
        break;
    }
    return font;
}

platform::HFONT GetThemeFont(int32_t index)
{
    if (!FontIndex(index))
        return platform::HFONT();
    platform::HFONT& font = Theme().fonts[static_cast<size_t>(index)];
    if (!font)
        font = platform::CreateFontIndirect(GetThemeFontDescription(index));
    return font;
}

// The cache is keyed by font only, so the first device context used decides the metrics for later
// calls. A call without one before that returns zeros and stores nothing, leaving a later call
// free to measure.
platform::TEXTMETRIC GetThemeFontInfo(int32_t index, platform::HDC dc)
{
    if (!FontIndex(index))
        return platform::TEXTMETRIC();
    std::optional<platform::TEXTMETRIC>& metrics = Theme().metrics[static_cast<size_t>(index)];
    if (!metrics && dc) {
        platform::HFONT previous = platform::SelectObject(dc, GetThemeFont(index));
        platform::TEXTMETRIC measured;
        platform::GetTextMetrics(dc, &measured);
        // Puts the caller's font back, so measuring leaves the device context as it was.
        platform::SelectObject(dc, previous);
        metrics = measured;
    }
    return metrics.value_or(platform::TEXTMETRIC());
}

// Copies the embedded PNG into a memory stream, decodes it and converts it to 32-bit pixels.
// Nothing is cached here: each call decodes again, so callers keep what they build from the
// result. An unknown number or a failed decode gives an empty handle.
platform::HBITMAP LoadProgramBitmap(int32_t resource)
{
    for (size_t i = 0; i < kEmbeddedBitmapCount; ++i) {
        const EmbeddedBitmap& bitmap = kEmbeddedBitmaps[i];
        if (bitmap.resource != resource)
            continue;
        resources::MemeStream stream(0);
        stream.Write(bitmap.bytes, static_cast<int32_t>(bitmap.size));
        // Writing leaves the position at the end of the data; the decoder has to start at the
        // beginning.
        stream.Seek(0, resources::MemeStream::kBegin);
        resources::cImage image;
        if (!image.Load(&stream, resources::kSourcePng))
            return platform::HBITMAP();
        // Four bytes per pixel with no row padding, matching the stride passed below: a width of
        // 16 gives rows of 64 bytes.
        std::vector<uint8_t> pixels(static_cast<size_t>(image.width) * image.height * 4);
        if (!image.ConvertInto(
                resources::kFormatBgra32, pixels.data(), static_cast<size_t>(image.width) * 4))
            return platform::HBITMAP();
        return platform::CreateBitmap(image.width, image.height, 1, 32, pixels.data());
    }
    return platform::HBITMAP();
}

platform::HICON GetThemeIcon(int32_t size, int32_t index)
{
    Caches& theme = Theme();
    if (!theme.iconsLoaded) {
        // Set before loading, so the lists are tried once only; a bitmap that fails to load is not
        // decoded again on every request.
        theme.iconsLoaded = true;
        const platform::COLORREF magenta = platform::RGB(255, 0, 255);
        platform::HBITMAP strip = LoadProgramBitmap(200);
        // The same strip, cut into cells 16 pixels wide, fills the lists for 16, 24 and 32, so
        // these sizes differ in list but not in cell width.
        for (int i = 0; i < 3; ++i)
            theme.lists[i] = platform::ImageList_LoadImage(strip, 16, magenta);
        theme.lists[3] = platform::ImageList_LoadImage(LoadProgramBitmap(203), 50, magenta);
        theme.lists[4] = platform::ImageList_LoadImage(LoadProgramBitmap(300), 16, magenta);
    }
    int list = size == 16 ? 0 : size == 24 ? 1 : size == 32 ? 2 : size == 50 ? 3 : 4;
    return platform::ImageList_GetIcon(theme.lists[list], index);
}

// The large icon is made first because the small one is computed from its pixels. Both are kept,
// but an icon that could not be made is tried again on the next call.
platform::HICON GetProgramIcon(int32_t size)
{
    Caches& theme = Theme();
    constexpr platform::COLORREF magenta = platform::RGB(255, 0, 255);
    if (!theme.programIcon) {
        platform::HIMAGELIST list
            = platform::ImageList_LoadImage(LoadProgramBitmap(101), 32, magenta);
        theme.programIcon = platform::ImageList_GetIcon(list, 0);
    }
    // Sizes other than 16 get the large icon. Without a large icon there are no pixels to shrink,
    // so the empty handle goes back for 16 too.
    if (size != 16 || !theme.programIcon)
        return theme.programIcon;
    if (!theme.smallProgramIcon) {
        // Each pixel of the small icon averages a 2 x 2 block; it is transparent when most of
        // the block is.
        std::vector<uint32_t> pixels = platform::IconPixels(theme.programIcon);
        std::vector<uint8_t> rows(16 * 16 * 4);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                uint32_t sum[3] = {}, opaque = 0;
                for (int dy = 0; dy < 2; ++dy) {
                    for (int dx = 0; dx < 2; ++dx) {
                        // Rows are 32 pixels long: for x = 3, y = 2, dx = 1, dy = 0 the index is 4
                        // * 32 + 7 = 135.
                        uint32_t pixel
                            = pixels[static_cast<size_t>((2 * y + dy) * 32 + 2 * x + dx)];
                        // The top byte is alpha. Pixels below half are left out of the sums, so
                        // their hidden colour cannot tint the average.
                        if ((pixel >> 24) < 128)
                            continue;
                        ++opaque;
                        for (int c = 0; c < 3; ++c)
                            sum[c] += (pixel >> (8 * c)) & 0xFF;
                    }
                }
                uint8_t* out = &rows[static_cast<size_t>((y * 16 + x) * 4)];
                // A block with two opaque pixels out of four is still drawn; with one or none it
                // becomes the key colour.
                if (opaque < 2) {
                    out[0] = 255, out[1] = 0, out[2] = 255; // the key, blue-green-red
                } else {
                    // Divides by the opaque pixels, not by 4: two opaque pixels of 200 and 100
                    // give 150 rather than 75.
                    for (int c = 0; c < 3; ++c)
                        out[c] = static_cast<uint8_t>(sum[c] / opaque);
                    // An average that happens to equal the key would turn into a hole, so its
                    // green is raised by one.
                    if (out[0] == 255 && out[1] == 0 && out[2] == 255)
                        out[1] = 1;
                }
                // Opaque throughout: transparency is carried by the key colour when the image list
                // is loaded below.
                out[3] = 255;
            }
        }
        platform::HBITMAP bitmap = platform::CreateBitmap(16, 16, 1, 32, rows.data());
        theme.smallProgramIcon
            = platform::ImageList_GetIcon(platform::ImageList_LoadImage(bitmap, 16, magenta), 0);
    }
    return theme.smallProgramIcon;
}

// The fallback also serves a manager that has no paint DC yet, since font 1 could not be measured
// then.
int32_t FontHeight(CPaintManagerUI* manager, int32_t fallback)
{
    if (!manager || !manager->GetPaintDC())
        return fallback;
    return GetThemeFontInfo(1, manager->GetPaintDC()).tmHeight;
}

} // namespace ui
