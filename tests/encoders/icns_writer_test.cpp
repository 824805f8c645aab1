/*
 * Checks encode_icns at three levels: the exact bytes of a small file, the types chosen for each
 * size, and the pixels that libicns and Pillow read back. The early tests take their PNGs from
 * png_with_header, while the reader tests share one set of fully encoded pictures, built on first
 * use. Each reader test gets its own temporary directory and a fresh copy of the shared file, so
 * it may overwrite that copy. The last test turns to the readers themselves and feeds them damaged
 * files.
 */
#include "engine/encode/icns_writer.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "brimvane/errors.hpp"
#include "encoder_test_support.hpp"
#include "engine/encode/png/png_encoder.hpp"
#include "file_io.hpp"
#include "temp_dir.hpp"
#include "written_icns_reader.hpp"

namespace brimvane {
namespace {

namespace fs = std::filesystem;
using detail::IcnsPicture;
using test::IcnsElement;

std::string big_endian(std::uint32_t value) {
    std::string bytes(4, '\0');
    test::put_u32_be(bytes, 0, value);
    return bytes;
}

// The length field counts the 8 header bytes as well as the data, so 24 bytes of data give 32. An
// entry in the table of contents has the same 8-byte form, which lets one helper build both.
std::string header(std::string_view code, std::size_t data_size) {
    return std::string(code) + big_endian(static_cast<std::uint32_t>(8 + data_size));
}

TEST(EncodeIcns, WritesTheTableOfContentsThenEachTypeOfEachPictureInTypeOrder) {
    const std::string png_16 = test::png_with_header(16, 16);
    const std::string png_32 = test::png_with_header(32, 32);
    // Given largest first: the file still follows the order of the types.
    const std::string icns = encode_icns({{32, png_32}, {16, png_16}});

    // Three elements follow the table, so its data is 3 * 8 = 24 bytes. The 32-pixel PNG is stored
    // in full twice, under icp5 and again under ic11.
    const std::string body =
        header("TOC ", 24) + header("icp4", png_16.size()) + header("icp5", png_32.size()) +
        header("ic11", png_32.size()) + header("icp4", png_16.size()) + png_16 +
        header("icp5", png_32.size()) + png_32 + header("ic11", png_32.size()) + png_32;
    // The outer length covers the entire file, its own 8 bytes included.
    EXPECT_EQ(icns, "icns" + big_endian(static_cast<std::uint32_t>(8 + body.size())) + body);
}

// The types are listed in file order, which need not follow the order of the sizes.
struct TypesCase {
    std::vector<int> sizes;
    std::vector<std::string> types;
};

class IcnsTypes : public ::testing::TestWithParam<TypesCase> {};

TEST_P(IcnsTypes, EachSizeGoesInUnderEveryTypeOfItsPixels) {
    std::vector<std::string> pngs;
    for (const int size : GetParam().sizes) {
        pngs.push_back(test::png_with_header(size, size));
    }
    // All PNGs are stored before the first picture is made, because a growing vector could move
    // the strings the pictures refer to.
    std::vector<IcnsPicture> pictures;
    for (std::size_t i = 0; i < pngs.size(); ++i) {
        pictures.push_back({GetParam().sizes[i], pngs[i]});
    }
    std::vector<std::string> types;
    for (const IcnsElement& element : test::icns_structure(encode_icns(pictures))) {
        types.push_back(element.type);
    }
    EXPECT_EQ(types, GetParam().types);
}

// In the last row 16, 64 and 1024 give one type each and 256 gives two, five elements in all. The
// order is that of the type table, not the alphabet: ic12 comes before ic08.
INSTANTIATE_TEST_SUITE_P(
    Sizes, IcnsTypes,
    ::testing::Values(TypesCase{{16}, {"icp4"}}, TypesCase{{32}, {"icp5", "ic11"}},
                      TypesCase{{64}, {"ic12"}}, TypesCase{{128}, {"ic07"}},
                      TypesCase{{256}, {"ic08", "ic13"}}, TypesCase{{512}, {"ic09", "ic14"}},
                      TypesCase{{1024}, {"ic10"}},
                      TypesCase{{1024, 16, 256, 64}, {"icp4", "ic12", "ic08", "ic13", "ic10"}}));

TEST(IcnsSizes, KeepsTheSizesThatHaveATypeAscendingAndOnce) {
    // 800 is dropped, not rounded to a neighbouring size.
    EXPECT_EQ(detail::icns_sizes({32, 64, 128, 256, 512, 800, 1024}),
              (std::vector<int>{32, 64, 128, 256, 512, 1024}));
    // A repeated size comes back once, which matters because encode_icns refuses the same size
    // twice.
    EXPECT_EQ(detail::icns_sizes({64, 16, 64}), (std::vector<int>{16, 64}));
    EXPECT_EQ(detail::icns_sizes({1, 15, 17, 24, 48, 96, 2048}), std::vector<int>{});
    EXPECT_EQ(detail::icns_sizes({}), std::vector<int>{});
}

TEST(EncodeIcns, RefusesWhatNoTypeHoldsOrWhatIsNoPngOfItsSize) {
    const std::string png_16 = test::png_with_header(16, 16);
    const std::string png_48 = test::png_with_header(48, 48);
    std::string not_png = png_16;
    not_png[1] = 'Q';
    // In order: no pictures, a size without a type, one size twice, a 16-pixel PNG declared as 32,
    // a broken signature, and a PNG cut after 20 bytes. Those 20 bytes hold the signature, the
    // first chunk's length and type, and the width, so the height is missing.
    const std::vector<std::vector<IcnsPicture>> refused = {
        {},
        {{48, png_48}},
        {{16, png_16}, {16, png_16}},
        {{32, png_16}},
        {{16, not_png}},
        {{16, std::string_view(png_16).substr(0, 20)}},
    };
    for (std::size_t i = 0; i < refused.size(); ++i) {
        EXPECT_THROW(encode_icns(refused[i]), InvalidValue) << "case " << i;
    }
}

// Every size of the type table, each picture a different one, with partial and zero alpha; made
// once for the tests below.
struct ReaderFixture {
    std::map<int, std::pair<Image, std::string>> pictures;  // by size: the image and its PNG
    std::string icns;
};

const ReaderFixture& reader_fixture() {
    // The lambda runs once, on the first call, and later calls return the same object, so the
    // seven pictures are encoded a single time.
    static const ReaderFixture FIXTURE = [] {
        ReaderFixture made;
        for (const int size : {16, 32, 64, 128, 256, 512, 1024}) {
            Image image = size <= 64
                              ? test::noise_image(size, size, static_cast<std::uint32_t>(size))
                              : test::disc_image(size);
            // Encoding has to come before the next line, which moves the pixels out of the image.
            std::string png = encode_png(image);
            made.pictures.emplace(size, std::make_pair(std::move(image), std::move(png)));
        }
        std::vector<IcnsPicture> pictures;
        for (const auto& [size, picture] : made.pictures) {
            pictures.push_back({size, picture.second});
        }
        made.icns = encode_icns(pictures);
        return made;
    }();
    return FIXTURE;
}

class IcnsReaders : public ::testing::Test {
  protected:
    static const Image& image(int size) { return reader_fixture().pictures.at(size).first; }
    static const std::string& png(int size) { return reader_fixture().pictures.at(size).second; }

    void SetUp() override { test::write_file(file_, icns_); }

    const std::string& icns_ = reader_fixture().icns;
    // Members are initialised in declaration order, so the directory must stay above the path
    // built from it.
    const test::TempDir dir_;
    const fs::path file_ = dir_ / "icon.icns";
};

TEST_F(IcnsReaders, LibicnsListsEveryTypeWithItsPngAsData) {
    const std::vector<IcnsElement> expected = {
        {"icp4", png(16).size()},   {"icp5", png(32).size()},  {"ic11", png(32).size()},
        {"ic12", png(64).size()},   {"ic07", png(128).size()}, {"ic08", png(256).size()},
        {"ic13", png(256).size()},  {"ic09", png(512).size()}, {"ic14", png(512).size()},
        {"ic10", png(1024).size()},
    };
    EXPECT_EQ(test::libicns_listing(file_), expected);
    EXPECT_EQ(test::icns_structure(icns_), expected);
}

TEST_F(IcnsReaders, LibicnsExtractsTheTypesItKnowsWithTheSamePixels) {
    const std::map<int, Image> pictures = test::libicns_pictures(file_);
    ASSERT_EQ(pictures.size(), 3U);
    for (const int size : {256, 512, 1024}) {
        SCOPED_TRACE(size);
        ASSERT_EQ(pictures.count(size), 1U);
        EXPECT_EQ(pictures.at(size).pixels, image(size).pixels);
    }
}

TEST_F(IcnsReaders, PillowReadsEveryPictureWithTheSamePixels) {
    const std::vector<test::PillowPicture> pictures = test::pillow_pictures(file_);
    // Points times scale is the side in pixels: 16@2 and 32@1 are both the 32-pixel picture.
    // Counting the reads makes a picture returned twice fail as well as a missing one.
    std::map<std::pair<int, int>, int> read;  // (points, scale) -> how often
    for (const test::PillowPicture& picture : pictures) {
        const int side = picture.points * picture.scale;
        SCOPED_TRACE(std::to_string(picture.points) + "@" + std::to_string(picture.scale));
        ++read[{picture.points, picture.scale}];
        ASSERT_EQ(picture.image.width, side);
        EXPECT_EQ(picture.image.pixels, image(side).pixels);
    }
    const std::map<std::pair<int, int>, int> expected = {
        {{16, 1}, 1},  {{32, 1}, 1},  {{16, 2}, 1},  {{32, 2}, 1},  {{128, 1}, 1},
        {{256, 1}, 1}, {{128, 2}, 1}, {{512, 1}, 1}, {{256, 2}, 1}, {{512, 2}, 1},
    };
    EXPECT_EQ(read, expected);
}

// The readers must refuse a broken file, or the checks above would pass on one. Pillow alone is
// not enough: it reads a last PNG that lacks the end of its final checksum.
TEST_F(IcnsReaders, RefuseFilesCutShortOrWithAWrongTableOfContents) {
    // 4 bytes end inside the file header, and 20 end four bytes into the first table entry (8 + 8
    // + 4). The last length lacks a single byte.
    for (const std::size_t length :
         {std::size_t{4}, std::size_t{20}, icns_.size() / 2, icns_.size() - 1}) {
        const std::string cut = icns_.substr(0, length);
        EXPECT_THROW(test::icns_structure(cut), Error) << length;
        test::write_file(file_, cut);
        EXPECT_THROW(test::libicns_listing(file_), Error) << length;
        if (length < icns_.size() / 2 + 1) {
            EXPECT_THROW(test::pillow_pictures(file_), Error) << length;
        }
    }
    std::string wrong_contents = icns_;
    // 16 skips the file header and the table's own header, 8 skips the first entry, and 3 reaches
    // the last letter of the type. The table then says icpx while the element is still icp5, with
    // no length changed.
    wrong_contents[16 + 8 + 3] = 'x';  // the second type the table lists
    EXPECT_THROW(test::icns_structure(wrong_contents), Error);
}

}  // namespace
}  // namespace brimvane
