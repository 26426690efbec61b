// One small toolkit window for screenshots: a background with rounded corners that also gives
// the window its shape, a caption in a theme font, an icon of the theme and a few controls.
#pragma once

#include "Probes.h"
#include "platform/ImageList.h"
#include "ui/Controls.h"
#include "ui/Lists.h"
#include "ui/RegionCreator.h"
#include "ui/ThemeTables.h"

#include <memory>

namespace toolkit_test {

// Shared by the window, its background and MaskedToShape. The shape is made from the bitmap, so
// window and bitmap must stay the same size.
inline constexpr int32_t kSceneWidth = 240, kSceneHeight = 160;

// A control that draws its text in theme font 2, white, over what lies below.
class Caption : public Probe {
public:
    explicit Caption(const char* name, std::u16string text)
        : Probe(name)
    {
        SetText(text);
        // Without a fill the base Paint draws nothing, and the background stays visible behind the
        // text.
        colour = kClear;
    }
    void Paint(HDC dc, const RECT& paint) override
    {
        Probe::Paint(dc, paint);
        SelectObject(dc, GetThemeFont(2));
        SetTextColor(dc, RGB(255, 255, 255));
        // Otherwise each letter would bring its own box in the background colour. Font, text
        // colour and mode all have to be set on the dc before DrawText.
        SetBkMode(dc, TRANSPARENT);
        // A copy, because DrawText takes a pointer through which it may change the rectangle, and
        // m_rect is the control's position.
        RECT rect = m_rect;
        std::u16string text = GetText().ToU16String();
        DrawText(dc, text.c_str(), -1, &rect, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    }
};

class IconProbe : public Probe {
public:
    explicit IconProbe(const char* name)
        : Probe(name)
    {
        colour = kClear;
    }
    void Paint(HDC dc, const RECT&) override
    {
        // Takes just the top left corner from m_rect; the right and bottom edges do not limit or
        // stretch the icon.
        DrawIconEx(dc, m_rect.left, m_rect.top, GetThemeIcon(16, 2), 0, 0);
    }
};

// The background: a vertical gradient, transparent outside rounded corners of radius 12.
inline HBITMAP SceneBackground()
{
    uint32_t* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(kSceneWidth, kSceneHeight, &bits);
    for (int y = 0; y < kSceneHeight; ++y) {
        for (int x = 0; x < kSceneWidth; ++x) {
            // The nearest point that is at least 12 pixels in from the edges. Away from the
            // corners it equals the pixel itself or differs along one axis by at most 12, so the
            // test below passes. At (0, 0) it is (12, 12), and 144 + 144 is more than 144, so the
            // pixel is outside; (4, 4) gives 128 and is inside.
            int cx = x < 12 ? 12 : x >= kSceneWidth - 12 ? kSceneWidth - 13 : x;
            int cy = y < 12 ? 12 : y >= kSceneHeight - 12 ? kSceneHeight - 13 : y;
            bool inside = (x - cx) * (x - cx) + (y - cy) * (y - cy) <= 144;
            // In the last row, y = 159, blue is 120 + 99 = 219 and green 40 + 59 = 99. Both stay
            // under 256, so neither spills into the next channel when they are packed.
            uint32_t blue = static_cast<uint32_t>(120 + y * 100 / kSceneHeight);
            uint32_t green = static_cast<uint32_t>(40 + y * 60 / kSceneHeight);
            // Outside pixels are 0 in every byte, alpha included. Inside pixels have alpha 255, so
            // a dark colour is not mistaken for the outside.
            bits[y * kSceneWidth + x] = inside ? 0xFF000000u | 20u << 16 | green << 8 | blue : 0;
        }
    }
    return bitmap;
}

// Opens the scene at (x, y); the window deletes itself when it goes.
inline ToolkitWindow* OpenScene(int32_t x, int32_t y)
{
    // The pointer returned is for use while the window lives; it must not be deleted by the
    // caller.
    auto* window = new ToolkitWindow(
        [](ToolkitWindow& self) {
            HBITMAP background = SceneBackground();
            self.manager.SetBackground(background);
            int32_t width = 0, height = 0;
            CRegionCreator shapes("");
            // The same bitmap gives the picture and the outline, with the colour 0 used outside
            // the corners as the key. This runs during WM_CREATE, so the shape is set before the
            // first paint.
            SetWindowRgn(self.GetHWND(), shapes.CreateRegion(background, 0, width, height), false);
            auto* root = new Box("root");
            // A filled root would cover the background.
            root->colour = Probe::kClear;
            root->Add(new IconProbe("icon"), { 12, 12, 28, 28 });
            root->Add(new Caption("title", u"Patch 5.0.8 ready"), { 34, 10, 230, 30 });
            auto* play = root->Add(new Probe("play", UI_FLAG_TABSTOP), { 140, 110, 220, 140 });
            play->colour = RGB(200, 160, 40);
            auto* quit = root->Add(new Probe("quit", UI_FLAG_TABSTOP), { 20, 110, 100, 140 });
            quit->colour = RGB(90, 90, 110);
            auto* bar = root->Add(new Probe("bar"), { 20, 60, 220, 72 });
            bar->colour = RGB(30, 30, 40);
            // Added after bar so that it is painted on top. It sits one pixel inside and fills 129
            // of the 198 pixels available, about two thirds.
            auto* done = root->Add(new Probe("done"), { 21, 61, 150, 71 });
            done->colour = RGB(60, 200, 90);
            return root;
        },
        true);
    window->Create(nullptr, u"scene", WS_POPUP | WS_VISIBLE, 0, x, y, kSceneWidth, kSceneHeight);
    return window;
}

// The window's pixels with what lies outside its shape made black, so that screens compare.
inline std::vector<uint32_t> MaskedToShape(HWND window, std::vector<uint32_t> pixels)
{
    // A window without a region has no outline, and the pixels then come back unchanged. They must
    // be kSceneWidth by kSceneHeight, row by row, since the index below counts on it.
    const Region* shape = GetWindowRgn(window);
    for (int y = 0; y < kSceneHeight; ++y)
        for (int x = 0; x < kSceneWidth; ++x)
            if (shape && !shape->Contains({ x, y }))
                pixels[static_cast<size_t>(y * kSceneWidth + x)] = 0xFF000000;
    return pixels;
}

// Leaves a margin around the controls, whose rectangles below reach to 290 across and 205 down.
inline constexpr int32_t kControlsWidth = 320, kControlsHeight = 230;

// A plain 24 x 24 bitmap of one colour with a black (see-through) cross.
inline HBITMAP ButtonImage(COLORREF colour)
{
    // The bitmap is 40 wide and 24 high, the size of the "sq" button's rectangle in
    // OpenControlsScene.
    HBITMAP bitmap = CreateBitmap(40, 24, 1, 32, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, bitmap);
    FillRect(dc, { 0, 0, 40, 24 }, CreateSolidBrush(colour));
    // The two bars cross at the centre, (20, 12), and are drawn after the fill, which would
    // otherwise wipe them out.
    FillRect(dc, { 18, 4, 22, 20 }, CreateSolidBrush(RGB(0, 0, 0)));
    FillRect(dc, { 12, 10, 28, 14 }, CreateSolidBrush(RGB(0, 0, 0)));
    // The bitmap outlives the device context. Letting go of the context first frees the bitmap to
    // be selected into another one.
    DeleteDC(dc);
    return bitmap;
}

// One of each control on a window canvas; the window deletes itself when it goes.
inline ToolkitWindow* OpenControlsScene(int32_t x, int32_t y)
{
    auto* window = new ToolkitWindow(
        [](ToolkitWindow&) {
            auto* canvas = new CWindowCanvasUI;
            auto* dialog = new CDialogLayoutUI;
            canvas->Add(dialog);
            // Gives a control its name and "pos" (left, top, right, bottom) before it joins the
            // dialog. It returns the same pointer as the base type, so callers cast it back to the
            // class they have just created.
            auto place = [dialog](CControlUI* control, const char16_t* name, const char16_t* pos) {
                control->SetName(name);
                control->SetAttribute(u"pos", pos);
                dialog->Add(control);
                return control;
            };
            place(new CButtonUI, u"play", u"0,0,80,24")->SetText(u"&Play");
            auto* sq = static_cast<SQButtonUI*>(place(new SQButtonUI, u"sq", u"90,0,130,24"));
            // Three different colours, so that a screenshot shows which of the images the button
            // has picked.
            sq->SetImage(0, ButtonImage(RGB(40, 120, 200)), true);
            sq->SetImage(1, ButtonImage(RGB(20, 60, 100)), true);
            sq->SetImage(2, ButtonImage(RGB(80, 160, 240)), true);
            place(new COptionUI, u"option", u"140,0,240,20")->SetText(u"Europe");
            place(new CCheckUI, u"check", u"140,24,240,44")->SetText(u"Windowed");
            auto* progress = static_cast<CProgressBarUI*>(
                place(new CProgressBarUI, u"progress", u"0,30,130,44"));
            progress->SetValue(60);
            auto* slider
                = static_cast<CSliderBarUI*>(place(new CSliderBarUI, u"slider", u"0,50,130,90"));
            // The range comes first so that the value 30 is set against 0..100 and not against
            // whatever range the slider starts with.
            slider->SetRange(0, 100);
            slider->SetValue(30);
            place(new CSingleLineEditUI, u"edit", u"140,50,290,74")->SetText(u"player");
            auto* drop
                = static_cast<CDropDownUI*>(place(new CDropDownUI, u"drop", u"140,80,290,102"));
            for (const char16_t* zone : { u"North", u"South", u"East" }) {
                auto* item = new CListLabelElementUI;
                item->SetText(zone);
                drop->Add(item);
            }
            place(new CLabelPanelUI, u"label", u"0,96,130,116")->SetText(u"Server zone:");
            place(new CTextPanelUI, u"text", u"0,120,290,150")
                ->SetText(u"Read the <a>patch notes</a> before you play.");
            place(new CWarningPanelUI, u"warning", u"0,155,290,205")
                ->SetText(u"The server is busy; the update may take longer.");
            return canvas;
        },
        true);
    // The tree is built inside this call, during WM_CREATE, so the controls can be looked up by
    // name as soon as it returns.
    window->Create(
        nullptr, u"controls", WS_POPUP | WS_VISIBLE, 0, x, y, kControlsWidth, kControlsHeight);
    return window;
}

} // namespace toolkit_test
