/*
 * Decodes an ICO file by checking its directory here and leaving the pixels to icotool. decode_ico
 * first has listed_sides validate the directory, so a malformed one is refused before any process
 * starts. It then writes the bytes to a scratch folder, extracts there, and pairs the resulting
 * PNG files with the directory entries by index. The folder disappears when decode_ico returns or
 * throws.
 */
#include "written_ico_reader.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "brimvane/errors.hpp"
#include "written_png_reader.hpp"

extern char** environ;

namespace brimvane::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t DIRECTORY_HEADER_SIZE = 6;
constexpr std::size_t DIRECTORY_ENTRY_SIZE = 16;

// Starts at the last byte and shifts each earlier one in below it: 2C 01 gives 0x01, then 0x012C =
// 300. The caller must have checked that pos + size lies within bytes; size may be at most 4.
std::uint32_t little_endian(std::string_view bytes, std::size_t pos, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = value << 8 | static_cast<std::uint8_t>(bytes[pos + static_cast<std::size_t>(i)]);
    }
    return value;
}

// The side of each entry as the directory lists it, once every entry's data is known to lie in
// the file (a file cut short fails here, whatever icotool makes of it).
std::vector<int> listed_sides(std::string_view bytes) {
    if (bytes.size() < DIRECTORY_HEADER_SIZE || little_endian(bytes, 0, 2) != 0 ||
        little_endian(bytes, 2, 2) != 1) {
        throw Error("Not an ICO file");
    }
    const std::size_t count = little_endian(bytes, 4, 2);
    // The count is a 16-bit field, so this cannot overflow. Two entries give 6 + 16 * 2 = 38, the
    // lowest offset their data may have.
    const std::size_t directory_end = DIRECTORY_HEADER_SIZE + DIRECTORY_ENTRY_SIZE * count;
    if (count == 0 || directory_end > bytes.size()) {
        throw Error("ICO directory is empty or truncated");
    }
    std::vector<int> sides;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = DIRECTORY_HEADER_SIZE + DIRECTORY_ENTRY_SIZE * i;
        const std::size_t size = little_endian(bytes, entry + 8, 4);
        const std::size_t offset = little_endian(bytes, entry + 12, 4);
        // Testing offset against the file size first keeps the unsigned subtraction from wrapping.
        // In a 100-byte file, offset 90 leaves 10 bytes, so a size of 20 is refused.
        if (offset < directory_end || offset > bytes.size() || size > bytes.size() - offset) {
            throw Error("ICO entry " + std::to_string(i + 1) + " lies outside the file");
        }
        // One byte cannot hold 256, so the format writes it as 0. The cast keeps sides from 128 up
        // from turning negative where char is signed. Only the width is read; decode_ico holds the
        // height to it too.
        const int side = static_cast<std::uint8_t>(bytes[entry]);
        sides.push_back(side == 0 ? 256 : side);
    }
    return sides;
}

// A folder of its own for one extraction, removed with everything in it.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "brimvane-ico-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "cannot make a scratch folder");
        }
        path_ = pattern;
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Runs `icotool -x -o folder file`, its output silenced; its exit status.
int extract_with_icotool(const fs::path& folder, const fs::path& file) {
    std::array<std::string, 5> arguments = {"icotool", "-x", "-o", folder.string(), file.string()};
    // Points into arguments, which must outlive the spawn. The extra element stays null and ends
    // the list.
    std::array<char*, arguments.size() + 1> argv{};
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        argv.at(i) = arguments.at(i).data();
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Looks icotool up in PATH and returns the error number itself, hence spawned rather than
    // errno below.
    const int spawned = posix_spawnp(&pid, "icotool", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::system_error(spawned, std::generic_category(), "cannot run icotool");
    }
    int status = 0;
    // libFuzzer's timeout alarm may interrupt the wait.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "cannot wait for icotool");
        }
    }
    // A death by signal becomes nonzero as well: signal 11 gives 139, which decode_ico treats as a
    // refusal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string whole_file(const fs::path& path) {
    std::string bytes(fs::file_size(path), '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!in) {
        throw Error("cannot read " + path.string());
    }
    return bytes;
}

}  // namespace

std::vector<Image> decode_ico(std::string_view bytes) {
    const std::vector<int> sides = listed_sides(bytes);
    // Declared before the stream, so the file is closed before the folder is removed.
    const ScratchFolder folder;
    const fs::path file = folder.path() / "read.ico";
    std::ofstream out(file, std::ios::binary);
    // The stream is still open when icotool reads the file, so the bytes must be flushed by then.
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())).flush()) {
        throw Error("cannot write " + file.string());
    }
    if (extract_with_icotool(folder.path(), file) != 0) {
        throw Error("icotool cannot read the ICO file");
    }
    // icotool names each entry "read_<index>_<width>x<height>x<depth>.png", counting from 1.
    std::map<std::size_t, fs::path> extracted;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.path())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("read_") && name.ends_with(".png")) {
            // Skips "read_" and stops at the next underscore: "read_2_32x32x32.png" gives 2.
            // Keying by number matters because folder iteration has no set order.
            extracted[std::strtoul(name.c_str() + 5, nullptr, 10)] = entry.path();
        }
    }
    std::vector<Image> images;
    for (std::size_t i = 0; i < sides.size(); ++i) {
        const auto found = extracted.find(i + 1);
        if (found == extracted.end()) {
            throw Error("icotool gave back no image for ICO entry " + std::to_string(i + 1));
        }
        Image image = decode_png(whole_file(found->second));
        if (image.width != sides[i] || image.height != sides[i]) {
            throw Error("ICO entry " + std::to_string(i + 1) + " is not of its listed size");
        }
        images.push_back(std::move(image));
    }
    // Every listed index was found above, so a difference here means surplus images.
    if (extracted.size() != sides.size()) {
        throw Error("icotool found other entries than the directory lists");
    }
    return images;
}

}  // namespace brimvane::test
