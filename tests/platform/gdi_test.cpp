#include "platform/win32/gdi.h"

#include "support/scoped_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using ovd::platform::Image;

// A memory context with a bitmap of the given size selected; everything released at the end.
class MemoryCanvas {
  public:
    MemoryCanvas(int width, int height) {
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateCompatibleBitmap(dc_, width, height);
        old_ = SelectObject(dc_, bitmap_);
    }
    ~MemoryCanvas() {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    HDC dc() const { return dc_; }
    Image image() const { return *ovd::platform::contextImage(dc_); }

  private:
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

int lf_countColour(const Image& image, RECT area, COLORREF colour) {
    int n = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            n += image.pixel(x, y) == colour ? 1 : 0;
    return n;
}

TEST(Gdi, FillsClipAndPolylinesLeaveOutTheirLastPoint) {
    MemoryCanvas canvas(20, 10);
    HBRUSH blue = CreateSolidBrush(0xFFCC99);
    const RECT band{-5, 2, 30, 4}; // reaches past both sides
    EXPECT_EQ(FillRect(canvas.dc(), &band, blue), 1);
    HPEN white = CreatePen(PS_SOLID, 1, 0xFFFFFF);
    SelectObject(canvas.dc(), white);
    const POINT line[2] = {{0, 7}, {20, 7}};
    EXPECT_TRUE(Polyline(canvas.dc(), line, 2));
    const POINT vertical[2] = {{5, 0}, {5, 2}};
    EXPECT_TRUE(Polyline(canvas.dc(), vertical, 2));
    SelectObject(canvas.dc(), GetStockObject(BLACK_PEN));

    const Image image = canvas.image();
    EXPECT_EQ(lf_countColour(image, RECT{0, 2, 20, 4}, 0xFFCC99), 40);
    EXPECT_EQ(image.pixel(0, 1), 0x000000u);
    EXPECT_EQ(image.pixel(10, 4), 0x000000u);
    EXPECT_EQ(lf_countColour(image, RECT{0, 7, 20, 8}, 0xFFFFFF), 20);
    EXPECT_EQ(image.pixel(5, 0), 0xFFFFFFu);
    EXPECT_EQ(image.pixel(5, 1), 0xFFFFFFu);
    EXPECT_EQ(image.pixel(5, 2), 0xFFCC99u) << "the end point of a polyline is not drawn";
    EXPECT_TRUE(DeleteObject(white));
    EXPECT_TRUE(DeleteObject(blue));
}

TEST(Gdi, DcBrushTakesTheContextsColourAndStockObjectsSurviveDeletion) {
    MemoryCanvas canvas(4, 4);
    HBRUSH dcBrush = static_cast<HBRUSH>(GetStockObject(DC_BRUSH));
    const RECT all{0, 0, 4, 4};
    FillRect(canvas.dc(), &all, dcBrush);
    EXPECT_EQ(canvas.image().pixel(1, 1), 0xFFFFFFu) << "white at first";
    EXPECT_EQ(SetDCBrushColor(canvas.dc(), 0x32CD32), 0xFFFFFFu);
    FillRect(canvas.dc(), &all, dcBrush);
    EXPECT_EQ(canvas.image().pixel(1, 1), 0x32CD32u);
    EXPECT_TRUE(DeleteObject(dcBrush));
    FillRect(canvas.dc(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(canvas.image().pixel(1, 1), 0x000000u);
}

TEST(Gdi, RefusesDeadHandlesAndObjectsStillSelected) {
    MemoryCanvas canvas(4, 4);
    HPEN pen = CreatePen(PS_SOLID, 1, 0x0000FF);
    HGDIOBJ old = SelectObject(canvas.dc(), pen);
    EXPECT_FALSE(DeleteObject(pen)) << "a selected pen stays";
    SelectObject(canvas.dc(), old);
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_EQ(SelectObject(canvas.dc(), pen), nullptr) << "a deleted pen is not selected";
    const RECT all{0, 0, 4, 4};
    EXPECT_EQ(FillRect(canvas.dc(), &all, reinterpret_cast<HBRUSH>(pen)), 0);
    EXPECT_EQ(FillRect(reinterpret_cast<HDC>(pen), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))),
              0);
    EXPECT_EQ(CreateCompatibleBitmap(canvas.dc(), 0, 5), nullptr);
}

TEST(Gdi, RestoreDcTakesBackPenColoursAndMode) {
    MemoryCanvas canvas(10, 3);
    const int saved = SaveDC(canvas.dc());
    EXPECT_EQ(saved, 1);
    HPEN red = CreatePen(PS_SOLID, 1, 0x0000FF);
    SelectObject(canvas.dc(), red);
    SetTextColor(canvas.dc(), 0x00FFFF);
    SetBkMode(canvas.dc(), TRANSPARENT);
    EXPECT_TRUE(RestoreDC(canvas.dc(), saved));
    EXPECT_EQ(GetTextColor(canvas.dc()), 0x000000u);
    EXPECT_EQ(GetBkMode(canvas.dc()), OPAQUE);
    const POINT line[2] = {{0, 1}, {10, 1}};
    Polyline(canvas.dc(), line, 2);
    EXPECT_EQ(canvas.image().pixel(3, 1), 0x000000u) << "drawn with the black pen again, not red";
    EXPECT_TRUE(DeleteObject(red)) << "no longer selected after the restore";
    EXPECT_FALSE(RestoreDC(canvas.dc(), -1)) << "nothing saved any more";
}

TEST(Gdi, TextIsDrawnInItsColourOverATransparentOrOpaqueCell) {
    ASSERT_TRUE(ovd::platform::textFaceAvailable()) << "the font package is missing (scripts/setup)";
    MemoryCanvas canvas(120, 20);
    const RECT all{0, 0, 120, 20};
    FillRect(canvas.dc(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32W(canvas.dc(), TEXT("Sim"), 3, &size));
    EXPECT_EQ(size.cy, 16);
    EXPECT_GT(size.cx, 10);

    SetBkMode(canvas.dc(), TRANSPARENT);
    SetTextColor(canvas.dc(), 0x32CD32);
    ASSERT_TRUE(TextOutW(canvas.dc(), 2, 2, TEXT("Sim"), 3));
    Image image = canvas.image();
    const RECT cell{2, 2, 2 + size.cx, 18};
    const int lit = lf_countColour(image, cell, 0x32CD32);
    EXPECT_GT(lit, 15);
    EXPECT_EQ(lit + lf_countColour(image, cell, 0x000000), size.cx * 16) << "only text and background";
    EXPECT_EQ(lf_countColour(image, RECT{2 + size.cx, 0, 120, 20}, 0x32CD32), 0) << "nothing past the text";

    SetBkMode(canvas.dc(), OPAQUE);
    SetBkColor(canvas.dc(), 0xFFCC99);
    TextOutW(canvas.dc(), 60, 2, TEXT("Sim"), 3);
    image = canvas.image();
    const RECT opaqueCell{60, 2, 60 + size.cx, 18};
    EXPECT_EQ(lf_countColour(image, opaqueCell, 0x32CD32), lit) << "the same glyphs";
    EXPECT_EQ(lf_countColour(image, opaqueCell, 0x32CD32) + lf_countColour(image, opaqueCell, 0xFFCC99),
              size.cx * 16);
}

TEST(Gdi, UnpairedSurrogatesShowAsTheReplacementCharacter) {
    ASSERT_TRUE(ovd::platform::textFaceAvailable());
    const WCHAR broken[] = {TEXT('A'), 0xD800, TEXT('B')};
    const WCHAR replaced[] = {TEXT('A'), 0xFFFD, TEXT('B')};
    MemoryCanvas a(60, 16), b(60, 16);
    SetTextColor(a.dc(), 0xFFFFFF);
    SetTextColor(b.dc(), 0xFFFFFF);
    SetBkMode(a.dc(), TRANSPARENT);
    SetBkMode(b.dc(), TRANSPARENT);
    ASSERT_TRUE(TextOutW(a.dc(), 0, 0, broken, 3));
    ASSERT_TRUE(TextOutW(b.dc(), 0, 0, replaced, 3));
    EXPECT_EQ(a.image().rgb, b.image().rgb);
}

// The window's labels are painted at fixed places beside controls at fixed places:
// the face must be narrow enough for each label to end before what follows it.
TEST(Gdi, TheFaceFitsTheWindowsLabelsBeforeTheirNeighbours) {
    ASSERT_TRUE(ovd::platform::textFaceAvailable());
    struct Case {
        const WCHAR* text;
        int x;
        int nextX;
    };
    const Case cases[] = {
        {TEXT("Install path:"), 5, 111},
        {TEXT("Scan for addon airports"), 25, 217},
        {TEXT("Max aircraft matching depth"), 5, 217},
        {TEXT("Traffic injection"), 5, 163},
        {TEXT("Radius:"), 163, 217},
        {TEXT("Auto radius"), 343, 430},
        {TEXT("Block callsign:"), 5, 107},
        {TEXT("Collision avoidance"), 5, 217},
        {TEXT("Airport parking"), 5, 111},
        {TEXT("Max park (static+live):"), 171, 323},
        {TEXT("Max live (park incl):"), 401, 536},
        {TEXT("Straight push backs only"), 672, 880},
        {TEXT("Height above gnd:"), 440, 566},
        {TEXT("Light aircraft"), 343, 430},
        {TEXT("FighterJets"), 556, 652},
        {TEXT("Stay on top"), 768, 880},
    };
    for (const Case& c : cases) {
        SIZE size{};
        ASSERT_TRUE(
            GetTextExtentPoint32W(nullptr, c.text, static_cast<int>(ovd::wide_string(c.text).size()), &size));
        EXPECT_LE(c.x + size.cx, c.nextX) << std::string(c.text, c.text + ovd::wide_string(c.text).size());
    }
}

TEST(Gdi, PngFilesKeepEveryPixel) {
    ovd::test::TempFolder folder("png");
    Image image;
    image.width = 3;
    image.height = 2;
    image.rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3, 50, 205, 50, 153, 204, 255};
    const std::string path = (folder / "shot.png").string();
    EXPECT_EQ(ovd::platform::writePng(path, image), "");
    const auto back = ovd::platform::readPng(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 3);
    EXPECT_EQ(back->height, 2);
    EXPECT_EQ(back->rgb, image.rgb);
    EXPECT_EQ(back->pixel(2, 1), 0xFFCC99u);

    EXPECT_NE(ovd::platform::writePng((folder / "no-such-folder" / "x.png").string(), image), "");
    EXPECT_FALSE(std::filesystem::exists(folder / "no-such-folder"));
    EXPECT_NE(ovd::platform::writePng(path, Image{}), "") << "an empty image is refused";
    EXPECT_TRUE(ovd::platform::readPng(path)) << "and the earlier file is still whole";
}

// ---- A window's buffer -------------------------------------------------------------------

LRESULT lf_paintingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        HDC memory = CreateCompatibleDC(dc);
        HBITMAP bitmap = CreateCompatibleBitmap(dc, 40, 30);
        HGDIOBJ old = SelectObject(memory, bitmap);
        HBRUSH lime = CreateSolidBrush(0x32CD32);
        const RECT band{0, 10, 40, 20};
        FillRect(memory, &band, lime);
        BitBlt(dc, 0, 0, 40, 30, memory, 0, 0, SRCCOPY);
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteObject(lime);
        DeleteDC(memory);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetBkMode(dc, OPAQUE);
        SetBkColor(dc, 0xFFCC99);
        return reinterpret_cast<LRESULT>(GetStockObject(DC_BRUSH));
    }
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

class GdiWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        ovd::platform::resetWindowModel();
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &lf_paintingProc;
        wc.lpszClassName = TEXT("Painted");
        ASSERT_NE(RegisterClassExW(&wc), 0);
        // Without a caption: all of it is client area.
        window = CreateWindowExW(0, TEXT("Painted"), TEXT("t"), 0, 10, 10, 40, 30, nullptr, nullptr, nullptr,
                                 nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override { ovd::platform::resetWindowModel(); }

    void pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    HWND window = nullptr;
};

TEST_F(GdiWindow, APaintCopiedToTheWindowLandsInItsBufferAndValidatesIt) {
    EXPECT_FALSE(ovd::platform::windowImage(window)) << "not painted yet";
    InvalidateRect(window, nullptr, TRUE);
    pump();
    const auto image = ovd::platform::windowImage(window);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 40);
    EXPECT_EQ(image->height, 30);
    EXPECT_EQ(image->pixel(20, 15), 0x32CD32u);
    EXPECT_EQ(image->pixel(20, 5), 0x000000u);
    EXPECT_EQ(ovd::platform::windowPaintCount(window), 1u);
    EXPECT_TRUE(ovd::platform::invalidatedAreas(window).empty());

    // Invalidations coalesce into one paint.
    for (int i = 0; i < 5; ++i) {
        const RECT r{0, 10, 40, 20};
        InvalidateRect(window, &r, TRUE);
    }
    pump();
    EXPECT_EQ(ovd::platform::windowPaintCount(window), 2u);
}

TEST_F(GdiWindow, ScreenshotShowsTheBufferAndTheControlsAndIsWrittenAsPng) {
    HWND check = CreateWindowExW(0, TEXT("Button"), TEXT(""), WS_CHILD | WS_VISIBLE | BS_CHECKBOX, 2, 2, 12,
                                 12, window, reinterpret_cast<HMENU>(7), nullptr, nullptr);
    ASSERT_NE(check, nullptr);
    InvalidateRect(window, nullptr, TRUE);
    pump();
    ovd::test::TempFolder folder("shot");
    const std::string path = (folder / "window.png").string();
    EXPECT_NE(ovd::platform::saveWindowScreenshot(nullptr, path), "");
    ASSERT_EQ(ovd::platform::saveWindowScreenshot(window, path), "");
    const auto shot = ovd::platform::readPng(path);
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->pixel(20, 15), 0x32CD32u) << "the band";
    EXPECT_EQ(shot->pixel(8, 8), 0xFFFFFFu) << "inside the unchecked box";
    CheckDlgButton(window, 7, BST_CHECKED);
    const auto checked = ovd::platform::windowScreenshot(window);
    ASSERT_TRUE(checked);
    EXPECT_GT(lf_countColour(*checked, RECT{3, 3, 13, 13}, 0x000000), 4) << "a check mark";
    EXPECT_EQ(lf_countColour(*shot, RECT{3, 3, 13, 13}, 0x000000), 0);
}

TEST_F(GdiWindow, ControlColoursComeFromTheParentsAnswer) {
    HWND check = CreateWindowExW(0, TEXT("Button"), TEXT(""), WS_CHILD | WS_VISIBLE | BS_CHECKBOX, 2, 2, 12,
                                 12, window, reinterpret_cast<HMENU>(7), nullptr, nullptr);
    const auto colours = ovd::platform::controlColours(check);
    ASSERT_TRUE(colours);
    EXPECT_EQ(colours->background, 0xFFCC99u);
    EXPECT_EQ(colours->brush, 0xFFFFFFu) << "the stock DC brush is white";
    HWND edit = CreateWindowExW(0, TEXT("Edit"), TEXT(""), WS_CHILD | WS_VISIBLE, 2, 2, 12, 12, window,
                                reinterpret_cast<HMENU>(8), nullptr, nullptr);
    EXPECT_FALSE(ovd::platform::controlColours(edit))
        << "the test procedure leaves edit boxes to the default";
    EXPECT_FALSE(ovd::platform::controlColours(window)) << "a top-level window has no parent to ask";
}

TEST(Monitors, NearestMonitorAndItsWorkArea) {
    const auto before = ovd::platform::monitors();
    ovd::platform::setMonitors({{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}},
                                {RECT{1920, 0, 3200, 1024}, RECT{1920, 0, 3200, 1024}}});
    const RECT onSecond{2000, 100, 2880, 616};
    const RECT farRight{9000, 100, 9880, 616};
    const RECT farLeft{-9000, 100, -8120, 616};
    const RECT straddling{1500, 100, 2380, 616}; // 420 on the first, 460 on the second
    MONITORINFO info{};
    // As Windows does, the call fails while the size field is not set.
    EXPECT_FALSE(GetMonitorInfoW(MonitorFromRect(&onSecond, MONITOR_DEFAULTTONEAREST), &info));
    info.cbSize = sizeof(info);
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromRect(&onSecond, MONITOR_DEFAULTTONEAREST), &info));
    EXPECT_EQ(info.rcWork.left, 1920);
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromRect(&farRight, MONITOR_DEFAULTTONEAREST), &info));
    EXPECT_EQ(info.rcWork.left, 1920);
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromRect(&farLeft, MONITOR_DEFAULTTONEAREST), &info));
    EXPECT_EQ(info.rcWork, (RECT{0, 0, 1920, 1040}));
    EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromRect(&straddling, MONITOR_DEFAULTTONEAREST), &info));
    EXPECT_EQ(info.rcWork.left, 1920);
    EXPECT_EQ(MonitorFromRect(&farRight, MONITOR_DEFAULTTONULL), nullptr);
    EXPECT_FALSE(GetMonitorInfoW(nullptr, &info));
    ovd::platform::setMonitors(before);
}

} // namespace
