#include "platform/win32/gdi.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

using ovd::platform::Image;

// ---- Objects -----------------------------------------------------------------------------

enum class ObjectKind { brush, pen, bitmap, font };

struct GdiObject {
    explicit GdiObject(ObjectKind k) : kind(k) {}
    virtual ~GdiObject() = default;
    ObjectKind kind;
    bool stock = false;
};

struct HBRUSH__ : GdiObject {
    HBRUSH__() : GdiObject(ObjectKind::brush) {}
    COLORREF colour = 0;
    bool null = false;
    bool dcColour = false; // the stock DC brush: the context's own brush colour
};

struct HPEN__ : GdiObject {
    HPEN__() : GdiObject(ObjectKind::pen) {}
    COLORREF colour = 0;
    bool null = false;
    bool dcColour = false;
};

struct HBITMAP__ : GdiObject {
    HBITMAP__() : GdiObject(ObjectKind::bitmap) {}
    Image image;
    HDC selectedIn = nullptr;
};

struct HFONT__ : GdiObject {
    HFONT__() : GdiObject(ObjectKind::font) {}
};

struct DcState {
    HPEN pen = nullptr;
    HBRUSH brush = nullptr;
    HFONT font = nullptr;
    HBITMAP bitmap = nullptr;
    COLORREF textColour = RGB(0, 0, 0);
    COLORREF bkColour = RGB(255, 255, 255);
    COLORREF dcBrushColour = RGB(255, 255, 255);
    COLORREF dcPenColour = RGB(0, 0, 0);
    int bkMode = OPAQUE;
    POINT position{};
};

struct HDC__ {
    HWND window = nullptr;       // a window's context draws into the window's buffer
    HBITMAP ownBitmap = nullptr; // the 1 x 1 bitmap a memory context starts with
    DcState state;
    std::vector<DcState> saved;
};

namespace {

struct WindowSurface {
    Image image;
    uint64_t paintCount = 0;
};

struct Gdi {
    std::mutex mutex;
    // Handle -> object; a handle is the address of its derived object.
    std::unordered_map<const void*, GdiObject*> objects;
    std::unordered_set<const HDC__*> contexts;
    std::map<HWND, WindowSurface> surfaces;
    HBRUSH__ stockBrushes[3];
    HBRUSH__ dcBrush;
    HPEN__ stockPens[3];
    HPEN__ dcPen;
    HFONT__ font;

    Gdi() {
        addStockSet(stockBrushes, dcBrush);
        addStockSet(stockPens, dcPen);
        font.stock = true;
        objects.emplace(&font, &font);
    }

    // The white, black and null brushes or pens, and the DC one that paints in the
    // context's own colour.
    template <class T> void addStockSet(T (&set)[3], T& dcObject) {
        const COLORREF colours[3] = {RGB(255, 255, 255), RGB(0, 0, 0), 0};
        for (int i = 0; i < 3; ++i) {
            set[i].stock = true;
            set[i].colour = colours[i];
            objects.emplace(&set[i], &set[i]);
        }
        set[2].null = true;
        dcObject.stock = true;
        dcObject.dcColour = true;
        objects.emplace(&dcObject, &dcObject);
    }
};

// Never destroyed: painting may go on while the process ends.
Gdi& lf_gdi() {
    static Gdi* gdi = new Gdi;
    return *gdi;
}

template <class T> T* lf_object(Gdi& g, HGDIOBJ handle, ObjectKind kind) {
    const auto it = g.objects.find(handle);
    if (handle == nullptr || it == g.objects.end() || it->second->kind != kind)
        return nullptr;
    return static_cast<T*>(it->second);
}

GdiObject* lf_anyObject(Gdi& g, HGDIOBJ handle) {
    const auto it = g.objects.find(handle);
    return handle == nullptr || it == g.objects.end() ? nullptr : it->second;
}

DcState lf_freshState(Gdi& g) {
    DcState s;
    s.pen = &g.stockPens[1];
    s.brush = &g.stockBrushes[0];
    s.font = &g.font;
    return s;
}

HDC__* lf_context(Gdi& g, HDC dc) {
    return dc != nullptr && g.contexts.count(dc) != 0 ? dc : nullptr;
}

RECT lf_clientOf(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    return r;
}

// The pixels a context draws into; null when it has none.
Image* lf_target(Gdi& g, HDC__* dc) {
    if (dc->window != nullptr) {
        auto it = g.surfaces.find(dc->window);
        return it == g.surfaces.end() ? nullptr : &it->second.image;
    }
    return dc->state.bitmap != nullptr ? &dc->state.bitmap->image : nullptr;
}

void lf_put(Image& image, int x, int y, COLORREF c) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height)
        return;
    uint8_t* p = &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
    p[0] = GetRValue(c);
    p[1] = GetGValue(c);
    p[2] = GetBValue(c);
}

void lf_fill(Image& image, RECT r, COLORREF c) {
    r.left = std::max<LONG>(r.left, 0);
    r.top = std::max<LONG>(r.top, 0);
    r.right = std::min<LONG>(r.right, image.width);
    r.bottom = std::min<LONG>(r.bottom, image.height);
    for (LONG y = r.top; y < r.bottom; ++y)
        for (LONG x = r.left; x < r.right; ++x)
            lf_put(image, x, y, c);
}

// Bresenham from a to b, b itself left out.
void lf_line(Image& image, POINT a, POINT b, COLORREF c) {
    int x = a.x, y = a.y;
    const int dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
    const int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    int err = dx + dy;
    while (x != b.x || y != b.y) {
        lf_put(image, x, y, c);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

Image lf_blank(int width, int height) {
    Image image;
    image.width = width;
    image.height = height;
    image.rgb.assign(static_cast<size_t>(width) * height * 3, 0);
    return image;
}

// ---- Text face ------------------------------------------------------------------------------

constexpr int lf_cellHeight = 16;
constexpr int lf_baseline = 12; // pixels from the cell's top to the baseline
constexpr int lf_pixelSize = 12;

struct Glyph {
    int left = 0;
    int top = 0; // rows above the baseline
    int width = 0;
    int rows = 0;
    int advance = 0;
    std::vector<uint8_t> on; // width x rows, 1 where the glyph is drawn
};

struct Face {
    std::mutex mutex;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    bool tried = false;
    std::unordered_map<char32_t, Glyph> glyphs;
};

Face& lf_face() {
    static Face* face = new Face;
    return *face;
}

// Under the face's lock.
bool lf_loadFace(Face& f) {
    if (f.tried)
        return f.face != nullptr;
    f.tried = true;
    if (FT_Init_FreeType(&f.library) != 0)
        return false;
    const char* const paths[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf",
                                 "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
    for (const char* path : paths) {
        if (FT_New_Face(f.library, path, 0, &f.face) == 0)
            break;
        f.face = nullptr;
    }
    if (f.face == nullptr)
        return false;
    FT_Set_Pixel_Sizes(f.face, 0, lf_pixelSize);
    return true;
}

const Glyph& lf_glyph(Face& f, char32_t c) {
    if (auto it = f.glyphs.find(c); it != f.glyphs.end())
        return it->second;
    Glyph g;
    if (f.face != nullptr &&
        FT_Load_Char(f.face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) == 0) {
        const FT_GlyphSlot slot = f.face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.width = static_cast<int>(bm.width);
        g.rows = static_cast<int>(bm.rows);
        g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
        g.on.assign(static_cast<size_t>(g.width) * g.rows, 0);
        for (int y = 0; y < g.rows; ++y) {
            const unsigned char* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
            for (int x = 0; x < g.width; ++x) {
                const bool set = bm.pixel_mode == FT_PIXEL_MODE_MONO
                                     ? ((row[x >> 3] >> (7 - (x & 7))) & 1) != 0
                                     : row[x] >= 128;
                g.on[static_cast<size_t>(y) * g.width + x] = set ? 1 : 0;
            }
        }
    }
    return f.glyphs.emplace(c, std::move(g)).first->second;
}

std::u32string lf_codePoints(const WCHAR* text, int count) {
    std::u32string out;
    for (int i = 0; i < count; ++i) {
        const WCHAR u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            out.push_back(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out.push_back(0xFFFD);
        } else {
            out.push_back(u);
        }
    }
    return out;
}

int lf_textWidth(const std::u32string& text) {
    Face& f = lf_face();
    std::lock_guard lock(f.mutex);
    if (!lf_loadFace(f))
        return 0;
    int width = 0;
    for (char32_t c : text)
        width += lf_glyph(f, c).advance;
    return width;
}

// Draws the text's glyphs with the cell's top-left at (x, y).
void lf_drawGlyphs(Image& image, int x, int y, const std::u32string& text, COLORREF colour) {
    Face& f = lf_face();
    std::lock_guard lock(f.mutex);
    if (!lf_loadFace(f))
        return;
    int penX = x;
    for (char32_t c : text) {
        const Glyph& g = lf_glyph(f, c);
        const int gx = penX + g.left;
        const int gy = y + lf_baseline - g.top;
        for (int row = 0; row < g.rows; ++row)
            for (int col = 0; col < g.width; ++col)
                if (g.on[static_cast<size_t>(row) * g.width + col] != 0)
                    lf_put(image, gx + col, gy + row, colour);
        penX += g.advance;
    }
}

int lf_saveState(HDC__* dc) {
    dc->saved.push_back(dc->state);
    return static_cast<int>(dc->saved.size());
}

} // namespace

// ---- Contexts -------------------------------------------------------------------------------

namespace {

// A context on the window's buffer, the buffer made or resized to the client size.
HDC lf_windowContext(HWND window) {
    if (!IsWindow(window) || GetParent(window) != nullptr)
        return nullptr;
    const RECT client = lf_clientOf(window);
    const int width = std::max<LONG>(client.right - client.left, 1);
    const int height = std::max<LONG>(client.bottom - client.top, 1);
    Gdi& g = lf_gdi();
    std::lock_guard lock(g.mutex);
    WindowSurface& surface = g.surfaces[window];
    if (surface.image.width != width || surface.image.height != height)
        surface.image = lf_blank(width, height);
    auto* dc = new HDC__;
    dc->window = window;
    dc->state = lf_freshState(g);
    g.contexts.insert(dc);
    return dc;
}

void lf_releaseContext(HDC dc) {
    Gdi& g = lf_gdi();
    std::lock_guard lock(g.mutex);
    if (lf_context(g, dc) == nullptr)
        return;
    if (dc->state.bitmap != nullptr)
        dc->state.bitmap->selectedIn = nullptr;
    for (const DcState& s : dc->saved)
        if (s.bitmap != nullptr && s.bitmap->selectedIn == dc)
            s.bitmap->selectedIn = nullptr;
    if (dc->ownBitmap != nullptr) {
        g.objects.erase(dc->ownBitmap);
        delete dc->ownBitmap;
    }
    g.contexts.erase(dc);
    delete dc;
}

} // namespace

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    if (paint == nullptr)
        return nullptr;
    HDC dc = lf_windowContext(window);
    if (dc == nullptr)
        return nullptr;
    const auto areas = ovd::platform::currentPaintAreas(window);
    const RECT client = lf_clientOf(window);
    *paint = PAINTSTRUCT{};
    paint->hdc = dc;
    if (areas.empty()) {
        paint->rcPaint = client;
        paint->fErase = TRUE;
    } else {
        RECT r = areas.front().rect;
        for (const auto& a : areas) {
            r.left = std::min(r.left, a.rect.left);
            r.top = std::min(r.top, a.rect.top);
            r.right = std::max(r.right, a.rect.right);
            r.bottom = std::max(r.bottom, a.rect.bottom);
            paint->fErase = paint->fErase || a.erase;
        }
        paint->rcPaint = r;
    }
    // What the paint covers no longer waits (what is invalidated from now on does).
    ValidateRect(window, &paint->rcPaint);
    return dc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
    if (paint == nullptr)
        return FALSE;
    lf_releaseContext(paint->hdc);
    {
        Gdi& g = lf_gdi();
        std::lock_guard lock(g.mutex);
        if (auto it = g.surfaces.find(window); it != g.surfaces.end())
            ++it->second.paintCount;
    }
    ovd::platform::notifyModelChanged();
    return TRUE;
}

HDC GetDC(HWND window) {
    return lf_windowContext(window);
}

int ReleaseDC(HWND window, HDC dc) {
    if (dc == nullptr || dc->window != window)
        return 0;
    lf_releaseContext(dc);
    ovd::platform::notifyModelChanged();
    return 1;
}

HDC CreateCompatibleDC(HDC) {
    Gdi& g = lf_gdi();
    std::lock_guard lock(g.mutex);
    auto* dc = new HDC__;
    dc->state = lf_freshState(g);
    dc->ownBitmap = new HBITMAP__;
    dc->ownBitmap->image = lf_blank(1, 1);
    dc->ownBitmap->selectedIn = dc;
    g.objects.emplace(dc->ownBitmap, dc->ownBitmap);
    dc->state.bitmap = dc->ownBitmap;
    g.contexts.insert(dc);
    return dc;
}

BOOL DeleteDC(HDC dc) {
    {
        Gdi& g = lf_gdi();
        std::lock_guard lock(g.mutex);
        if (lf_context(g, dc) == nullptr || dc->window != nullptr)
            return FALSE;
    }
    lf_releaseContext(dc);
    return TRUE;
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
    if (width < 1 || height < 1 || width > 16384 || height > 16384)
        return nullptr;
    Gdi& g = lf_gdi();
    std::lock_guard lock(g.mutex);
    auto* bitmap = new HBITMAP__;
    bitmap->image = lf_blank(width, height);
    g.objects.emplace(bitmap, bitmap);
    return bitmap;
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    Gdi& g = lf_gdi();
    std::lock_guard lock(g.mutex);
    auto* brush = new HBRUSH__;
    brush->colour = colour & 0xFFFFFF;
    g.objects.emplace(brush, brush);
    return brush;
}

HPEN CreatePen(int style, int, COLORREF colour) {
    if (style != PS_SOLID && style != PS_NULL)
        return nullptr;
    Gdi& g = lf_gdi();
    std::lock_guard lock(g.mutex);
    auto* pen = new HPEN__;
    pen->colour = colour & 0xFFFFFF;
    pen->null = style == PS_NULL;
    g.objects.emplace(pen, pen);
    return pen;
}

HGDIOBJ GetStockObject(int object) {
    Gdi& g = lf_gdi();
    switch (object) {
    case WHITE_BRUSH:
        return &g.stockBrushes[0];
    case BLACK_BRUSH:
        return &g.stockBrushes[1];
    case NULL_BRUSH:
        return &g.stockBrushes[2];
    case DC_BRUSH:
        return &g.dcBrush;
    case WHITE_PEN:
        return &g.stockPens[0];
    case BLACK_PEN:
        return &g.stockPens[1];
    case NULL_PEN:
        return &g.stockPens[2];
    case DC_PEN:
        return &g.dcPen;
    case SYSTEM_FONT:
    case DEFAULT_GUI_FONT:
        return &g.font;
    default:
        return nullptr;
    }
}

HGDIOBJ SelectObject(HDC handle, HGDIOBJ object) {
    Gdi& g = lf_gdi();
    std::lock_guard lock(g.mutex);
    HDC__* dc = lf_context(g, handle);
    GdiObject* o = lf_anyObject(g, object);
    if (dc == nullptr || o == nullptr)
        return nullptr;
    switch (o->kind) {
    case ObjectKind::brush:
        return std::exchange(dc->state.brush, static_cast<HBRUSH__*>(object));
    case ObjectKind::pen:
        return std::exchange(dc->state.pen, static_cast<HPEN__*>(object));
    case ObjectKind::font:
        return std::exchange(dc->state.font, static_cast<HFONT__*>(object));
    case ObjectKind::bitmap: {
        auto* bitmap = static_cast<HBITMAP__*>(object);
        if (dc->window != nullptr || (bitmap->selectedIn != nullptr && bitmap->selectedIn != dc))
            return nullptr;
        HBITMAP previous = dc->state.bitmap;
        if (previous != nullptr && previous != bitmap)
            previous->selectedIn = nullptr;
        bitmap->selectedIn = dc;
        dc->state.bitmap = bitmap;
        return previous;
    }
    }
    return nullptr;
}

BOOL DeleteObject(HGDIOBJ object) {
    Gdi& g = lf_gdi();
    std::lock_guard lock(g.mutex);
    GdiObject* o = lf_anyObject(g, object);
    if (o == nullptr)
        return FALSE;
    if (o->stock)
        return TRUE;
    for (const HDC__* dc : g.contexts) {
        const DcState& s = dc->state;
        if (s.pen == object || s.brush == object || s.font == object || s.bitmap == object)
            return FALSE;
    }
    g.objects.erase(object);
    delete o;
    return TRUE;
}

int SaveDC(HDC handle) {
    Gdi& g = lf_gdi();
    std::lock_guard lock(g.mutex);
    HDC__* dc = lf_context(g, handle);
    return dc == nullptr ? 0 : lf_saveState(dc);
}

BOOL RestoreDC(HDC handle, int savedDc) {
    Gdi& g = lf_gdi();
    std::lock_guard lock(g.mutex);
    HDC__* dc = lf_context(g, handle);
    if (dc == nullptr || dc->saved.empty())
        return FALSE;
    const int level = savedDc < 0 ? static_cast<int>(dc->saved.size()) + 1 + savedDc : savedDc;
    if (level < 1 || level > static_cast<int>(dc->saved.size()))
        return FALSE;
    HBITMAP current = dc->state.bitmap;
    dc->state = dc->saved[static_cast<size_t>(level) - 1];
    dc->saved.resize(static_cast<size_t>(level) - 1);
    if (current != dc->state.bitmap) {
        if (current != nullptr && current->selectedIn == dc)
            current->selectedIn = nullptr;
        if (dc->state.bitmap != nullptr)
            dc->state.bitmap->selectedIn = dc;
    }
    return TRUE;
}

namespace {

template <class T> T lf_exchangeState(HDC handle, T DcState::*field, T value, T fallback) {
    Gdi& g = lf_gdi();
    std::lock_guard lock(g.mutex);
    HDC__* dc = lf_context(g, handle);
    return dc == nullptr ? fallback : std::exchange(dc->state.*field, value);
}

template <class T> T lf_readState(HDC handle, T DcState::*field, T fallback) {
    Gdi& g = lf_gdi();
    std::lock_guard lock(g.mutex);
    HDC__* dc = lf_context(g, handle);
    return dc == nullptr ? fallback : dc->state.*field;
}

} // namespace

COLORREF SetTextColor(HDC dc, COLORREF colour) {
    return lf_exchangeState(dc, &DcState::textColour, colour & 0xFFFFFF, CLR_INVALID);
}
COLORREF GetTextColor(HDC dc) {
    return lf_readState(dc, &DcState::textColour, CLR_INVALID);
}
COLORREF SetBkColor(HDC dc, COLORREF colour) {
    return lf_exchangeState(dc, &DcState::bkColour, colour & 0xFFFFFF, CLR_INVALID);
}
COLORREF GetBkColor(HDC dc) {
    return lf_readState(dc, &DcState::bkColour, CLR_INVALID);
}
int SetBkMode(HDC dc, int mode) {
    if (mode != TRANSPARENT && mode != OPAQUE)
        return 0;
    return lf_exchangeState(dc, &DcState::bkMode, mode, 0);
}
int GetBkMode(HDC dc) {
    return lf_readState(dc, &DcState::bkMode, 0);
}
COLORREF SetDCBrushColor(HDC dc, COLORREF colour) {
    return lf_exchangeState(dc, &DcState::dcBrushColour, colour & 0xFFFFFF, CLR_INVALID);
}
COLORREF GetDCBrushColor(HDC dc) {
    return lf_readState(dc, &DcState::dcBrushColour, CLR_INVALID);
}

int FillRect(HDC handle, const RECT* rect, HBRUSH brushHandle) {
    if (rect == nullptr)
        return 0;
    Gdi& g = lf_gdi();
    std::lock_guard lock(g.mutex);
    HDC__* dc = lf_context(g, handle);
    HBRUSH__* brush = lf_object<HBRUSH__>(g, brushHandle, ObjectKind::brush);
    Image* target = dc == nullptr ? nullptr : lf_target(g, dc);
    if (target == nullptr || brush == nullptr)
        return 0;
    if (!brush->null)
        lf_fill(*target, *rect, brush->dcColour ? dc->state.dcBrushColour : brush->colour);
    return 1;
}

namespace {

// Under the lock: the colour the context's pen draws in, nothing for a null pen.
std::optional<COLORREF> lf_penColour(const HDC__* dc) {
    const HPEN__* pen = dc->state.pen;
    if (pen == nullptr || pen->null)
        return std::nullopt;
    return pen->dcColour ? dc->state.dcPenColour : pen->colour;
}

} // namespace

BOOL Polyline(HDC handle, const POINT* points, int count) {
    if (points == nullptr || count < 2)
        return FALSE;
    Gdi& g = lf_gdi();
    std::lock_guard lock(g.mutex);
    HDC__* dc = lf_context(g, handle);
    Image* target = dc == nullptr ? nullptr : lf_target(g, dc);
    if (target == nullptr)
        return FALSE;
    if (const auto colour = lf_penColour(dc))
        for (int i = 1; i < count; ++i)
            lf_line(*target, points[i - 1], points[i], *colour);
    return TRUE;
}

BOOL MoveToEx(HDC handle, int x, int y, POINT* previous) {
    Gdi& g = lf_gdi();
    std::lock_guard lock(g.mutex);
    HDC__* dc = lf_context(g, handle);
    if (dc == nullptr)
        return FALSE;
    if (previous != nullptr)
        *previous = dc->state.position;
    dc->state.position = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC handle, int x, int y) {
    Gdi& g = lf_gdi();
    std::lock_guard lock(g.mutex);
    HDC__* dc = lf_context(g, handle);
    Image* target = dc == nullptr ? nullptr : lf_target(g, dc);
    if (target == nullptr)
        return FALSE;
    if (const auto colour = lf_penColour(dc))
        lf_line(*target, dc->state.position, POINT{x, y}, *colour);
    dc->state.position = POINT{x, y};
    return TRUE;
}

COLORREF SetPixel(HDC handle, int x, int y, COLORREF colour) {
    Gdi& g = lf_gdi();
    std::lock_guard lock(g.mutex);
    HDC__* dc = lf_context(g, handle);
    Image* target = dc == nullptr ? nullptr : lf_target(g, dc);
    if (target == nullptr || x < 0 || y < 0 || x >= target->width || y >= target->height)
        return CLR_INVALID;
    lf_put(*target, x, y, colour);
    return colour & 0xFFFFFF;
}

COLORREF GetPixel(HDC handle, int x, int y) {
    Gdi& g = lf_gdi();
    std::lock_guard lock(g.mutex);
    HDC__* dc = lf_context(g, handle);
    Image* target = dc == nullptr ? nullptr : lf_target(g, dc);
    if (target == nullptr || x < 0 || y < 0 || x >= target->width || y >= target->height)
        return CLR_INVALID;
    return target->pixel(x, y);
}

BOOL TextOutW(HDC handle, int x, int y, LPCWSTR text, int count) {
    if (text == nullptr || count < 0)
        return FALSE;
    const std::u32string points = lf_codePoints(text, count);
    const int width = lf_textWidth(points);
    Gdi& g = lf_gdi();
    std::lock_guard lock(g.mutex);
    HDC__* dc = lf_context(g, handle);
    Image* target = dc == nullptr ? nullptr : lf_target(g, dc);
    if (target == nullptr || !ovd::platform::textFaceAvailable())
        return FALSE;
    if (dc->state.bkMode == OPAQUE)
        lf_fill(*target, RECT{x, y, x + width, y + lf_cellHeight}, dc->state.bkColour);
    lf_drawGlyphs(*target, x, y, points, dc->state.textColour);
    return TRUE;
}

BOOL GetTextExtentPoint32W(HDC, LPCWSTR text, int count, SIZE* size) {
    if (text == nullptr || count < 0 || size == nullptr || !ovd::platform::textFaceAvailable())
        return FALSE;
    size->cx = lf_textWidth(lf_codePoints(text, count));
    size->cy = lf_cellHeight;
    return TRUE;
}

BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD rop) {
    if (rop != SRCCOPY || width < 0 || height < 0)
        return FALSE;
    {
        Gdi& g = lf_gdi();
        std::lock_guard lock(g.mutex);
        HDC__* dst = lf_context(g, destination);
        HDC__* src = lf_context(g, source);
        Image* to = dst == nullptr ? nullptr : lf_target(g, dst);
        Image* from = src == nullptr ? nullptr : lf_target(g, src);
        if (to == nullptr || from == nullptr)
            return FALSE;
        // Through a copy, so a copy within one bitmap reads what was there before.
        const Image copy = *from;
        // The part of the rectangle inside both bitmaps, row by row.
        const int left = std::max({0, -x, -sourceX});
        const int right = std::min({width, to->width - x, copy.width - sourceX});
        if (right > left) {
            for (int row = 0; row < height; ++row) {
                const int sy = sourceY + row, dy = y + row;
                if (sy < 0 || sy >= copy.height || dy < 0 || dy >= to->height)
                    continue;
                const size_t s = (static_cast<size_t>(sy) * copy.width + sourceX + left) * 3;
                const size_t d = (static_cast<size_t>(dy) * to->width + x + left) * 3;
                std::copy_n(&copy.rgb[s], static_cast<size_t>(right - left) * 3, &to->rgb[d]);
            }
        }
    }
    return TRUE;
}

// ---- Reading back --------------------------------------------------------------------------

namespace ovd::platform {

COLORREF Image::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height)
        return CLR_INVALID;
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return RGB(p[0], p[1], p[2]);
}

std::optional<Image> windowImage(HWND window) {
    Gdi& g = lf_gdi();
    std::lock_guard lock(g.mutex);
    auto it = g.surfaces.find(window);
    if (it == g.surfaces.end() || !IsWindow(window))
        return std::nullopt;
    return it->second.image;
}

uint64_t windowPaintCount(HWND window) {
    Gdi& g = lf_gdi();
    std::lock_guard lock(g.mutex);
    auto it = g.surfaces.find(window);
    return it == g.surfaces.end() ? 0 : it->second.paintCount;
}

std::optional<Image> contextImage(HDC handle) {
    Gdi& g = lf_gdi();
    std::lock_guard lock(g.mutex);
    HDC__* dc = lf_context(g, handle);
    Image* target = dc == nullptr ? nullptr : lf_target(g, dc);
    if (target == nullptr)
        return std::nullopt;
    return *target;
}

bool textFaceAvailable() {
    Face& f = lf_face();
    std::lock_guard lock(f.mutex);
    return lf_loadFace(f);
}

int textCellHeight() {
    return lf_cellHeight;
}

std::optional<ControlColours> controlColours(HWND control) {
    const auto state = windowState(control);
    if (!state || state->parent == nullptr)
        return std::nullopt;
    const UINT message = state->kind == ControlKind::edit ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC;
    HDC dc = CreateCompatibleDC(nullptr);
    // Outside every lock: the parent's window procedure runs here.
    const LRESULT result =
        SendMessageW(state->parent, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
    std::optional<ControlColours> colours;
    {
        Gdi& g = lf_gdi();
        std::lock_guard lock(g.mutex);
        auto* brush = lf_object<HBRUSH__>(g, reinterpret_cast<HGDIOBJ>(result), ObjectKind::brush);
        if (brush != nullptr && !brush->null) {
            colours = ControlColours{dc->state.textColour, dc->state.bkColour,
                                     brush->dcColour ? dc->state.dcBrushColour : brush->colour};
        }
    }
    DeleteDC(dc);
    return colours;
}

} // namespace ovd::platform
