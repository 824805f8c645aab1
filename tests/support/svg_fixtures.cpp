/*
 * Makes SVG text, plain or gzip-packed, and obtains a reference picture of an SVG file from an
 * external renderer. svg_logo builds on svg_document, while gzipped works on whatever text it is
 * given. rsvg_reference runs rsvg-convert into a temporary folder, waits for it, and decodes the
 * PNG it left there before the folder goes away.
 */
#include "svg_fixtures.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "file_io.hpp"
#include "temp_dir.hpp"
#include "written_png_reader.hpp"

namespace brimvane::test {

std::string svg_document(std::string_view attributes, std::string_view body) {
    // Both arguments go in verbatim, so the caller must escape them; a root attribute that repeats
    // one of the two namespace declarations would make the XML malformed.
    std::string text =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" "
        "xmlns:xlink=\"http://www.w3.org/1999/xlink\" ";
    text += attributes;
    text += ">";
    text += body;
    text += "</svg>\n";
    return text;
}

std::string svg_logo() {
    // The circle's raw string has the delimiter x because its text contains `)"` after url(#g,
    // which would end a plain raw string early.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" +
           svg_document(
               R"(viewBox="0 0 48 48")",
               R"(<defs><radialGradient id="g" cx="0.35" cy="0.3" r="0.8">)"
               R"(<stop offset="0" stop-color="#7fd4ff"/><stop offset="1" stop-color="#1a3c8f"/>)"
               R"(</radialGradient></defs>)"
               R"x(<circle cx="24" cy="24" r="20" fill="url(#g)"/>)x"
               R"(<circle cx="24" cy="24" r="22.5" fill="none" stroke="#ffb000" stroke-width="1"/>)"
               R"(<path d="M10 38 L38 10" stroke="#ffffff" stroke-width="1.5" opacity="0.8"/>)"
               R"(<rect x="30.3" y="30.3" width="7" height="7" fill="#e0245e" fill-opacity="0.6"/>)");
}

std::string gzipped(std::string_view text) {
    // Zeroed allocator fields make zlib use its own default allocation functions.
    z_stream stream{};
    // Adding 16 to the window bits (16 + 15 = 31) selects a gzip wrapper instead of a zlib one.
    if (deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("cannot start zlib");
    }
    // deflateBound gives an upper limit on the packed size, so one call with Z_FINISH can complete
    // the stream.
    std::string packed(deflateBound(&stream, text.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = static_cast<uInt>(packed.size());
    const int status = deflate(&stream, Z_FINISH);
    // Cuts the buffer from the upper limit down to the bytes really produced.
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    // Checked after deflateEnd, so that zlib's state is released on failure too.
    if (status != Z_STREAM_END) {
        throw std::runtime_error("cannot pack the text");
    }
    return packed;
}

Image rsvg_reference(const fs::path& path, int width, int height) {
    const TempDir folder;
    const fs::path out = folder / "reference.png";
    std::array<std::string, 8> arguments = {
        "rsvg-convert",         "-w", std::to_string(width), "-h",
        std::to_string(height), "-o", out.string(),          path.string()};
    // One slot longer than the arguments and value-initialised, so the last pointer stays null, as
    // the spawn call requires.
    std::array<char*, arguments.size() + 1> argv{};
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        argv.at(i) = arguments.at(i).data();
    }
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "rsvg-convert", nullptr, nullptr, argv.data(), environ);
    if (spawned != 0) {
        throw std::system_error(spawned, std::generic_category(), "cannot run rsvg-convert");
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "cannot wait for rsvg-convert");
        }
    }
    // The exit status means something only after a normal exit, so a run ended by a signal is
    // caught first.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("rsvg-convert failed on " + path.string());
    }
    return decode_png(read_file(out));
}

}  // namespace brimvane::test
