#pragma once
// A program may be started with standard input, output or error closed (by a daemon, a cron job
// or `prog <&- >&-`). The next file it opens would then take that number, and its progress lines
// would land in that file, or a pipe, instead of nowhere.

namespace brimvane {

// Opens /dev/null on each of descriptors 0 to 2 that is closed. Call first, before anything
// opens a file.
void open_closed_standard_streams();

}  // namespace brimvane
