#include "brimvane/presets.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "brimvane/choices.hpp"
#include "brimvane/user_paths.hpp"
#include "common/atomic_file.hpp"
#include "common/file_descriptor.hpp"
#include "common/regular_file.hpp"
#include "common/text.hpp"
#include "presets/preset_file_reader.hpp"

namespace brimvane {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view DEFAULT_DESCRIPTION = "Custom preset.";

// A preset file is a few kilobytes; anything far beyond that is not one, and parsing it at every
// start would cost seconds and memory. Such a file counts as unreadable and is left as it is.
constexpr off_t MAX_FILE_BYTES = 1024 * 1024;

// ---- sizes and formats -------------------------------------------------------------------------

// A text holding a decimal whole number, optionally signed and with white space around it.
std::optional<int> whole_number_in(std::string_view text) {
    const detail::IntReading reading = detail::read_int(trim(text), 10);
    return reading.status == detail::ReadStatus::ok ? std::optional(reading.value) : std::nullopt;
}

// One item of a size list as a whole number, or nothing when it has none or it does not fit.
std::optional<int> size_from_item(const json& item) {
    switch (item.type()) {
        case json::value_t::boolean:
            return item.get<bool>() ? 1 : 0;
        case json::value_t::number_integer: {
            const auto value = item.get<std::int64_t>();
            if (value < INT_MIN || value > INT_MAX) {
                return std::nullopt;
            }
            return static_cast<int>(value);
        }
        case json::value_t::number_unsigned: {
            const auto value = item.get<std::uint64_t>();
            return value <= INT_MAX ? std::optional(static_cast<int>(value)) : std::nullopt;
        }
        case json::value_t::number_float: {
            const double value = std::trunc(item.get<double>());
            if (!std::isfinite(value) || value < INT_MIN || value > INT_MAX) {
                return std::nullopt;
            }
            return static_cast<int>(value);
        }
        case json::value_t::string:
            return whole_number_in(item.get_ref<const std::string&>());
        default:
            return std::nullopt;  // null, list, object
    }
}

// The list under `key`; a missing key or a value that is not a list reads as an empty list.
const json& list_member(const json& preset, const char* key) {
    static const json EMPTY_LIST = json::array();
    const auto found = preset.find(key);
    return found != preset.end() && found->is_array() ? *found : EMPTY_LIST;
}

std::vector<int> normalize_sizes(const json& items) {
    std::vector<int> sizes;
    for (const json& item : items) {
        if (const auto size = size_from_item(item); size && *size > 0) {
            sizes.push_back(*size);
        }
    }
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    return sizes;
}

// Known identifiers in lower case, first occurrence kept; items are not trimmed.
std::vector<std::string> normalize_formats(const json& items) {
    std::vector<std::string> formats;
    for (const json& item : items) {
        if (!item.is_string()) {
            continue;
        }
        std::string format = to_lower(item.get_ref<const std::string&>());
        const bool known = format_from_text(format).has_value();
        if (known && std::find(formats.begin(), formats.end(), format) == formats.end()) {
            formats.push_back(std::move(format));
        }
    }
    return formats;
}

// A text as it stands; any other value as its compact JSON text.
std::string normalize_description(const json& preset) {
    const auto found = preset.find("description");
    if (found == preset.end()) {
        return std::string(DEFAULT_DESCRIPTION);
    }
    if (found->is_string()) {
        return found->get<std::string>();
    }
    return found->dump(-1, ' ', false, json::error_handler_t::replace);
}

// ---- the file ----------------------------------------------------------------------------------

// The bytes of the regular file at `path`. Nothing when it is not a regular file (a folder, a
// pipe: never opened) or holds more than `limit` bytes; a system failure throws
// std::system_error (no_such_file_or_directory for a missing file).
std::optional<std::string> read_regular_file(const fs::path& path, std::size_t limit) {
    detail::RegularFile file = detail::read_regular_file(path, limit);
    if (file.status != detail::RegularFile::Status::read) {
        return std::nullopt;
    }
    return std::move(file.bytes);
}

// Keeps the bytes of the file at `path` beside it, under the first free name of
// presets.json.bak, presets.json.2.bak, ...: written atomically, flushed, with the file's
// permissions, and never over a file that is there. When nothing or no regular file is at `path`
// there is nothing to keep; bytes that cannot be read throw, so that nothing replaces them.
void keep_copy(const fs::path& path) {
    std::optional<std::string> bytes;
    try {
        bytes = read_regular_file(path, std::string().max_size() / 2);
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::no_such_file_or_directory) {
            return;
        }
        throw Error("Cannot keep a copy of '" + path.string() +
                    "' before replacing it: " + error.code().message() + ".");
    }
    if (!bytes) {
        return;
    }
    struct stat info {};
    const bool have_mode = ::stat(path.c_str(), &info) == 0;
    for (unsigned number = 1;; ++number) {
        fs::path backup = path;
        backup += number == 1 ? std::string(".bak") : "." + std::to_string(number) + ".bak";
        std::error_code error;
        if (fs::symlink_status(backup, error).type() != fs::file_type::not_found) {
            continue;  // a dangling link, too, is a name taken
        }
        if (!write_file_exclusive(backup, *bytes)) {
            continue;
        }
        // Flushed, as the rewrite that follows is: the copy must outlast it.
        const detail::FileDescriptor copy(::open(backup.c_str(), O_RDONLY | O_CLOEXEC));
        if (copy.is_open()) {
            if (have_mode) {
                (void)::fchmod(copy.get(), info.st_mode & 07777);
            }
            (void)::fsync(copy.get());
        }
        return;
    }
}

std::string preset_file_text(const std::vector<std::pair<std::string, Preset>>& presets) {
    // nlohmann::json keeps members in a std::map: std::string keys compare as unsigned bytes,
    // and the byte order of UTF-8 is code-point order. dump(2, ' ', true) then writes the file's
    // form: two-blank indents, "[]" for empty lists, lower-case \u escapes, no final line end.
    json document = json::object();
    for (const auto& [name, preset] : presets) {
        json record = json::object();
        record["description"] = preset.description;
        record["formats"] = preset.formats;
        record["sizes"] = preset.sizes;
        document[name] = std::move(record);
    }
    return document.dump(2, ' ', /*ensure_ascii=*/true, json::error_handler_t::replace);
}

}  // namespace

// ---- PresetStore -------------------------------------------------------------------------------

PresetStore::PresetStore(fs::path file) : path(std::move(file)) {
    create_folder(path.parent_path());
    load();
}

fs::path PresetStore::default_path() {
    return home_folder() / ".config" / "hollowstar-brimvane" / "presets.json";
}

void PresetStore::load() {
    presets_ = default_presets();
    reindex();
    keep_before_write_ = false;

    std::error_code error;
    if (fs::status(path, error).type() == fs::file_type::not_found) {
        save();
        return;
    }
    // From here on nothing is written: a file that cannot be used stays as it is until the
    // next set or remove, which keeps a copy of it first.
    std::optional<std::string> text;
    try {
        text = read_regular_file(path, MAX_FILE_BYTES);
    } catch (const std::system_error&) {
        // unreadable, like a file over the limit
    }
    const auto file = text ? detail::read_preset_file(*text) : std::nullopt;
    if (!file || !file->document.is_object()) {
        keep_before_write_ = true;
        return;
    }
    for (const std::string& name : file->member_order) {
        const json& value = file->document.at(name);
        if (value.is_object()) {
            store(name, normalize(value));
        }
    }
}

void PresetStore::save() {
    if (keep_before_write_) {
        keep_copy(path);
        keep_before_write_ = false;
    }
    write_file_atomic(path, preset_file_text(presets_), LinkPolicy::write_through,
                      /*durable=*/true);
}

std::vector<std::string> PresetStore::names() const {
    std::vector<std::string> result;
    result.reserve(presets_.size());
    for (const auto& entry : presets_) {
        result.push_back(entry.first);
    }
    return result;
}

std::optional<Preset> PresetStore::find(const std::string& name) const {
    const auto found = index_.find(name);
    if (found == index_.end()) {
        return std::nullopt;
    }
    return presets_[found->second].second;
}

Preset PresetStore::get(const std::string& name) const {
    std::optional<Preset> preset = find(name);
    if (!preset) {
        throw NotFound("");
    }
    return std::move(*preset);
}

std::string PresetStore::set(const std::string& name, const std::vector<int>& sizes,
                             const std::vector<std::string>& formats,
                             const std::string& description) {
    std::string clean_name(trim(name));
    if (clean_name.empty()) {
        throw InvalidValue("Preset name cannot be empty.");
    }
    json preset = json::object();
    preset["sizes"] = sizes;
    preset["formats"] = formats;
    preset["description"] = description;
    store(clean_name, normalize(preset));
    save();
    return clean_name;
}

void PresetStore::remove(const std::string& name) {
    for (const auto& builtin : default_presets()) {
        if (name == builtin.first) {
            throw InvalidValue("Built-in presets cannot be deleted.");
        }
    }
    if (const auto found = index_.find(name); found != index_.end()) {
        presets_.erase(presets_.begin() + static_cast<std::ptrdiff_t>(found->second));
        reindex();
    }
    save();
}

Preset PresetStore::normalize(const json& preset) {
    return Preset{normalize_sizes(list_member(preset, "sizes")),
                  normalize_formats(list_member(preset, "formats")), normalize_description(preset)};
}

void PresetStore::store(const std::string& name, Preset preset) {
    if (const auto found = index_.find(name); found != index_.end()) {
        presets_[found->second].second = std::move(preset);
        return;
    }
    index_.emplace(name, presets_.size());
    presets_.emplace_back(name, std::move(preset));
}

void PresetStore::reindex() {
    index_.clear();
    for (std::size_t i = 0; i < presets_.size(); ++i) {
        index_.emplace(presets_[i].first, i);
    }
}

}  // namespace brimvane
