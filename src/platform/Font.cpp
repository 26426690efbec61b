// Fonts through fontconfig and FreeType.
#include "Font.h"

#include "base/Charset.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <mutex>

namespace platform {

namespace {

// Where fonts-wine keeps its Tahoma-metric font; fontconfig does not look there on its own.
constexpr const char* kWineFonts = "/usr/share/wine/fonts";

struct Library {
    FT_Library freetype = nullptr;
    FcConfig* config = nullptr;
    Library()
    {
        FT_Init_FreeType(&freetype);
        config = FcInitLoadConfigAndFonts();
        FcConfigAppFontAddDir(config, reinterpret_cast<const FcChar8*>(kWineFonts));
    }
};

Library& Fonts()
{
    static Library library;
    return library;
}

std::mutex s_lock;

// The font file fontconfig picks for a face, weight and slant.
bool Resolve(const LOGFONT& description, std::string& file, int& index)
{
    Library& library = Fonts();
    std::string family
        = description.lfFaceName.empty() ? "Tahoma" : base::ToUtf8(description.lfFaceName);
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Without a match for the family, a sans-serif face rather than whatever comes first.
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("DejaVu Sans"));
    FcPatternAddInteger(
        pattern, FC_WEIGHT, description.lfWeight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, description.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(library.config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(library.config, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return false;
    FcChar8* path = nullptr;
    bool found = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path;
    if (found) {
        file = reinterpret_cast<const char*>(path);
        if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch)
            index = 0;
    }
    FcPatternDestroy(match);
    return found;
}

int32_t Scale(int32_t units, double pixelsPerUnit)
{
    return static_cast<int32_t>(std::lround(units * pixelsPerUnit));
}

} // namespace

struct Font::Face {
    FT_Face face = nullptr;
    ~Face()
    {
        if (face)
            FT_Done_Face(face);
    }
};

Font::~Font() = default;

std::string Font::FamilyName() const
{
    return m_face && m_face->face->family_name ? m_face->face->family_name : "";
}

HFONT CreateFontIndirect(const LOGFONT& description)
{
    std::lock_guard guard(s_lock);
    std::string file;
    int index = 0;
    if (!Resolve(description, file, index))
        return {};
    auto face = std::make_unique<Font::Face>();
    if (FT_New_Face(Fonts().freetype, file.c_str(), index, &face->face) != 0)
        return {};
    FT_Face ft = face->face;
    int32_t unitsPerEm = ft->units_per_EM ? ft->units_per_EM : 2048;
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
    int32_t winAscent = os2 ? os2->usWinAscent : ft->ascender;
    int32_t winDescent = os2 ? os2->usWinDescent : -ft->descender;
    if (winAscent + winDescent <= 0)
        winAscent = unitsPerEm, winDescent = 0;
    // A negative height is the em in pixels; a positive one the whole cell.
    int32_t height = description.lfHeight == 0 ? -12 : description.lfHeight;
    double pixelsPerEm = height < 0
        ? -height
        : static_cast<double>(height) * unitsPerEm / (winAscent + winDescent);
    pixelsPerEm = std::clamp(pixelsPerEm, 1.0, 500.0);
    FT_Set_Char_Size(ft, 0, static_cast<FT_F26Dot6>(std::lround(pixelsPerEm * 64)), 72, 72);
    double scale = pixelsPerEm / unitsPerEm;

    HFONT font(new Font);
    font->m_description = description;
    font->m_file = file;
    TEXTMETRIC& metrics = font->m_metrics;
    if (height > 0) {
        // The cell is exactly the height asked for.
        metrics.tmHeight = height;
        metrics.tmAscent = static_cast<int32_t>(std::lround(winAscent * scale));
        metrics.tmDescent = height - metrics.tmAscent;
    } else {
        metrics.tmAscent = static_cast<int32_t>(std::lround(winAscent * scale));
        metrics.tmDescent = static_cast<int32_t>(std::lround(winDescent * scale));
        metrics.tmHeight = metrics.tmAscent + metrics.tmDescent;
    }
    uint32_t pixels = static_cast<uint32_t>(std::lround(pixelsPerEm));
    metrics.tmInternalLeading = std::max(0, metrics.tmHeight - static_cast<int32_t>(pixels));
    metrics.tmExternalLeading = 0;
    metrics.tmAveCharWidth = os2 && os2->xAvgCharWidth ? Scale(os2->xAvgCharWidth, scale)
                                                       : static_cast<int32_t>(pixels / 2);
    metrics.tmMaxCharWidth = Scale(static_cast<int32_t>(ft->max_advance_width), scale);
    metrics.tmWeight = description.lfWeight;
    metrics.tmItalic = description.lfItalic;
    metrics.tmUnderlined = description.lfUnderline;
    font->m_face = std::move(face);
    return font;
}

const Glyph& Font::GlyphOf(char32_t character)
{
    auto found = m_glyphs.find(character);
    if (found != m_glyphs.end())
        return found->second;
    std::lock_guard guard(s_lock);
    Glyph glyph;
    FT_Face ft = m_face->face;
    FT_UInt index = FT_Get_Char_Index(ft, character);
    // Outlines rendered in grey levels; embedded bitmaps (one bit per pixel in some fonts) are
    // still read correctly should a font only have those.
    if (FT_Load_Glyph(ft, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) == 0
        && FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_NORMAL) == 0) {
        FT_GlyphSlot slot = ft->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        glyph.left = slot->bitmap_left;
        glyph.top = slot->bitmap_top;
        // The hinted advance in whole pixels.
        glyph.advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
        bool grey = bitmap.pixel_mode == FT_PIXEL_MODE_GRAY;
        bool mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
        if (bitmap.buffer && (grey || mono)) {
            glyph.width = static_cast<int32_t>(bitmap.width);
            glyph.rows = static_cast<int32_t>(bitmap.rows);
            glyph.coverage.resize(
                static_cast<size_t>(glyph.width) * static_cast<size_t>(glyph.rows));
            for (int32_t y = 0; y < glyph.rows; ++y) {
                const uint8_t* row = bitmap.pitch >= 0
                    ? bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch
                    : bitmap.buffer + static_cast<ptrdiff_t>(glyph.rows - 1 - y) * -bitmap.pitch;
                uint8_t* out = &glyph.coverage[static_cast<size_t>(y) * glyph.width];
                for (int32_t x = 0; x < glyph.width; ++x)
                    out[x] = grey ? row[x] : ((row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0);
            }
        }
    }
    return m_glyphs.emplace(character, std::move(glyph)).first->second;
}

Font& Font::AtScale(int32_t scale)
{
    if (scale <= 1)
        return *this;
    auto slot = static_cast<size_t>(scale - 2);
    if (m_scaled.size() <= slot)
        m_scaled.resize(slot + 1);
    if (!m_scaled[slot]) {
        LOGFONT description = m_description;
        description.lfHeight = (description.lfHeight == 0 ? -12 : description.lfHeight) * scale;
        description.lfWidth *= scale;
        m_scaled[slot] = CreateFontIndirect(description);
        if (!m_scaled[slot])
            return *this;
    }
    return *m_scaled[slot];
}

HFONT DefaultGuiFont()
{
    static HFONT font = [] {
        LOGFONT description;
        description.lfHeight = -11;
        description.lfFaceName = u"Tahoma";
        return CreateFontIndirect(description);
    }();
    return font;
}

} // namespace platform
