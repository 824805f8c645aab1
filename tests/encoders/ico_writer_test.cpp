/*
 * Takes apart the files encode_ico writes, first field by field and then through icotool and
 * libpng. The layout tests share four pictures with sides 16, 256, 1 and 33, and use the offsets
 * and sizes in the directory to cut out each entry's data. The 256 entry must be a PNG, the
 * smaller ones bottom-up bitmaps followed by a transparency mask. The remaining tests cover
 * icotool's listing, refused input, and how decode_ico treats cut files, since the round trip
 * relies on it.
 */
#include "engine/encode/ico_writer.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "brimvane/errors.hpp"
#include "encoder_test_support.hpp"
#include "engine/encode/png/png_encoder.hpp"
#include "file_io.hpp"
#include "temp_dir.hpp"
#include "written_ico_reader.hpp"

namespace brimvane {
namespace {

namespace fs = std::filesystem;

// Alpha 0 on every third diagonal, partial alpha elsewhere, and colours that differ per pixel so
// that row order and channel order both show.
Image patterned_entry(int size) {
    Image image = test::noise_image(size, size, static_cast<std::uint32_t>(size));
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            auto& alpha = image.pixels[(static_cast<std::size_t>(y) * size + x) * 4 + 3];
            // Setting the lowest bit keeps a noise alpha of 0 from adding a transparent pixel off
            // the diagonals: 0 becomes 1. The only pixel of a size 1 image lies on a diagonal (0 +
            // 0), so it is transparent.
            alpha = (x + y) % 3 == 0 ? 0 : static_cast<std::uint8_t>(alpha | 1);
        }
    }
    return image;
}

// Filled by position in directory_entry, so the fields must keep the order they have in the file.
struct DirectoryEntry {
    std::uint32_t width, height, colour_count, reserved, planes, bit_count, size, offset;
};

DirectoryEntry directory_entry(std::string_view ico, std::size_t index) {
    // Entries of 16 bytes follow a 6-byte header, so entry 1 starts at byte 22.
    const std::size_t at = 6 + 16 * index;
    // The cast to an unsigned byte keeps values above 127 from being sign-extended when they are
    // widened to 32 bits.
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(ico.at(at + i)); };
    return {byte(0),
            byte(1),
            byte(2),
            byte(3),
            test::read_u16_le(ico, at + 4),
            test::read_u16_le(ico, at + 6),
            test::read_u32_le(ico, at + 8),
            test::read_u32_le(ico, at + 12)};
}

// Bits run from the high end of each byte. Pixel 33 is in byte 4 of its row, under 0x80 >> 1 =
// 0x40.
bool mask_bit(std::string_view mask, std::size_t stride, std::size_t row, std::size_t x) {
    const auto byte = static_cast<std::uint8_t>(mask.at(row * stride + x / 8));
    return (byte & (0x80U >> (x % 8))) != 0;
}

class IcoLayout : public ::testing::Test {
  protected:
    // 33 pixels needs two mask words per row; 1 pixel is the smallest entry.
    const std::vector<Image> entries = {patterned_entry(16), test::disc_image(256),
                                        patterned_entry(1), patterned_entry(33)};
    // Must stay below entries, which it is encoded from. The tests pick entries by position, with
    // the 256 picture at index 1.
    const std::string ico = encode_ico(entries);
};

TEST_F(IcoLayout, DirectoryListsEntriesWithContiguousData) {
    ASSERT_GE(ico.size(), 6U + 16 * entries.size());
    EXPECT_EQ(test::read_u16_le(ico, 0), 0U);
    EXPECT_EQ(test::read_u16_le(ico, 2), 1U);
    EXPECT_EQ(test::read_u16_le(ico, 4), entries.size());

    // Data starts right behind the directory, at 6 + 16 * 4 = 70. Adding each entry's size gives
    // the offset the next one must have, so both gaps and overlaps show.
    std::uint32_t expected_offset = 6 + 16 * static_cast<std::uint32_t>(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        const DirectoryEntry entry = directory_entry(ico, i);
        const auto side = static_cast<std::uint32_t>(entries[i].width);
        // One byte cannot hold 256, so the format writes it as 0.
        EXPECT_EQ(entry.width, side == 256 ? 0 : side);
        EXPECT_EQ(entry.height, side == 256 ? 0 : side);
        EXPECT_EQ(entry.colour_count, 0U);
        EXPECT_EQ(entry.reserved, 0U);
        EXPECT_EQ(entry.planes, 1U);
        EXPECT_EQ(entry.bit_count, 32U);
        EXPECT_EQ(entry.offset, expected_offset);
        expected_offset += entry.size;
    }
    EXPECT_EQ(expected_offset, ico.size()) << "data ends where the file ends";
}

TEST_F(IcoLayout, StoresThe256EntryAsOurPng) {
    const DirectoryEntry entry = directory_entry(ico, 1);
    EXPECT_EQ(ico.substr(entry.offset, entry.size), encode_png(entries[1]));
    // Handing in the PNG the caller already has gives the very same file.
    EXPECT_EQ(encode_ico(entries, encode_png(entries[1])), ico);
}

TEST_F(IcoLayout, StoresSmallerEntriesAsBottomUpBgraBitmapsWithAndMask) {
    // Index 1 is left out because the 256 entry is a PNG, not a bitmap.
    for (const std::size_t index : {0U, 2U, 3U}) {
        SCOPED_TRACE("entry " + std::to_string(index));
        const Image& image = entries[index];
        const auto side = static_cast<std::size_t>(image.width);
        const DirectoryEntry entry = directory_entry(ico, index);
        const std::string_view data = std::string_view(ico).substr(entry.offset, entry.size);

        const std::size_t color_bytes = side * side * 4;
        // A mask row takes one bit per pixel, rounded up to whole 4-byte words: 4 bytes for sides
        // 1 and 16, 8 bytes for side 33.
        const std::size_t mask_stride = (side + 31) / 32 * 4;
        // For side 33 this is 40 + 4356 + 264 = 4660 bytes. It is asserted because the loop below
        // reads the colours through a raw pointer, which relies on this size.
        ASSERT_EQ(data.size(), 40 + color_bytes + mask_stride * side);
        EXPECT_EQ(test::read_u32_le(data, 0), 40U);
        EXPECT_EQ(test::read_u32_le(data, 4), side);
        EXPECT_EQ(test::read_u32_le(data, 8), 2 * side) << "height counts colour and mask rows";
        EXPECT_EQ(test::read_u16_le(data, 12), 1U);
        EXPECT_EQ(test::read_u16_le(data, 14), 32U);
        EXPECT_EQ(test::read_u32_le(data, 16), 0U) << "BI_RGB";
        EXPECT_EQ(test::read_u32_le(data, 20), color_bytes + mask_stride * side);

        const std::string_view colors = data.substr(40, color_bytes);
        const std::string_view mask = data.substr(40 + color_bytes);
        // Mismatches are counted so that a wrong layout gives one failure per entry, not one per
        // pixel.
        int wrong_pixels = 0;
        int wrong_mask_bits = 0;
        for (std::size_t y = 0; y < side; ++y) {
            const std::size_t row = side - 1 - y;  // stored bottom-up
            for (std::size_t x = 0; x < side; ++x) {
                const auto* rgba = &image.pixels[(y * side + x) * 4];
                const auto* bgra =
                    reinterpret_cast<const std::uint8_t*>(colors.data()) + (row * side + x) * 4;
                wrong_pixels += bgra[0] != rgba[2] || bgra[1] != rgba[1] || bgra[2] != rgba[0] ||
                                bgra[3] != rgba[3];
                // The mask bit is set exactly where alpha is 0; an alpha of 1 leaves it clear.
                wrong_mask_bits += mask_bit(mask, mask_stride, row, x) != (rgba[3] == 0);
            }
            // For side 33 these are bits 33 to 63 of each row.
            for (std::size_t x = side; x < mask_stride * 8; ++x) {
                wrong_mask_bits += mask_bit(mask, mask_stride, row, x);  // padding stays clear
            }
        }
        EXPECT_EQ(wrong_pixels, 0);
        EXPECT_EQ(wrong_mask_bits, 0);
    }
}

// icotool takes the entries out and libpng reads them: the bitmaps' row and channel order and the
// 256 entry's pixels, seen by code that is not ours.
TEST_F(IcoLayout, IcotoolAndLibpngReadEveryEntryBack) {
    const std::vector<Image> decoded = test::decode_ico(ico);
    ASSERT_EQ(decoded.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(decoded[i].width, entries[i].width) << i;
        EXPECT_EQ(decoded[i].height, entries[i].height) << i;
        // Comparing inside EXPECT_TRUE keeps a failure from printing whole pixel buffers.
        EXPECT_TRUE(decoded[i].pixels == entries[i].pixels) << i;
    }
}

// Output is gathered in pieces of at most 511 characters, so longer lines are joined again. If the
// pipe cannot be opened the result is empty, and the caller's check of the widths then fails.
std::string run_and_capture(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    pclose(pipe);
    return output;
}

TEST(EncodeIco, IcotoolListsEveryEntryAs32BitsWithoutPalette) {
    const std::vector<Image> entries = {patterned_entry(16), patterned_entry(33),
                                        test::disc_image(256)};
    const test::TempDir dir;
    const fs::path file = dir / "icon.ico";
    test::write_file(file, encode_ico(entries));

    // Error output goes into the listing too, so the failure message below shows what icotool
    // complained about.
    const std::string listing = run_and_capture("icotool -l '" + file.string() + "' 2>&1");
    // Depth 32 and palette size 0 are fixed in the pattern: an entry listed with other values does
    // not match, and its width is then missing from the result.
    const std::regex line(
        R"(--icon --index=(\d+) --width=(\d+) --height=(\d+) --bit-depth=32 --palette-size=0)");
    std::vector<int> widths;
    for (auto it = std::sregex_iterator(listing.begin(), listing.end(), line);
         it != std::sregex_iterator(); ++it) {
        EXPECT_EQ((*it)[2], (*it)[3]);
        widths.push_back(std::stoi((*it)[2]));
    }
    EXPECT_EQ(widths, (std::vector<int>{16, 33, 256})) << listing;
}

TEST(EncodeIco, RejectsEntriesOutsideOneTo256Squares) {
    // In order: no entries, a picture that is not square, an empty one after a valid one, a side
    // one pixel too large, and a 4x4 picture with 63 of its 64 bytes.
    const std::vector<std::vector<Image>> bad = {
        {},
        {test::solid_image(16, 8, {1, 2, 3, 4})},
        {test::solid_image(16, 16, {1, 2, 3, 4}), Image{0, 0, {}}},
        {test::solid_image(257, 257, {1, 2, 3, 4})},
        {Image{4, 4, std::vector<std::uint8_t>(63)}},
    };
    for (const auto& entries : bad) {
        EXPECT_THROW(encode_ico(entries), InvalidValue) << entries.size() << " entries";
    }
}

// The faults tests take a file that decode_ico reads for a whole one: a file cut anywhere is
// refused.
TEST(DecodeIco, RefusesEveryTruncation) {
    // Sides 5 and 6 give bitmaps of 40 + 100 + 20 = 160 and 40 + 144 + 24 = 208 bytes. With 38
    // bytes of header and directory the file has 406 bytes, few enough to try each shorter length.
    const std::string ico = encode_ico({patterned_entry(5), patterned_entry(6)});
    // Without this check the loop would also pass with a reader that refuses everything.
    ASSERT_EQ(test::decode_ico(ico).size(), 2U);
    for (std::size_t length = 0; length < ico.size(); ++length) {
        EXPECT_THROW(test::decode_ico(std::string_view(ico).substr(0, length)), Error) << length;
    }
}

}  // namespace
}  // namespace brimvane
