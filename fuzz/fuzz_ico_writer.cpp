// Icon files: random renderings at random size lists written by encode_ico read back to the same
// pixels (icotool takes the entries out, libpng reads them), and icotool lists exactly those
// entries.

#include <unistd.h>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "brimvane/image.hpp"
#include "engine/encode/ico_writer.hpp"
#include "fuzz_renderings.hpp"
#include "fuzz_support.hpp"
#include "written_ico_reader.hpp"

namespace {

using namespace brimvane;
using fuzz::ByteSource;
using fuzz::rendering;
using fuzz::require;

// Sizes 1..256, mostly small (they are cheap, so more inputs run), with 256 and 1 made likely.
int entry_side(ByteSource& source) {
    // Five of the eight remainders fall to the default, so about five entries in eight have sides
    // of 1 to 48. The two ranged cases read a second byte: 10 leaves remainder 2, and a following
    // 255 gives 1 + 255 = 256.
    const std::uint8_t choice = source.next();
    switch (choice % 8) {
        case 0:
            return 256;
        case 1:
            return 1;
        case 2:
            return 1 + source.next() % 256;
        default:
            return 1 + source.next() % 48;
    }
}

std::string icotool_listing(const std::string& file) {
    // Standard error joins the listing, so a refusal carries icotool's own message and a warning
    // printed on success makes the comparison fail.
    const std::string command = "icotool -l '" + file + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    require(pipe != nullptr, "cannot run icotool");
    std::string text;
    char buffer[512];
    // libFuzzer's timeout alarm interrupts reads: retry those, stop only at the end.
    for (;;) {
        const ssize_t count = ::read(::fileno(pipe), buffer, sizeof buffer);
        if (count > 0) {
            // A read may return fewer bytes than the buffer holds and adds no terminator, so only
            // the counted bytes are appended.
            text.append(buffer, static_cast<std::size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            break;
        }
    }
    // Closing waits for icotool and returns its wait status, not the bare exit code: an exit with
    // 1 shows as 256.
    const int status = ::pclose(pipe);
    if (status != 0) {
        fuzz::broken("icotool refused our file (status " + std::to_string(status) + "): " + text);
    }
    return text;
}

void check_round_trip(std::string_view data) {
    ByteSource source(data);
    // From 1 to 6 entries, so the encoder never gets an empty list; a first byte of 13 gives 2.
    const int count = 1 + source.next() % 6;
    std::vector<Image> entries;
    entries.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Side and pixels come from the same running source, and sides may repeat, so entries are
        // matched by position below, not by size.
        entries.push_back(rendering(entry_side(source), source));
    }
    const std::string file = encode_ico(entries);
    const std::vector<Image> back = test::decode_ico(file);
    // The count must match first, because the loop indexes both lists by the same position.
    require(back.size() == entries.size(), "entry count changed");
    for (std::size_t i = 0; i < back.size(); ++i) {
        require(back[i].width == entries[i].width && back[i].height == entries[i].height,
                "entry size changed");
        require(back[i].pixels == entries[i].pixels, "entry pixels changed");
    }

    const auto path = fuzz::scratch_folder() / "round_trip.ico";
    fuzz::write_whole_file(path, file);
    std::string expected;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // icotool counts entries from 1 and the loop from 0.
        expected += "--icon --index=" + std::to_string(i + 1) +
                    " --width=" + std::to_string(entries[i].width) +
                    " --height=" + std::to_string(entries[i].height) +
                    " --bit-depth=32 --palette-size=0\n";
    }
    require(icotool_listing(path.string()) == expected, "icotool lists other entries");
}

}  // namespace

// An empty input still tests something: the source then yields zeros, giving one 256-pixel entry
// with every channel 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    check_round_trip(std::string_view(reinterpret_cast<const char*>(bytes), size));
    return 0;
}
