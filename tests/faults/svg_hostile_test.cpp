// Hostile SVG and SVGZ files, run through the built program one at a time under an address-space
// limit: each ends in a correct drawing or in one line "Cannot read '{path}': ..." with status 1
// and nothing written. A document loads nothing beside itself: red pictures lie beside it, in
// its parent folder, behind a symlink and at absolute paths, and a local server listens; no
// drawing may show red, and no connection may arrive.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "faults_support.hpp"
#include "image_fixtures.hpp"
#include "svg_fixtures.hpp"
#include "written_png_reader.hpp"

namespace brimvane::faults {
namespace {

using test::gzipped;
using test::Pixel;
using test::svg_document;

// Where the references of a hostile document may point.
struct Surroundings {
    std::string outside_png;  // an absolute path outside the document's folder
    std::string server;       // "http://127.0.0.1:{port}"
};

// A TCP socket listening on a free local port; connections that reach it wait to be accepted.
class Listener {
  public:
    Listener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        auto* generic = reinterpret_cast<sockaddr*>(&address);
        if (fd_ < 0 || ::bind(fd_, generic, length) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, generic, &length) != 0) {
            throw std::runtime_error("cannot listen on a local port");
        }
        port_ = ntohs(address.sin_port);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    ~Listener() { ::close(fd_); }

    int port() const { return port_; }
    bool was_contacted() const {
        const int connection = ::accept(fd_, nullptr, nullptr);
        if (connection >= 0) {
            ::close(connection);
            return true;
        }
        return errno != EAGAIN && errno != EWOULDBLOCK;
    }

  private:
    int fd_;
    int port_ = 0;
};

const std::string SQUARE = R"x(width="64" height="64")x";

std::string drawing(const std::string& body) {
    return svg_document(SQUARE, body);
}

std::string repeated(const std::string& piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// `levels` groups of ten uses of the level below, over one line: 10^levels lines to draw.
std::string exponential_uses(int levels) {
    std::string defs = R"x(<path id="l0" d="M0 0 L64 64" stroke="#000"/>)x";
    for (int level = 1; level <= levels; ++level) {
        defs += "<g id=\"l" + std::to_string(level) + "\">" +
                repeated("<use href=\"#l" + std::to_string(level - 1) + "\"/>", 10) + "</g>";
    }
    return drawing("<defs>" + defs + "</defs><use href=\"#l" + std::to_string(levels) + "\"/>");
}

std::string billion_laughs() {
    std::string entities = R"x(<!ENTITY a0 "lol">)x";
    for (int i = 1; i <= 9; ++i) {
        entities += "<!ENTITY a" + std::to_string(i) + " \"" +
                    repeated("&a" + std::to_string(i - 1) + ";", 10) + "\">";
    }
    return "<?xml version=\"1.0\"?><!DOCTYPE svg [" + entities + "]>" +
           drawing(R"x(<text y="20">&a9;</text>)x");
}

std::string huge_canvas() {
    return svg_document(R"x(width="200000" height="200000")x",
                        R"x(<circle cx="100000" cy="100000" r="90000" fill="#ff0000"/>)x");
}

std::string damaged_byte(std::string bytes, std::size_t from_end) {
    bytes[bytes.size() - from_end] = static_cast<char>(bytes[bytes.size() - from_end] ^ 0x5a);
    return bytes;
}

constexpr Pixel CLEAR = {0, 0, 0, 0};
constexpr Pixel RED = {255, 0, 0, 255};

struct Hostile {
    const char* name;  // test name and file stem
    const char* suffix;
    std::function<std::string(const Surroundings&)> bytes;
    // Drawn: the centre pixel of the 16-pixel PNG. Refused: what the error line must hold.
    std::optional<Pixel> centre;
    const char* says = "";
};

const Hostile CASES[] = {
    // Entities and document types.
    {"ExternalEntity", ".svg",
     [](const Surroundings& s) {
         return R"x(<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY x SYSTEM "file://)x" +
                s.outside_png + "\">]>" + drawing(R"x(<text y="20">&x;</text>)x");
     },
     std::nullopt, "Entity 'x' not defined"},
    {"ExternalDocumentType", ".svg",
     [](const Surroundings& s) {
         return R"x(<?xml version="1.0"?><!DOCTYPE svg SYSTEM ")x" + s.server + R"x(/svg.dtd">)x" +
                drawing("");
     },
     CLEAR},
    {"BillionLaughs", ".svg", [](const Surroundings&) { return billion_laughs(); }, std::nullopt,
     "entity reference loop"},
    // References: none loads, whatever it points at.
    {"ImageBesideTheFile", ".svg",
     [](const Surroundings&) {
         return drawing(R"x(<image href="red.png" width="64" height="64"/>)x");
     },
     CLEAR},
    {"ImageInTheParentFolder", ".svg",
     [](const Surroundings&) {
         return drawing(R"x(<image xlink:href="../outside/red.png" width="64" height="64"/>)x");
     },
     CLEAR},
    {"ImageByAbsolutePathAndFileUrl", ".svg",
     [](const Surroundings& s) {
         return drawing("<image href=\"" + s.outside_png +
                        R"x(" width="64" height="64"/><image href="file://)x" + s.outside_png +
                        R"x(" width="64" height="64"/>)x");
     },
     CLEAR},
    {"ImageThroughASymlinkBeside", ".svg",
     [](const Surroundings&) {
         return drawing(R"x(<image href="link.png" width="64" height="64"/>)x");
     },
     CLEAR},
    {"ImageOverHttp", ".svg",
     [](const Surroundings& s) {
         return drawing(R"x(<image href=")x" + s.server +
                        R"x(/red.png" width="64" height="64"/>)x");
     },
     CLEAR},
    {"XInclude", ".svg",
     [](const Surroundings&) {
         return drawing(
             R"x(<xi:include xmlns:xi="http://www.w3.org/2001/XInclude" href="red.svg"/>)x"
             R"x(<xi:include xmlns:xi="http://www.w3.org/2001/XInclude" href="/etc/hostname" parse="text"/>)x");
     },
     CLEAR},
    {"CssImportsAndUrls", ".svg",
     [](const Surroundings& s) {
         return R"x(<?xml version="1.0"?><?xml-stylesheet type="text/css" href="red.css"?>)x" +
                drawing(R"x(<style>@import url("red.css"); @import url(")x" + s.server +
                        "/red.css\"); rect { fill: url(red.svg#red) }</style>"
                        R"x(<rect width="64" height="64" fill-opacity="0"/>)x");
     },
     CLEAR},
    // Sizes and structures that cost more than their bytes.
    {"HugeCanvasCostsOnlyTheRequestedSizes", ".svg",
     [](const Surroundings&) { return huge_canvas(); }, RED},
    {"HugeCanvasUnderAPngSuffix", ".png", [](const Surroundings&) { return huge_canvas(); }, RED},
    {"DeepNesting", ".svg",
     [](const Surroundings&) {
         return drawing(repeated("<g>", 100000) + repeated("</g>", 100000));
     },
     std::nullopt, "Excessive depth"},
    {"MillionElements", ".svg",
     [](const Surroundings&) {
         return drawing(repeated(R"x(<rect width="1" height="1"/>)x", 1000000));
     },
     std::nullopt, "more than 200000 elements"},
    {"RecursiveUse", ".svg",
     [](const Surroundings&) {
         return drawing(R"x(<g id="a"><use href="#b"/></g><g id="b"><use href="#a"/></g>)x"
                        R"x(<use href="#a"/><use id="c" href="#c"/>)x");
     },
     CLEAR},
    {"ExponentialUse", ".svg", [](const Surroundings&) { return exponential_uses(9); },
     std::nullopt, "referenced elements"},
    // A blur far wider than its region, and a pattern whose tile is far below a pixel, come out
    // transparent, as the reference renderer draws them; what matters is what they cost.
    {"HugeBlurAndFilterRegion", ".svg",
     [](const Surroundings&) {
         return svg_document(
             R"x(width="200000" height="200000")x",
             R"x(<filter id="f" x="-100" y="-100" width="200" height="200"><feGaussianBlur )x"
             R"x(stdDeviation="100000000"/></filter><rect width="200000" height="200000" )x"
             R"x(fill="#00f" filter="url(#f)"/>)x");
     },
     CLEAR},
    {"TinyPatternTilesOverALargeArea", ".svg",
     [](const Surroundings&) {
         return svg_document(
             R"x(width="200000" height="200000")x",
             R"x(<pattern id="p" width="0.001" height="0.001" patternUnits="userSpaceOnUse">)x"
             R"x(<rect width="0.001" height="0.001" fill="#00f"/></pattern>)x"
             R"x(<rect width="200000" height="200000" fill="url(#p)"/>)x");
     },
     CLEAR},
    {"FiftyMegabytesOfPathData", ".svg",
     [](const Surroundings&) {
         return drawing(
             repeated(R"x(<path d="M0 0)x" + repeated(" L1 2 3 4", 1000) + R"x(" stroke="#000"/>)x",
                      5000) +
             R"x(<rect x="24" y="24" width="16" height="16" fill="#00f"/>)x");
     },
     Pixel{0, 0, 255, 255}},
    {"PathDataInOneHugeAttribute", ".svg",
     [](const Surroundings&) {
         return drawing(R"x(<path d="M0 0)x" + repeated(" L1 2 3 4", 5000000) + "\"/>");
     },
     std::nullopt, "Cannot read"},
    // Broken containers and text.
    {"TruncatedSvgz", ".svgz",
     [](const Surroundings&) {
         const std::string packed = gzipped(test::svg_logo());
         return packed.substr(0, packed.size() / 2);
     },
     std::nullopt, "truncated or damaged"},
    {"SvgzWithDamagedData", ".svgz",
     [](const Surroundings&) { return damaged_byte(gzipped(test::svg_logo()), 40); }, std::nullopt,
     "truncated or damaged"},
    {"SvgzWithWrongChecksum", ".svgz",
     [](const Surroundings&) { return damaged_byte(gzipped(test::svg_logo()), 6); }, std::nullopt,
     "truncated or damaged"},
    {"SvgzUnpackingToAGigabyte", ".svgz",
     [](const Surroundings&) {
         return gzipped(drawing("") + std::string(std::size_t{1} << 30, ' '));
     },
     std::nullopt, "unpacks to more than 64 MiB"},
    {"TruncatedSvg", ".svg",
     [](const Surroundings&) {
         const std::string text = test::svg_logo();
         return text.substr(0, text.size() / 2);
     },
     std::nullopt, "the SVG document cannot be read"},
    {"InvalidUtf8", ".svg",
     [](const Surroundings&) { return drawing("<text y=\"20\">\xff\xfe\xc3</text>"); },
     std::nullopt, "not proper UTF-8"},
    {"DocumentThatIsNotSvg", ".svg",
     [](const Surroundings&) {
         return std::string(R"x(<?xml version="1.0"?><html xmlns="http://www.w3.org/1999/xhtml">)x"
                            R"x(<body><svg/></body></html>)x");
     },
     std::nullopt, "the content is not a BMP, GIF, ICO, JPEG, PNG, SVG, TIFF or WebP image"},
};

void PrintTo(const Hostile& c, std::ostream* out) {
    *out << c.name;
}

class HostileSvg : public testing::TestWithParam<Hostile> {};

bool shows_red(const Image& image) {
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        if (image.pixels[i] > 0 && image.pixels[i + 3] > 0) {
            return true;
        }
    }
    return false;
}

TEST_P(HostileSvg, DrawsCorrectlyOrEndsWithOneLineLoadingNothingBesideIt) {
    const Hostile& c = GetParam();
    Scratch scratch;
    const Listener server;
    const std::string red_png = test::encode_as(test::solid_image(8, 8, RED), ".png");
    const std::string red_svg =
        svg_document(SQUARE, R"x(<rect id="red" width="64" height="64" fill="#ff0000"/>)x");
    const fs::path outside = scratch.root() / "outside";
    fs::create_directories(outside);
    write_file(outside / "red.png", red_png);
    write_file(scratch.work() / "red.png", red_png);
    write_file(scratch.work() / "red.svg", red_svg);
    write_file(scratch.work() / "red.css", "rect { fill: #ff0000; fill-opacity: 1 }\n");
    fs::create_symlink(outside / "red.png", scratch.work() / "link.png");
    const Surroundings surroundings{(outside / "red.png").string(),
                                    "http://127.0.0.1:" + std::to_string(server.port())};
    const std::string file = std::string(c.name) + c.suffix;
    write_file(scratch.work() / file, c.bytes(surroundings));

    const Args args = {file, "--sizes", "16,32", "--formats", "png,ico,svg", "-o", "out", "--flat"};
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer needs an unlimited address space.
    const Outcome outcome = run_program(scratch, args);
#else
    const Outcome outcome = run_with_memory_limit(scratch, args, std::uint64_t{2} << 30);
#endif

    EXPECT_FALSE(outcome.hung);
    EXPECT_FALSE(server.was_contacted());
    if (c.centre) {
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.err, "");
        const Image small = test::decode_png(read_file(scratch.work() / "out" / "icon_16x16.png"));
        EXPECT_EQ(test::pixel_at(small, 8, 8), *c.centre);
        if (*c.centre != RED) {
            EXPECT_FALSE(shows_red(small));
            EXPECT_FALSE(
                shows_red(test::decode_png(read_file(scratch.work() / "out" / "icon_32x32.png"))));
        }
        EXPECT_EQ(files_under(scratch.work() / "out").size(), 5U);
        return;
    }
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "Processing " + file + "...\n");
    ASSERT_FALSE(outcome.err.empty());
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
    EXPECT_EQ(outcome.err.rfind("Cannot read '" + file + "': ", 0), 0U) << outcome.err;
    EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
    EXPECT_FALSE(fs::exists(scratch.work() / "out"));
}

INSTANTIATE_TEST_SUITE_P(Table, HostileSvg, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<Hostile>& param_info) {
                             return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace brimvane::faults
