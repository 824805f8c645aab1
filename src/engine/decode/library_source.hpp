#pragma once
// How libvips reads a source: from the file's bytes, already in memory, in the pieces its loader
// asks for. A read fails once the run's stop has been requested, so that a loader busy inside one
// long step (a progressive JPEG decodes every scan before its first row) gives up at its next read.

#include <vips/vips8>

#include <string_view>

namespace brimvane::detail {

// A source over `bytes` that sees the stop of the calling thread's run (parallel.hpp). `bytes`
// must outlive every image loaded from it.
vips::VSource stoppable_source(std::string_view bytes);

}  // namespace brimvane::detail
