#include "image_library.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <utility>

#include "brimvane/errors.hpp"
#include "common/parallel.hpp"
#include "decode.hpp"

namespace brimvane::detail {

namespace fs = std::filesystem;

namespace {

// What the engine keeps of the library for the whole process: its warnings and the decoder's
// turn (below). Never destroyed, since a preview decode that nothing waits for may still use it
// while the process ends.
struct LibraryState {
    // libvips reports some decoding trouble (a truncated file, say) only as a warning and leaves
    // its error buffer empty. Warnings are kept here instead of being printed, so that they can
    // explain a failure or reveal damage, and never clutter a front end's output.
    std::mutex warning_mutex;
    std::vector<std::string> kept_warnings;

    // libvips keeps its error text, like the warnings, for the whole process: two decodes at once
    // (a batch preparing its next source, the window previewing during a run) could lose or swap
    // their failure messages. Decodes therefore take turns; rendering and encoding, where the
    // time goes, do not involve the library. A waiting decode wakes when the turn is free or its
    // run's stop is requested.
    std::mutex turn_mutex;
    std::condition_variable_any turn_ended;
    bool turn_taken = false;
};

LibraryState& library_state() {
    static LibraryState* const STATE = new LibraryState;
    return *STATE;
}

constexpr std::size_t MAX_KEPT_WARNINGS = 16;

void keep_warning(const gchar* /*domain*/, GLogLevelFlags /*level*/, const gchar* message,
                  gpointer /*data*/) {
    LibraryState& state = library_state();
    const std::lock_guard lock(state.warning_mutex);
    if (state.kept_warnings.size() < MAX_KEPT_WARNINGS && message != nullptr) {
        state.kept_warnings.emplace_back(message);
    }
}

}  // namespace

std::vector<std::string> take_warnings() {
    LibraryState& state = library_state();
    const std::lock_guard lock(state.warning_mutex);
    return std::exchange(state.kept_warnings, {});
}

namespace {

std::string take_first_warning() {
    std::vector<std::string> kept = take_warnings();
    return kept.empty() ? std::string() : kept.front();
}

}  // namespace

DecodingTurn::DecodingTurn(const std::stop_token& stop) {
    LibraryState& state = library_state();
    std::unique_lock lock(state.turn_mutex);
    if (!state.turn_ended.wait(lock, stop, [&state] { return !state.turn_taken; })) {
        throw Cancelled{};
    }
    state.turn_taken = true;
}

DecodingTurn::~DecodingTurn() {
    LibraryState& state = library_state();
    {
        const std::lock_guard lock(state.turn_mutex);
        state.turn_taken = false;
    }
    state.turn_ended.notify_one();
}

namespace {

// libvips loads every module of its installation when it starts (ImageMagick, PDF, HEIF, JPEG XL
// and slide readers), a large share of a small run's time, for loaders the engine blocks anyway.
// Pointing its prefix where no folder can be skips them. Set during static initialisation, before
// any thread could read the environment; a prefix chosen from outside is kept.
const bool MODULES_SKIPPED =
    ::setenv("VIPSHOME", "/dev/null", 0) == 0;  // NOLINT(concurrency-mt-unsafe): no thread yet

}  // namespace

void start_vips() {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        started = vips_init("brimvane") == 0;
        if (started) {
            // The engine keeps nothing between calls; cached operations would pin pixels and could
            // hand back an earlier decode of a file that has changed since.
            vips_cache_set_max(0);
            // The engine runs the sizes of an image as jobs on every core; libvips threads of its
            // own on top of those only fight them. A concurrency set from outside still counts.
            // Nothing in the program changes its environment once threads run.
            if (std::getenv("VIPS_CONCURRENCY") == nullptr &&  // NOLINT(concurrency-mt-unsafe)
                job_threads() > 1) {
                vips_concurrency_set(1);
            }
            g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, keep_warning, nullptr);
            // Only the loaders of the accepted formats may run: whatever else libvips can read
            // (vector documents, scientific formats, everything through ImageMagick) is refused
            // as unrecognised content, and is attack surface the engine does not need.
            vips_operation_block_set("VipsForeignLoad", TRUE);
            for (const char* allowed :
                 {"VipsForeignLoadJpeg", "VipsForeignLoadPng", "VipsForeignLoadNsgif",
                  "VipsForeignLoadTiff", "VipsForeignLoadWebp"}) {
                vips_operation_block_set(allowed, FALSE);
            }
        }
    });
    if (!started) {
        const std::string message = vips_error_buffer();
        vips_error_clear();
        throw Error("Cannot start the image library: " + message);
    }
}

namespace {

// Drops a leading "ClassName: " or "loader: " tag (one word without blanks) and ImageMagick's
// " @ error/file.c/Function/line" source location.
std::string clean_line(std::string_view line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    const std::size_t colon = line.find(": ");
    if (colon != std::string_view::npos && colon > 0 &&
        line.substr(0, colon).find_first_of(" \t\"'`") == std::string_view::npos) {
        line.remove_prefix(colon + 2);
    }
    for (const std::string_view marker : {" @ error/", " @ warning/"}) {
        const std::size_t at = line.find(marker);
        if (at != std::string_view::npos) {
            line = line.substr(0, at);
        }
    }
    return std::string(line);
}

// The library's (possibly multi-line) message as one line: each line cleaned, repeats dropped,
// joined with "; ".
std::string one_line(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string line = clean_line(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
        if (!line.empty() && std::find(lines.begin(), lines.end(), line) == lines.end()) {
            lines.push_back(std::move(line));
        }
    }
    return fmt::format("{}", fmt::join(lines, "; "));
}

}  // namespace

// Turns the pending libvips failure into an Error and clears the library's error state.
// `path` is named unless the message already names the file.
[[noreturn]] void throw_library_error(const vips::VError& error, const fs::path& path) {
    std::string message = one_line(error.what());
    vips_error_clear();
    const std::string warning = one_line(take_first_warning());
    if (message.empty()) {
        message = warning.empty() ? "the image library gave no reason" : warning;
    }
    if (!path.empty() && message.find(path.filename().string()) == std::string::npos) {
        message = fmt::format("Cannot read '{}': {}", path.string(), message);
    }
    throw Error(message);
}

// Once the header has been read, a failure is the pixel data's, which each library words its own
// way ("Read error at scanline 0", "libpng read error", a seek error): all of them are told as one
// kind of damage. Running out of memory stays what it is.
[[noreturn]] void throw_data_error(const vips::VError& error, const fs::path& path) {
    if (std::string_view(error.what()).find("out of memory") != std::string_view::npos) {
        throw_library_error(error, path);
    }
    vips_error_clear();
    take_warnings();
    throw UnreadableImage(DAMAGED);
}

// How the libraries word a file that ends early or falls apart while its header is read; other
// header failures (a variant no decoder here reads, say) keep their own words.
bool says_cut_or_damaged(std::string_view message) {
    constexpr std::string_view PHRASES[] = {"Premature end",
                                            "unable to parse",
                                            "read error",
                                            "Read error",
                                            "Seek error",
                                            "bad seek",
                                            "Failed to read directory",
                                            "Not enough image data",
                                            "out of place",
                                            "truncated"};
    return std::any_of(std::begin(PHRASES), std::end(PHRASES), [message](std::string_view phrase) {
        return message.find(phrase) != std::string_view::npos;
    });
}

}  // namespace brimvane::detail
