#include "ico_writer.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "encoder_test_support.hpp"
#include "file_io.hpp"
#include "png_encoder.hpp"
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
            alpha = (x + y) % 3 == 0 ? 0 : static_cast<std::uint8_t>(alpha | 1);
        }
    }
    return image;
}

struct DirectoryEntry {
    std::uint32_t width, height, colour_count, reserved, planes, bit_count, size, offset;
};

DirectoryEntry directory_entry(std::string_view ico, std::size_t index) {
    const std::size_t at = 6 + 16 * index;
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

bool mask_bit(std::string_view mask, std::size_t stride, std::size_t row, std::size_t x) {
    const auto byte = static_cast<std::uint8_t>(mask.at(row * stride + x / 8));
    return (byte & (0x80U >> (x % 8))) != 0;
}

class IcoLayout : public ::testing::Test {
  protected:
    // 33 pixels needs two mask words per row; 1 pixel is the smallest entry.
    const std::vector<Image> entries = {patterned_entry(16), test::disc_image(256),
                                        patterned_entry(1), patterned_entry(33)};
    const std::string ico = encode_ico(entries);
};

TEST_F(IcoLayout, DirectoryListsEntriesWithContiguousData) {
    ASSERT_GE(ico.size(), 6U + 16 * entries.size());
    EXPECT_EQ(test::read_u16_le(ico, 0), 0U);
    EXPECT_EQ(test::read_u16_le(ico, 2), 1U);
    EXPECT_EQ(test::read_u16_le(ico, 4), entries.size());

    std::uint32_t expected_offset = 6 + 16 * static_cast<std::uint32_t>(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        const DirectoryEntry entry = directory_entry(ico, i);
        const auto side = static_cast<std::uint32_t>(entries[i].width);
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
    for (const std::size_t index : {0U, 2U, 3U}) {
        SCOPED_TRACE("entry " + std::to_string(index));
        const Image& image = entries[index];
        const auto side = static_cast<std::size_t>(image.width);
        const DirectoryEntry entry = directory_entry(ico, index);
        const std::string_view data = std::string_view(ico).substr(entry.offset, entry.size);

        const std::size_t color_bytes = side * side * 4;
        const std::size_t mask_stride = (side + 31) / 32 * 4;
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
                wrong_mask_bits += mask_bit(mask, mask_stride, row, x) != (rgba[3] == 0);
            }
            for (std::size_t x = side; x < mask_stride * 8; ++x) {
                wrong_mask_bits += mask_bit(mask, mask_stride, row, x);  // padding stays clear
            }
        }
        EXPECT_EQ(wrong_pixels, 0);
        EXPECT_EQ(wrong_mask_bits, 0);
    }
}

TEST_F(IcoLayout, RoundTripsThroughDecodeIco) {
    const std::vector<Image> decoded = test::decode_ico(ico);
    ASSERT_EQ(decoded.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(decoded[i].width, entries[i].width) << i;
        EXPECT_EQ(decoded[i].height, entries[i].height) << i;
        EXPECT_TRUE(decoded[i].pixels == entries[i].pixels) << i;
    }
}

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

TEST(EncodeIco, IcotoolListsAndExtractsEveryEntry) {
    if (std::system("command -v icotool >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "icotool is not installed";
    }
    const std::vector<Image> entries = {patterned_entry(16), patterned_entry(33),
                                        test::disc_image(256)};
    const test::TempDir dir;
    const fs::path file = dir / "icon.ico";
    test::write_file(file, encode_ico(entries));

    const std::string listing = run_and_capture("icotool -l '" + file.string() + "' 2>&1");
    const std::regex line(R"(--icon --index=(\d+) --width=(\d+) --height=(\d+) --bit-depth=32)");
    std::vector<int> widths;
    for (auto it = std::sregex_iterator(listing.begin(), listing.end(), line);
         it != std::sregex_iterator(); ++it) {
        EXPECT_EQ((*it)[2], (*it)[3]);
        widths.push_back(std::stoi((*it)[2]));
    }
    EXPECT_EQ(widths, (std::vector<int>{16, 33, 256})) << listing;

    // icotool's own reader turns each entry back into the same pixels.
    ASSERT_EQ(std::system(
                  ("icotool -x -o '" + dir.path().string() + "' '" + file.string() + "'").c_str()),
              0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const int side = entries[i].width;
        const fs::path png = dir / ("icon_" + std::to_string(i + 1) + "_" + std::to_string(side) +
                                    "x" + std::to_string(side) + "x32.png");
        ASSERT_TRUE(fs::exists(png)) << png;
        const Image extracted = test::vips_decode(test::read_file(png));
        EXPECT_EQ(extracted.width, side);
        EXPECT_TRUE(extracted.pixels == entries[i].pixels) << png;
    }
}

TEST(EncodeIco, RejectsEntriesOutsideOneTo256Squares) {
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

// One 5x5 bitmap entry followed by one 6x6 PNG entry: small enough to mutate byte by byte.
std::string small_ico_with_png_entry() {
    std::string ico = encode_ico({patterned_entry(5), patterned_entry(6)});
    const std::string png = encode_png(patterned_entry(6));
    const DirectoryEntry second = directory_entry(ico, 1);
    ico.resize(second.offset);
    ico += png;
    test::put_u32_le(ico, 6 + 16 + 8, static_cast<std::uint32_t>(png.size()));
    return ico;
}

TEST(DecodeIco, ReadsPngEntriesOfAnySize) {
    const std::vector<Image> decoded = test::decode_ico(small_ico_with_png_entry());
    ASSERT_EQ(decoded.size(), 2U);
    EXPECT_TRUE(decoded[1].pixels == patterned_entry(6).pixels);
}

TEST(DecodeIco, RejectsMalformedData) {
    const std::string good = small_ico_with_png_entry();
    const std::size_t bitmap = directory_entry(good, 0).offset;
    const std::size_t png = directory_entry(good, 1).offset;
    struct Case {
        std::string name;
        std::size_t at;
        std::uint32_t value;
        int width;  // 2 or 4 bytes written little-endian at `at`
    };
    const std::vector<Case> cases = {
        {"ReservedNotZero", 0, 1, 2},
        {"CursorType", 2, 2, 2},
        {"NoEntries", 4, 0, 2},
        {"CountBeyondData", 4, 2000, 2},
        {"OffsetBeyondEnd", 6 + 12, static_cast<std::uint32_t>(good.size() + 1), 4},
        {"OffsetInsideDirectory", 6 + 12, 6, 4},
        {"SizeBeyondEnd", 6 + 8, static_cast<std::uint32_t>(good.size()), 4},
        {"SizeNearFourGiB", 6 + 16 + 8, 0xfffffff0U, 4},
        {"SizeCutsBitmap", 6 + 8, 60, 4},
        {"BitmapHeaderTooLarge", bitmap, 0xffffffffU, 4},
        {"BitmapHeaderTooSmall", bitmap, 12, 4},
        {"BitmapWidthZero", bitmap + 4, 0, 4},
        {"BitmapWidthHuge", bitmap + 4, 100000, 4},
        {"BitmapWidthNegative", bitmap + 4, 0xfffffffbU, 4},
        {"BitmapHeightOdd", bitmap + 8, 9, 4},
        {"BitmapHeightLargerThanData", bitmap + 8, 12, 4},
        {"BitmapTopDown", bitmap + 8, 0xfffffff6U, 4},
        {"BitmapTwentyFourBits", bitmap + 14, 24, 2},
        {"BitmapCompressed", bitmap + 16, 3, 4},
        {"PngChecksum", png + 8 + 8 + 13, 0, 2},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        if (c.width == 2) {
            test::put_u16_le(bytes, c.at, c.value);
        } else {
            test::put_u32_le(bytes, c.at, c.value);
        }
        EXPECT_THROW(test::decode_ico(bytes), Error) << c.name;
    }
    EXPECT_THROW(test::decode_ico(""), Error);
}

TEST(DecodeIco, RejectsEveryTruncation) {
    const std::string ico = small_ico_with_png_entry();
    for (std::size_t length = 0; length < ico.size(); ++length) {
        EXPECT_THROW(test::decode_ico(std::string_view(ico).substr(0, length)), Error) << length;
    }
}

TEST(DecodeIco, SurvivesRandomCorruption) {
    // Every outcome is fine except a crash, an out-of-bounds read or an exception of another kind.
    const std::string good = small_ico_with_png_entry();
    std::mt19937 random(1234);
    int decoded = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = good;
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < changes; ++i) {
            // Favour the directory and headers, where the bounds checks live.
            const std::size_t span =
                random() % 2 == 0 ? std::min<std::size_t>(bytes.size(), 120) : bytes.size();
            bytes[random() % span] = static_cast<char>(random());
        }
        try {
            decoded += static_cast<int>(test::decode_ico(bytes).size());
        } catch (const Error&) {
        }
    }
    EXPECT_GT(decoded, 0) << "some corruptions (pixel bytes) still decode";
}

}  // namespace
}  // namespace brimvane
