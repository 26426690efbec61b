// Fonts described like the system's LOGFONTW, resolved through fontconfig and rendered with
// FreeType, with the system's metrics: a negative height is the pixel size of the em, a
// positive one the cell height; ascent and descent come from the OS/2 table's Windows values;
// text widths are sums of hinted whole-pixel advances.
#pragma once

#include "base/RefCount.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform {

struct LOGFONT {
    int32_t lfHeight = 0;
    int32_t lfWidth = 0;
    int32_t lfWeight = 400; // FW_NORMAL; 700 is bold
    bool lfItalic = false;
    bool lfUnderline = false;
    std::u16string lfFaceName;
};

struct TEXTMETRIC {
    int32_t tmHeight = 0;
    int32_t tmAscent = 0;
    int32_t tmDescent = 0;
    int32_t tmInternalLeading = 0;
    int32_t tmExternalLeading = 0;
    int32_t tmAveCharWidth = 0;
    int32_t tmMaxCharWidth = 0;
    int32_t tmWeight = 0;
    bool tmItalic = false;
    bool tmUnderlined = false;
};

// A rendered glyph: coverage bytes (0..255) of `width` x `rows`, placed `left` pixels right of
// the pen and `top` pixels above the baseline; the pen then moves `advance` pixels.
struct Glyph {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t rows = 0;
    int32_t advance = 0;
    std::vector<uint8_t> coverage;
};

class Font final : public base::RefCount {
public:
    ~Font() override;
    const LOGFONT& Description() const { return m_description; }
    const TEXTMETRIC& Metrics() const { return m_metrics; }
    // The file the face was resolved to (for diagnostics and tests).
    const std::string& File() const { return m_file; }
    std::string FamilyName() const;
    // The glyph of a character, rendered once and kept.
    const Glyph& GlyphOf(char32_t character);
    int32_t Advance(char32_t character) { return GlyphOf(character).advance; }
    // The same face at `scale` times the size, made once and kept (drawing on scaled targets);
    // this font itself for 1 or when it cannot be made.
    Font& AtScale(int32_t scale);

private:
    friend base::Ref<Font> CreateFontIndirect(const LOGFONT& description);
    Font() = default;

    LOGFONT m_description;
    TEXTMETRIC m_metrics;
    std::string m_file;
    struct Face;
    std::unique_ptr<Face> m_face;
    std::unordered_map<char32_t, Glyph> m_glyphs;
    std::vector<base::Ref<Font>> m_scaled; // index: scale - 2
};

using HFONT = base::Ref<Font>;

// A font for the description: the face by name (with the Tahoma-metric font of the wine fonts
// as "Tahoma"), or the closest fontconfig offers. None when no font file can be opened.
HFONT CreateFontIndirect(const LOGFONT& description);
// The font device contexts start with.
HFONT DefaultGuiFont();

} // namespace platform
