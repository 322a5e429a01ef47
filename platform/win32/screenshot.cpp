// PNG files of images and the screenshot of a window: its buffer with the child
// controls drawn over it.

#include "platform/win32/gdi.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace ovd::platform {

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

void lf_frame(HDC dc, RECT r, HPEN pen) {
    const POINT box[5] = {{r.left, r.top},
                          {r.right - 1, r.top},
                          {r.right - 1, r.bottom - 1},
                          {r.left, r.bottom - 1},
                          {r.left, r.top}};
    HGDIOBJ old = SelectObject(dc, pen);
    Polyline(dc, box, 5);
    // Polyline leaves out the last point, which is the first one again.
    SetPixel(dc, r.left, r.top, RGB(0x70, 0x70, 0x70));
    SelectObject(dc, old);
}

void lf_text(HDC dc, int x, int y, const ovd::wide_string& text, COLORREF colour) {
    SetTextColor(dc, colour);
    TextOutW(dc, x, y, text.c_str(), static_cast<int>(text.size()));
}

// A plain picture of one control: what the desktop layer's widget shows, near enough
// for a person looking at the file.
void lf_drawControl(HDC dc, const WindowState& c, HPEN framePen, HBRUSH white, HBRUSH face) {
    const RECT r = c.rect;
    const COLORREF textColour = c.enabled ? RGB(0, 0, 0) : RGB(0xA0, 0xA0, 0xA0);
    const int textY = r.top + ((r.bottom - r.top) - textCellHeight()) / 2;
    switch (c.kind) {
    case ControlKind::checkBox: {
        FillRect(dc, &r, white);
        lf_frame(dc, r, framePen);
        if (c.check == BST_CHECKED) {
            HPEN mark = CreatePen(PS_SOLID, 1, textColour);
            HGDIOBJ old = SelectObject(dc, mark);
            const POINT tick[3] = {
                {r.left + 2, r.top + 6}, {r.left + 5, r.bottom - 3}, {r.right - 2, r.top + 2}};
            Polyline(dc, tick, 3);
            const POINT tick2[3] = {
                {r.left + 2, r.top + 5}, {r.left + 5, r.bottom - 4}, {r.right - 2, r.top + 1}};
            Polyline(dc, tick2, 3);
            SelectObject(dc, old);
            DeleteObject(mark);
        }
        break;
    }
    case ControlKind::button:
        FillRect(dc, &r, face);
        lf_frame(dc, r, framePen);
        {
            SIZE size{};
            GetTextExtentPoint32W(dc, c.text.c_str(), static_cast<int>(c.text.size()), &size);
            lf_text(dc, r.left + ((r.right - r.left) - size.cx) / 2, textY, c.text, textColour);
        }
        break;
    case ControlKind::edit:
        FillRect(dc, &r, white);
        lf_frame(dc, r, framePen);
        lf_text(dc, r.left + 2, textY, c.text, textColour);
        break;
    case ControlKind::comboBox: {
        // A closed drop-down list: one line high, whatever height the list may drop to.
        const RECT box{r.left, r.top, r.right, r.top + 21};
        FillRect(dc, &box, white);
        lf_frame(dc, box, framePen);
        if (c.selection >= 0 && c.selection < static_cast<int>(c.items.size()))
            lf_text(dc, box.left + 3, box.top + 2, c.items[static_cast<size_t>(c.selection)], textColour);
        const RECT arrow{box.right - 14, box.top + 1, box.right - 1, box.bottom - 1};
        FillRect(dc, &arrow, face);
        HGDIOBJ old = SelectObject(dc, GetStockObject(BLACK_PEN));
        for (int i = 0; i < 4; ++i) {
            const POINT line[2] = {{arrow.left + 3 + i, box.top + 8 + i},
                                   {arrow.right - 3 - i, box.top + 8 + i}};
            Polyline(dc, line, 2);
        }
        SelectObject(dc, old);
        break;
    }
    case ControlKind::staticText:
        lf_text(dc, r.left, textY, c.text, textColour);
        break;
    case ControlKind::window:
        break;
    }
}

} // namespace

std::optional<Image> windowScreenshot(HWND window) {
    const auto base = windowImage(window);
    if (!base)
        return std::nullopt;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, base->width, base->height);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HDC windowDc = GetDC(window);
    BitBlt(dc, 0, 0, base->width, base->height, windowDc, 0, 0, SRCCOPY);
    ReleaseDC(window, windowDc);
    SetBkMode(dc, TRANSPARENT);
    HPEN framePen = CreatePen(PS_SOLID, 1, RGB(0x70, 0x70, 0x70));
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    HBRUSH face = CreateSolidBrush(RGB(0xE1, 0xE1, 0xE1));
    for (HWND child : childWindows(window)) {
        const auto state = windowState(child);
        if (state && state->visible)
            lf_drawControl(dc, *state, framePen, white, face);
    }
    auto image = contextImage(dc);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteObject(framePen);
    DeleteObject(white);
    DeleteObject(face);
    DeleteDC(dc);
    return image;
}

std::string writePng(const std::string& path, const Image& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.rgb.size() != static_cast<size_t>(image.width) * image.height * 3)
        return "the image is empty";
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file)
        return "cannot open " + path + " for writing";
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return "libpng could not start";
    }
    std::vector<png_bytep> rows(static_cast<size_t>(image.height));
    for (int y = 0; y < image.height; ++y)
        rows[static_cast<size_t>(y)] =
            const_cast<png_bytep>(&image.rgb[static_cast<size_t>(y) * image.width * 3]);
    // libpng reports its errors by jumping back here; nothing with a destructor lives
    // between here and the calls that may jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return "libpng failed writing " + path;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fflush(file.get()) != 0)
        return "cannot write " + path;
    return {};
}

std::optional<Image> readPng(const std::string& path) {
    png_image reader{};
    reader.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&reader, path.c_str()))
        return std::nullopt;
    reader.format = PNG_FORMAT_RGB;
    Image image;
    image.width = static_cast<int>(reader.width);
    image.height = static_cast<int>(reader.height);
    image.rgb.resize(PNG_IMAGE_SIZE(reader));
    if (!png_image_finish_read(&reader, nullptr, image.rgb.data(), 0, nullptr)) {
        png_image_free(&reader);
        return std::nullopt;
    }
    return image;
}

std::string saveWindowScreenshot(HWND window, const std::string& path) {
    const auto image = windowScreenshot(window);
    if (!image)
        return "the window has not been painted";
    return writePng(path, *image);
}

} // namespace ovd::platform
