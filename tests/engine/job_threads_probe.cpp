// Started by job_threads_test under a given affinity mask and environment: prints how many threads
// the job pool uses and how many the process runs while its jobs are under way, then a checksum of
// the PNG files of a few pictures encoded as a kit's jobs are, sizes side by side.

#include <libdeflate.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "common/parallel.hpp"
#include "engine/encode/png/png_encoder.hpp"
#include "image_fixtures.hpp"

namespace {

using brimvane::Image;

std::size_t threads_running() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

std::vector<std::size_t> indices(std::size_t count) {
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    return order;
}

}  // namespace

int main() {
    std::cout << "threads " << brimvane::detail::job_threads() << '\n';
    std::size_t most_running = 0;
    std::mutex mutex;
    brimvane::detail::run_jobs(indices(64),
                               [&](std::size_t) {
                                   std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                   const std::lock_guard lock(mutex);
                                   most_running = std::max(most_running, threads_running());
                               },
                               {});
    std::cout << "running " << most_running << '\n';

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
