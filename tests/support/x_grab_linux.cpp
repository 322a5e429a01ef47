#include "support/x_grab.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace ovd::test {

namespace {

uint32_t lf_big32(const std::vector<uint8_t>& data, size_t at) {
    return (uint32_t{data[at]} << 24) | (uint32_t{data[at + 1]} << 16) | (uint32_t{data[at + 2]} << 8) |
           uint32_t{data[at + 3]};
}

// One colour channel of a pixel value, scaled to 8 bits.
uint8_t lf_channel(uint32_t pixel, uint32_t mask) {
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const uint32_t value = (pixel & mask) >> shift;
    const uint32_t top = mask >> shift;
    return static_cast<uint8_t>(value * 255 / top);
}

bool lf_fail(std::string* error, const std::string& why) {
    if (error != nullptr)
        *error = why;
    return false;
}

} // namespace

std::optional<platform::Image> grabXWindow(unsigned long xid, std::string* error) {
    const std::string command = "xwd -silent -id " + std::to_string(xid) + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        lf_fail(error, "xwd could not be started");
        return std::nullopt;
    }
    std::vector<uint8_t> data;
    std::array<uint8_t, 65536> block{};
    for (size_t got; (got = std::fread(block.data(), 1, block.size(), pipe)) > 0;)
        data.insert(data.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
    const int status = ::pclose(pipe);
    // The dump's header: 25 big-endian 32-bit fields, then the window's name.
    if (status != 0 || data.size() < 100) {
        lf_fail(error, "xwd failed (status " + std::to_string(status) + ")");
        return std::nullopt;
    }
    const auto field = [&](int index) { return lf_big32(data, static_cast<size_t>(index) * 4); };
    const uint32_t headerSize = field(0);
    const uint32_t format = field(2);
    const uint32_t width = field(4);
    const uint32_t height = field(5);
    const uint32_t byteOrder = field(7);
    const uint32_t bitsPerPixel = field(11);
    const uint32_t bytesPerLine = field(12);
    const uint32_t redMask = field(14), greenMask = field(15), blueMask = field(16);
    const uint32_t colours = field(19);
    if (format != 2 || (bitsPerPixel != 32 && bitsPerPixel != 24)) {
        lf_fail(error, "not a true-colour pixmap dump");
        return std::nullopt;
    }
    const size_t pixelsAt = size_t{headerSize} + size_t{colours} * 12;
    if (data.size() < pixelsAt + size_t{bytesPerLine} * height) {
        lf_fail(error, "the dump is cut short");
        return std::nullopt;
    }
    platform::Image image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.rgb.resize(size_t{width} * height * 3);
    const uint32_t bytes = bitsPerPixel / 8;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const size_t at = pixelsAt + size_t{y} * bytesPerLine + size_t{x} * bytes;
            uint32_t pixel = 0;
            for (uint32_t b = 0; b < bytes; ++b) {
                const uint32_t byte = data[at + b];
                pixel |= byteOrder == 0 ? byte << (8 * b) : byte << (8 * (bytes - 1 - b));
            }
            uint8_t* out = &image.rgb[(size_t{y} * width + x) * 3];
            out[0] = lf_channel(pixel, redMask);
            out[1] = lf_channel(pixel, greenMask);
            out[2] = lf_channel(pixel, blueMask);
        }
    return image;
}

} // namespace ovd::test
