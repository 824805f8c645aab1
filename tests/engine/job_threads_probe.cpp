// Started by job_threads_test under a given affinity mask and environment: prints how many threads
// the job pool uses and how many take part in running its jobs, then a checksum of
// the PNG files of a few pictures encoded as a kit's jobs are, sizes side by side.

#include <libdeflate.h>

#include <chrono>
#include <cstddef>
#include <iostream>
#include <mutex>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/parallel.hpp"
#include "engine/encode/png/png_encoder.hpp"
#include "image_fixtures.hpp"

namespace {

using brimvane::Image;

std::vector<std::size_t> indices(std::size_t count) {
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    return order;
}

}  // namespace

int main() {
    std::cout << "threads " << brimvane::detail::job_threads() << '\n';
    // The threads that run jobs, the calling one included: counted by their ids rather than by the
    // process's tasks, as a sanitizer's runtime may keep a thread of its own.
    std::set<std::thread::id> running;
    std::mutex mutex;
    brimvane::detail::run_jobs(indices(64),
                               [&](std::size_t) {
                                   std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                   const std::lock_guard lock(mutex);
                                   running.insert(std::this_thread::get_id());
                               },
                               {});
    std::cout << "running " << running.size() << '\n';

    // Wide enough to be cut into pieces, drawn and flat, as a kit's largest renderings are.
    const std::vector<Image> pictures = {
        brimvane::test::disc_image(1024), brimvane::test::gradient_image(700, 500),
        brimvane::test::noise_image(600, 200, 5), brimvane::test::disc_image(256)};
    std::vector<std::string> files(pictures.size());
    brimvane::detail::run_jobs(indices(pictures.size()),
                               [&](std::size_t i) { files[i] = brimvane::encode_png(pictures[i]); },
                               {});
    for (const std::string& file : files) {
        std::cout << "png " << file.size() << ' ' << libdeflate_crc32(0, file.data(), file.size())
                  << '\n';
    }
    return 0;
}
