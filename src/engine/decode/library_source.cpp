/*
 * Serves libvips from memory through a custom source's read and seek signals. Both handlers share
 * one heap-held position, which a read advances and a seek sets. The source owns that state but
 * not the bytes.
 */
#include "library_source.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stop_token>

namespace brimvane::detail {

namespace {

struct Reading {
    std::string_view bytes;
    std::size_t at = 0;
    std::stop_token stop;
};

gint64 read_piece(VipsSourceCustom* /*source*/, void* buffer, gint64 length, gpointer data) {
    auto* reading = static_cast<Reading*>(data);
    // A failure is -1, whereas 0 means the end of the data, so a stop does not pass for a file
    // that ended.
    if (reading->stop.stop_requested() || length < 0) {
        return -1;
    }
    // The subtraction cannot wrap, as seek_to keeps `at` within the size. At 8 of 10 bytes, a
    // request for 4 copies 2 and the next returns 0.
    const std::size_t count =
        std::min(static_cast<std::size_t>(length), reading->bytes.size() - reading->at);
    std::memcpy(buffer, reading->bytes.data() + reading->at, count);
    reading->at += count;
    return static_cast<gint64>(count);
}

gint64 seek_to(VipsSourceCustom* /*source*/, gint64 offset, int whence, gpointer data) {
    auto* reading = static_cast<Reading*>(data);
    const auto size = static_cast<gint64>(reading->bytes.size());
    const gint64 base = whence == SEEK_SET   ? 0
                        : whence == SEEK_CUR ? static_cast<gint64>(reading->at)
                                             : size;
    const gint64 target = base + offset;
    // The size itself is a valid target, the end of the data; a refused seek leaves the position
    // unchanged.
    if (target < 0 || target > size) {
        return -1;
    }
    reading->at = static_cast<std::size_t>(target);
    return target;
}

}  // namespace

vips::VSource stoppable_source(std::string_view bytes, const std::stop_token& stop) {
    VipsSourceCustom* custom = vips_source_custom_new();
    auto* reading = new Reading{bytes, 0, stop};
    // Freed with the source, which every image loaded from it keeps alive.
    g_object_set_data_full(G_OBJECT(custom), "brimvane-reading", reading,
                           [](gpointer data) { delete static_cast<Reading*>(data); });
    g_signal_connect(custom, "read", G_CALLBACK(read_piece), reading);
    g_signal_connect(custom, "seek", G_CALLBACK(seek_to), reading);
    return vips::VSource(VIPS_SOURCE(custom));
}

}  // namespace brimvane::detail
