// The per-image driver and the batch driver: decode once, render each distinct size once, encode
// each rendering once, then write the formats in the order asked for.

#include "brimvane/converter.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <future>
#include <memory>
#include <new>
#include <numeric>
#include <string>
#include <system_error>
#include <utility>

#include "brimvane/kit_settings.hpp"
#include "common/parallel.hpp"
#include "common/text.hpp"
#include "engine/decode/decode.hpp"
#include "engine/encode/icns_writer.hpp"
#include "engine/encode/ico_writer.hpp"
#include "engine/encode/svg_writer.hpp"
#include "engine/output/placement.hpp"
#include "render_set.hpp"

namespace brimvane {

namespace fs = std::filesystem;
using detail::Rendering;
using detail::RenderingSet;

namespace {

using OutputList = std::vector<fs::path>;

void report(const ProgressSink& progress, const std::string& message) {
    if (progress) {
        progress(message);
    }
}

std::string sized_name(const ConversionOptions& options, int size, std::string_view suffix) {
    return fmt::format("{}_{}x{}{}", options.base_name, size, size, suffix);
}

// ---- The format steps ----

// Where the files of one image go, and what the run around it must not replace.
struct ImageWrite {
    const ConversionOptions& options;
    OutputList& written;
    detail::RunLedger& ledger;
    const ProgressSink& progress;
};

void png_step(const ImageWrite& out, const RenderingSet& set) {
    const ConversionOptions& options = out.options;
    for (const Rendering& rendering : set) {
        const fs::path path = detail::write_placed(
            options, Format::png, sized_name(options, rendering.size, ".png"),
            [&](const fs::path& at, bool replace) {
                return detail::write_output(at, rendering.png, replace);
            },
            out.ledger);
        out.written.push_back(path);
        report(out.progress,
               fmt::format("PNG {0}x{0}: {1}", rendering.size, path.filename().string()));
    }
}

// One icon file per image, made alongside the renderings (see render_set); an error in making it
// surfaces here, after the formats before it are written.
void ico_step(const ImageWrite& out, const detail::IconFile& icon) {
    const ConversionOptions& options = out.options;
    const std::vector<int> sizes = detail::ico_sizes(options.sizes);
    if (sizes.empty()) {
        return;
    }
    if (icon.error) {
        std::rethrow_exception(icon.error);
    }
    const fs::path path = detail::write_placed(
        options, Format::ico, options.base_name + ".ico",
        [&](const fs::path& at, bool replace) {
            return detail::write_output(at, icon.bytes, replace);
        },
        out.ledger);
    out.written.push_back(path);
    report(out.progress,
           fmt::format("ICO bundle: {} ({}px)", path.filename().string(), fmt::join(sizes, ", ")));
}

void svg_step(const ImageWrite& out, const RenderingSet& set) {
    const ConversionOptions& options = out.options;
    for (const Rendering& rendering : set) {
        const fs::path path = detail::write_placed(
            options, Format::svg, sized_name(options, rendering.size, ".svg"),
            [&](const fs::path& at, bool replace) {
                // The document's title is the name it is written under, without its suffix.
                const std::string stem = detail::split_suffix(at.filename().string()).first;
                return detail::write_output(at, svg_document(rendering.png, rendering.size, stem),
                                            replace);
            },
            out.ledger);
        out.written.push_back(path);
        report(out.progress,
               fmt::format("SVG {0}x{0}: {1}", rendering.size, path.filename().string()));
    }
}

// One ICNS file per image, holding the PNG files of the sizes it has types for as they are.
void icns_step(const ImageWrite& out, const RenderingSet& set) {
    const ConversionOptions& options = out.options;
    const std::vector<int> sizes = detail::icns_sizes(options.sizes);
    if (sizes.empty()) {
        return;
    }
    std::vector<detail::IcnsPicture> pictures;
    for (const int size : sizes) {
        const auto rendering = std::find_if(set.begin(), set.end(),
                                            [size](const Rendering& r) { return r.size == size; });
        pictures.push_back({size, rendering->png});
    }
    const std::string icns = encode_icns(pictures);
    const fs::path path = detail::write_placed(
        options, Format::icns, options.base_name + ".icns",
        [&](const fs::path& at, bool replace) { return detail::write_output(at, icns, replace); },
        out.ledger);
    out.written.push_back(path);
    report(out.progress,
           fmt::format("ICNS bundle: {} ({}px)", path.filename().string(), fmt::join(sizes, ", ")));
}

bool needs_png_bytes(const std::vector<Format>& formats) {
    return std::any_of(formats.begin(), formats.end(), [](Format format) {
        return format == Format::png || format == Format::svg || format == Format::icns;
    });
}

bool needs_icon_file(const std::vector<Format>& formats) {
    return std::find(formats.begin(), formats.end(), Format::ico) != formats.end();
}

// Refuses a source by its suffix (before touching the file), then a missing source.
void check_source(const fs::path& source_path) {
    if (!is_supported_input(source_path)) {
        throw InvalidValue("Unsupported input type: " +
                           detail::split_suffix(detail::last_component(source_path)).second);
    }
    std::error_code error;
    if (fs::status(source_path, error).type() == fs::file_type::not_found) {
        throw NotFound(source_path.string());
    }
}

}  // namespace

namespace {

// What one source becomes before any of its files is written.
struct PreparedImage {
    RenderingSet set;
    detail::IconFile icon;
};

PreparedImage prepare_image(const fs::path& source_path, const ConversionOptions& options,
                            const std::stop_token& stop) {
    check_source(source_path);
    PreparedImage prepared;
    const PlacedImage source = detail::decode_source(source_path, options.fit, options.sizes, stop);
    prepared.set =
        detail::render_set(source, options, needs_png_bytes(options.formats),
                           needs_icon_file(options.formats) ? &prepared.icon : nullptr, stop);
    return prepared;
}

OutputList write_image(const ConversionOptions& options, const PreparedImage& prepared,
                       detail::RunLedger& ledger, const ProgressSink& progress,
                       const std::stop_token& stop) {
    OutputList written;
    const ImageWrite out{options, written, ledger, progress};
    for (const Format format : options.formats) {
        throw_if_stopped(stop);
        switch (format) {
            case Format::png:
                png_step(out, prepared.set);
                break;
            case Format::ico:
                ico_step(out, prepared.icon);
                break;
            case Format::svg:
                svg_step(out, prepared.set);
                break;
            case Format::icns:
                icns_step(out, prepared.set);
                break;
        }
    }
    return written;
}

// Runs `work` for the source at `path`, turning a failed allocation into a message that says
// what ran out. Every file is written atomically, so nothing half-written stays behind.
template <typename Work>
auto naming_memory_failures(const fs::path& path, Work&& work) {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        throw Error(fmt::format("Not enough memory to convert '{}'.", path.string()));
    }
}

// What a source's preparation depends on: its sizes, fit and background, and whether PNG bytes
// and an icon file are wanted. The base name, folder and the other choices only matter when its
// files are written.
bool prepares_alike(const ConversionOptions& a, const ConversionOptions& b) {
    return a.sizes == b.sizes && a.fit == b.fit && a.background == b.background &&
           needs_png_bytes(a.formats) == needs_png_bytes(b.formats) &&
           needs_icon_file(a.formats) == needs_icon_file(b.formats);
}

// The next source of a batch prepared in the background with the options of the source before
// it, before its own are asked for: almost always they prepare alike, and when they do not it is
// stopped and prepared again.
class Speculation {
  public:
    Speculation(const fs::path& path, ConversionOptions options, const std::stop_token& run_stop)
        : options_(std::move(options)), follow_run_(run_stop, Stopper{own_stop_}) {
        try {
            prepared_ = std::async(std::launch::async, prepare_image, path, options_,
                                   own_stop_.get_token());
        } catch (const std::system_error&) {
            // No thread to spare: the source is prepared when its turn comes.
        }
    }

    Speculation(const Speculation&) = delete;
    Speculation& operator=(const Speculation&) = delete;
    Speculation(Speculation&&) = delete;
    Speculation& operator=(Speculation&&) = delete;

    // Not taken: stopped, and waited for as its future goes.
    ~Speculation() { own_stop_.request_stop(); }

    // Whether the preparation, finished or not, is the one `options` ask for.
    [[nodiscard]] bool serves(const ConversionOptions& options) const {
        return prepared_.valid() && prepares_alike(options_, options);
    }

    // The preparation's result, or its failure, which is the source's own.
    PreparedImage take() { return prepared_.get(); }

  private:
    struct Stopper {
        std::stop_source& stop;
        void operator()() const { stop.request_stop(); }
    };

    ConversionOptions options_;
    std::stop_source own_stop_;
    std::stop_callback<Stopper> follow_run_;  // a stopped run stops the speculation too
    std::future<PreparedImage> prepared_;
};

}  // namespace

std::vector<fs::path> convert_image(const fs::path& source_path, const ConversionOptions& options,
                                    const ProgressSink& progress) {
    detail::RunLedger ledger({source_path});
    return naming_memory_failures(source_path, [&] {
        return write_image(options, prepare_image(source_path, options, {}), ledger, progress, {});
    });
}

std::vector<fs::path> convert_batch(const std::vector<fs::path>& source_paths,
                                    const OptionsFactory& options_factory,
                                    const ProgressSink& progress, BatchLookahead lookahead,
                                    std::stop_token stop) {
    OutputList written;
    detail::RunLedger ledger(source_paths);
    std::unique_ptr<Speculation> next;
    for (std::size_t i = 0; i < source_paths.size(); ++i) {
        throw_if_stopped(stop);
        const fs::path& path = source_paths[i];
        const ConversionOptions options = options_factory(path, static_cast<int>(i) + 1);
        report(progress, fmt::format("Processing {}...", detail::last_component(path)));
        std::unique_ptr<Speculation> current = std::move(next);
        if (lookahead == BatchLookahead::next_source && i + 1 < source_paths.size() &&
            ledger.existed_at_start(i + 1)) {
            // A source that did not exist at the start may be a file that this source writes: it
            // is read only when its turn comes. Every other source reads the same at any time,
            // since the run never replaces one of its sources.
            next = std::make_unique<Speculation>(source_paths[i + 1], options, stop);
        }
        if (current && !current->serves(options)) {
            current.reset();
        }
        // On failure `next` is stopped and waited for as it goes out of scope; nothing of it was
        // written.
        OutputList image_files = naming_memory_failures(path, [&] {
            return write_image(options,
                               current ? current->take() : prepare_image(path, options, stop),
                               ledger, progress, stop);
        });
        written.insert(written.end(), image_files.begin(), image_files.end());
        ledger.start_next_source();
    }
    return written;
}

}  // namespace brimvane
