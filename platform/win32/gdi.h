#pragma once

// Drawing as the program uses it: device contexts over RGB pixel buffers, memory
// bitmaps, solid brushes, pens, filled rectangles, polylines, text in one face, and
// copying between buffers. Every top-level window of the control model
// (platform/win32/windows.h) owns one buffer of its client size: the window's paint
// (BeginPaint/EndPaint) draws into it, and the desktop window layer shows it.
//
// The text face is DejaVu Sans Condensed (a Debian font package) rendered with
// FreeType at a fixed pixel size without anti-aliasing: a cell 16 pixels high,
// close to the system font, and the same pixels on every machine with that package.
//
// Handles are objects of this module; a handle that was never made here, or was
// deleted, is refused (FALSE or null) rather than followed.

#ifdef _WIN32

// The real interface of the system.
#include "platform/win32/win_types.h"

#else

#include "platform/win32/windows.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using COLORREF = DWORD;

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) {
    return static_cast<BYTE>(c & 0xFF);
}
constexpr BYTE GetGValue(COLORREF c) {
    return static_cast<BYTE>((c >> 8) & 0xFF);
}
constexpr BYTE GetBValue(COLORREF c) {
    return static_cast<BYTE>((c >> 16) & 0xFF);
}

using HGDIOBJ = void*;
struct HDC__;
using HDC = HDC__*;
struct HPEN__;
using HPEN = HPEN__*;
struct HBITMAP__;
using HBITMAP = HBITMAP__*;
struct HFONT__;
using HFONT = HFONT__*;

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};

struct SIZE {
    LONG cx;
    LONG cy;
};

inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// Background modes.
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

// Pen styles.
inline constexpr int PS_SOLID = 0;
inline constexpr int PS_NULL = 5;

// Raster operation of BitBlt: only the plain copy.
inline constexpr DWORD SRCCOPY = 0x00CC0020;

// Stock objects.
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;
inline constexpr int SYSTEM_FONT = 13;
inline constexpr int DEFAULT_GUI_FONT = 17;
inline constexpr int DC_BRUSH = 18;
inline constexpr int DC_PEN = 19;

// Begins the paint of a window: a device context on the window's buffer (made or
// resized to the client size here), the area to paint in rcPaint (the bounding
// rectangle of the areas the WM_PAINT carries, the whole client area outside one),
// and the waiting areas validated. Null for a window that is no live top-level window.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
// Releases the paint's device context and tells the desktop layer that the buffer changed.
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
// A device context on the window's buffer outside a paint, and its release.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);

// A memory device context with a 1 x 1 black bitmap selected; `dc` may be null.
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
// A black bitmap; null for a size below 1 or above 16384 on a side.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);

HBRUSH CreateSolidBrush(COLORREF colour);
// Only solid pens (and PS_NULL); a width below 1 draws as 1.
HPEN CreatePen(int style, int width, COLORREF colour);
HGDIOBJ GetStockObject(int object);
// Selects a pen, brush, bitmap or font into the context and gives the one it replaces;
// null for a handle that is not live or a bitmap selected into another context.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Stock objects are not deleted (TRUE all the same); an object selected into a
// context is refused.
BOOL DeleteObject(HGDIOBJ object);

// A saved state (pen, brush, font, bitmap, colours, mode, position); RestoreDC with
// -1 takes the latest one back, with a positive level that one and drops those after it.
int SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, int savedDc);

COLORREF SetTextColor(HDC dc, COLORREF colour);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF colour);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
// The colour of the stock DC_BRUSH in this context (white at first).
COLORREF SetDCBrushColor(HDC dc, COLORREF colour);
COLORREF GetDCBrushColor(HDC dc);

// Fills left..right-1, top..bottom-1, clipped to the bitmap.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
// Lines from point to point with the current pen; the last point itself is not drawn.
BOOL Polyline(HDC dc, const POINT* points, int count);
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
BOOL LineTo(HDC dc, int x, int y);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour);
COLORREF GetPixel(HDC dc, int x, int y);

// Text with its cell's top-left corner at (x, y), in the text colour; with OPAQUE
// the cell is first filled with the background colour. A unit that is no valid
// UTF-16 shows as U+FFFD.
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size);

// Copies a rectangle of the source's bitmap to the destination's (SRCCOPY only),
// clipped to both.
BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD rop);

namespace ovd::platform {

// Pixels as red, green, blue bytes, row by row from the top.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    COLORREF pixel(int x, int y) const;
};

// A copy of the window's buffer; nothing before its first paint.
std::optional<Image> windowImage(HWND window);
// Grows each time a paint of the window ends.
uint64_t windowPaintCount(HWND window);
// The bitmap of a memory context (or the buffer of a window's context).
std::optional<Image> contextImage(HDC dc);

// The window's buffer with its visible child controls drawn over it in a plain
// form (boxes, check marks, texts, disabled ones in grey): what the user sees.
std::optional<Image> windowScreenshot(HWND window);

// PNG files (libpng, 8-bit RGB). writePng gives an empty text on success, else the reason.
std::string writePng(const std::string& path, const Image& image);
std::optional<Image> readPng(const std::string& path);
// windowScreenshot written as PNG; the reason when it failed.
std::string saveWindowScreenshot(HWND window, const std::string& path);

// Whether the text face could be loaded (its font file is installed).
bool textFaceAvailable();
// Height of a text cell in pixels.
int textCellHeight();

// The colours the control's parent gives it through WM_CTLCOLOREDIT (edit boxes) or
// WM_CTLCOLORSTATIC (the other controls): asked with a fresh memory context, on the
// thread that runs window procedures. Nothing when the parent leaves it to the default.
struct ControlColours {
    COLORREF text = 0;
    COLORREF background = 0;
    COLORREF brush = 0;
};
std::optional<ControlColours> controlColours(HWND control);

} // namespace ovd::platform

#endif // _WIN32
