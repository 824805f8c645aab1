#include "brimvane/standard_streams.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace brimvane {

void open_closed_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // The lowest free number is this one, as every lower one is open by now.
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened != fd) {
            // No /dev/null (a bare chroot): nothing better to put there; the stream stays closed.
            if (opened >= 0) {
                ::close(opened);
            }
            return;
        }
    }
}

}  // namespace brimvane
