#include "faults_support.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vips/vips8>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "brimvane/converter.hpp"
#include "ico_writer.hpp"
#include "png_encoder.hpp"
#include "written_ico_reader.hpp"
#include "written_png_reader.hpp"

extern char** environ;

namespace brimvane::faults {

namespace {

void start_vips() {
    static const bool ready = [] {
        const bool ok = VIPS_INIT("brimvane-fault-tests") == 0;
        vips_cache_set_max(0);
        return ok;
    }();
    if (!ready) {
        throw std::runtime_error("libvips did not start");
    }
}

struct Child {
    pid_t pid = -1;
    int out_fd = -1;  // read end of the standard output pipe, when asked for
};

// fork + exec of the program in `scratch.work()` with HOME replaced. Standard output goes to
// `out_path` or, when empty, into a pipe; standard error goes to `err_path`.
// `address_space`, when not 0, limits the program's address space (RLIMIT_AS) to that many bytes.
Child start(const Scratch& scratch, const Args& args, const fs::path& out_path,
            const fs::path& err_path, rlim_t address_space = 0) {
    std::vector<std::string> environment = {"HOME=" + scratch.home().string()};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::string_view(*entry).rfind("HOME=", 0) != 0) {
            environment.emplace_back(*entry);
        }
    }
    std::vector<std::string> texts = {BRIMVANE_EXE};
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& text : environment) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);

    int pipe_fds[2] = {-1, -1};
    if (out_path.empty() && ::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out_fd = out_path.empty()
                               ? pipe_fds[1]
                               : ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out_fd < 0 || err_fd < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0 ||
            ::chdir(scratch.work().c_str()) != 0) {
            ::_exit(126);
        }
        if (address_space != 0) {
            const rlimit limit{address_space, address_space};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) {
                ::_exit(126);
            }
        }
        ::execve(BRIMVANE_EXE, argv.data(), envp.data());
        ::_exit(127);
    }
    if (out_path.empty()) {
        ::close(pipe_fds[1]);
    }
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    return {pid, out_path.empty() ? pipe_fds[0] : -1};
}

// Waits for the child, killing it once `deadline` has passed. Returns the exit status or -1.
int wait_with_guard(pid_t pid, std::chrono::steady_clock::time_point deadline, bool& hung) {
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            hung = true;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        ::usleep(10000);
    }
}

std::string base64_decode(std::string_view text) {
    static const std::string ALPHABET =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        if (c == '=') {
            break;
        }
        const std::size_t value = ALPHABET.find(c);
        if (value == std::string::npos) {
            throw std::runtime_error("not Base64");
        }
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xffU));
        }
    }
    return out;
}

// The side that "icon_32x32.png" or "icon_32x32_2.svg" promises; 0 when the name has none.
int promised_side(const fs::path& path) {
    const std::string stem = path.stem().string();
    const std::size_t x = stem.rfind('x');
    if (x == std::string::npos) {
        return 0;
    }
    std::size_t end = x + 1;
    while (end < stem.size() && std::isdigit(static_cast<unsigned char>(stem[end])) != 0) {
        ++end;
    }
    return end > x + 1 ? std::stoi(stem.substr(x + 1, end - x - 1)) : 0;
}

std::string check_png(std::string_view bytes, int side) {
    const Image image = test::decode_png(bytes);  // verifies every chunk and the whole pixel stream
    if (side > 0 && (image.width != side || image.height != side)) {
        return "PNG of the wrong size";
    }
    return {};
}

}  // namespace

Scratch::Scratch() {
    std::string pattern = (fs::temp_directory_path() / "brimvane-faults-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    root_ = fs::canonical(pattern);
    fs::create_directories(home());
    fs::create_directories(work());
}

Scratch::~Scratch() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

namespace {

// Runs the program with its standard output and error in files, killing it after
// `guard_seconds`; `address_space` as for start().
Outcome run_to_files(const Scratch& scratch, const Args& args, int guard_seconds,
                     rlim_t address_space) {
    const fs::path out_path = scratch.root() / "stdout.txt";
    const fs::path err_path = scratch.root() / "stderr.txt";
    const Child child = start(scratch, args, out_path, err_path, address_space);
    Outcome outcome;
    outcome.status = wait_with_guard(
        child.pid, std::chrono::steady_clock::now() + std::chrono::seconds(guard_seconds),
        outcome.hung);
    outcome.out = read_file(out_path);
    outcome.err = read_file(err_path);
    return outcome;
}

}  // namespace

Outcome run_program(const Scratch& scratch, const Args& args, int guard_seconds) {
    return run_to_files(scratch, args, guard_seconds, 0);
}

Outcome run_with_output_closed(const Scratch& scratch, const Args& args) {
    const fs::path err_path = scratch.root() / "stderr.txt";
    const Child child = start(scratch, args, {}, err_path);
    ::close(child.out_fd);
    Outcome outcome;
    outcome.status = wait_with_guard(
        child.pid, std::chrono::steady_clock::now() + std::chrono::seconds(120), outcome.hung);
    outcome.err = read_file(err_path);
    return outcome;
}

Outcome run_with_memory_limit(const Scratch& scratch, const Args& args, std::uint64_t bytes) {
    return run_to_files(scratch, args, 120, bytes);
}

bool run_and_kill(const Scratch& scratch, const Args& args,
                  const std::function<bool(const std::string&)>& on_line) {
    const Child child = start(scratch, args, {}, scratch.root() / "stderr.txt");
    std::string pending;
    bool killed = false;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(child.out_fd, buffer, sizeof buffer);
        if (count <= 0) {
            break;
        }
        pending.append(buffer, static_cast<std::size_t>(count));
        std::size_t end = 0;
        while (!killed && (end = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (on_line(line)) {
                ::kill(child.pid, SIGKILL);
                killed = true;
            }
        }
        if (killed) {
            break;
        }
    }
    ::close(child.out_fd);
    bool hung = false;
    wait_with_guard(child.pid, std::chrono::steady_clock::now() + std::chrono::seconds(120), hung);
    return killed;
}

std::string noise_image(int width, int height, std::string_view suffix, int seed) {
    start_vips();
    std::mt19937 random(static_cast<std::uint32_t>(seed));
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (auto& value : pixels) {
        value = static_cast<std::uint8_t>(random());
    }
    vips::VImage image =
        vips::VImage::new_from_memory(pixels.data(), pixels.size(), width, height, 4,
                                      VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    if (suffix == ".jpg") {
        image = image.extract_band(0, vips::VImage::option()->set("n", 3));
    }
    void* data = nullptr;
    std::size_t size = 0;
    image.write_to_buffer(std::string(suffix).c_str(), &data, &size);
    std::string bytes(static_cast<const char*>(data), size);
    g_free(data);
    return bytes;
}

std::string animated_gif(int width, int height) {
    start_vips();
    std::mt19937 random(7);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 2 * 3);
    for (auto& value : pixels) {
        value = static_cast<std::uint8_t>(random());
    }
    vips::VImage frames =
        vips::VImage::new_from_memory(pixels.data(), pixels.size(), width, height * 2, 3,
                                      VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    frames.set("page-height", height);
    void* data = nullptr;
    std::size_t size = 0;
    frames.write_to_buffer(".gif", &data, &size);
    std::string bytes(static_cast<const char*>(data), size);
    g_free(data);
    return bytes;
}

std::string png_with_header(std::uint32_t width, std::uint32_t height) {
    // A real image of 1x1 whose header is then rewritten: everything after it stays valid.
    std::string png = noise_image(1, 1, ".png");
    const auto put = [&png](std::size_t pos, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            png[pos + static_cast<std::size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
        }
    };
    put(16, width);
    put(20, height);
    // The header chunk's checksum covers its type and data (bytes 12 to 29).
    std::uint32_t crc = 0xffffffffU;
    for (std::size_t i = 12; i < 29; ++i) {
        crc ^= static_cast<std::uint8_t>(png[i]);
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xedb88320U & (0U - (crc & 1U)));
        }
    }
    put(29, crc ^ 0xffffffffU);
    return png;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> files_under(const fs::path& folder) {
    std::vector<std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file()) {
            files.push_back(fs::relative(it->path(), folder).string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> temporary_files_under(const fs::path& folder) {
    std::vector<std::string> temporary;
    for (const std::string& file : files_under(folder)) {
        const std::string name = fs::path(file).filename().string();
        if (name.starts_with('.') && name.ends_with(".tmp")) {
            temporary.push_back(file);
        }
    }
    return temporary;
}

std::string incomplete_reason(const fs::path& path) {
    const std::string bytes = read_file(path);
    const std::string suffix = path.extension().string();
    try {
        if (suffix == ".png") {
            return check_png(bytes, promised_side(path));
        }
        if (suffix == ".ico") {
            return test::decode_ico(bytes).empty() ? "ICO without entries" : "";
        }
        if (suffix == ".svg") {
            if (!bytes.ends_with("</svg>\n")) {
                return "SVG document cut short";
            }
            const std::string marker = "href=\"data:image/png;base64,";
            const std::size_t start = bytes.find(marker);
            const std::size_t end = bytes.find('"', start + marker.size());
            if (start == std::string::npos || end == std::string::npos) {
                return "SVG without its picture";
            }
            return check_png(base64_decode(std::string_view(bytes).substr(
                                 start + marker.size(), end - start - marker.size())),
                             promised_side(path));
        }
        return "unexpected file";
    } catch (const std::exception& error) {
        return error.what();
    }
}

}  // namespace brimvane::faults
