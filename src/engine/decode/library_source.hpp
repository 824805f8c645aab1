#pragma once
// How libvips reads a source: from the file's bytes, already in memory, in the pieces its loader
// asks for. A read fails once the run's stop has been requested, so that a loader busy inside one
// long step (a progressive JPEG decodes every scan before its first row) gives up at its next read.

#include <vips/vips8>

#include <stop_token>
#include <string_view>

namespace brimvane::detail {

// A source over `bytes` whose reads fail once `stop` is requested. `bytes` must outlive every
// image loaded from it.
vips::VSource stoppable_source(std::string_view bytes, const std::stop_token& stop);

}  // namespace brimvane::detail
