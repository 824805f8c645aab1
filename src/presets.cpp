#include "brimvane/presets.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "atomic_file.hpp"
#include "brimvane/choices.hpp"
#include "brimvane/user_paths.hpp"
#include "text.hpp"

namespace brimvane {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view DEFAULT_DESCRIPTION = "Custom preset.";

// A preset file is a few kilobytes; anything far beyond that is not one, and parsing it at every
// start would cost seconds and memory. Such a file counts as unreadable and is left as it is.
constexpr off_t MAX_FILE_BYTES = 1024 * 1024;

// Deeper nesting than any preset file needs. Parsing is iterative, but turning a non-text
// description into text recurses, so the depth is bounded before that happens.
constexpr int MAX_NESTING = 1000;

// ---- sizes and formats -------------------------------------------------------------------------

// A text holding a decimal whole number, optionally signed and with white space around it.
std::optional<int> parse_whole_number(std::string_view text) {
    text = trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    int value = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc{}) {
        return std::nullopt;  // beyond int
    }
    return negative ? -value : value;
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
            return parse_whole_number(item.get_ref<const std::string&>());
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

// The whole content of a regular file, or nothing when it cannot be read. Anything but a regular
// file (a folder, a pipe) counts as unreadable, so a pipe never blocks the start.
std::optional<std::string> read_whole_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > MAX_FILE_BYTES) {
        return std::nullopt;
    }
    // One byte more than the limit, so that a file that grew since fstat is noticed.
    std::string text(static_cast<std::size_t>(MAX_FILE_BYTES) + 1, '\0');
    std::size_t filled = 0;
    while (filled < text.size()) {
        const ssize_t count = ::read(fd, text.data() + filled, text.size() - filled);
        if (count == 0) {
            break;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        filled += static_cast<std::size_t>(count);
    }
    if (filled > static_cast<std::size_t>(MAX_FILE_BYTES)) {
        return std::nullopt;
    }
    text.resize(filled);
    return text;
}

// Records the names of the top-level members in file order (a repeated name counts at its first
// place) and stops at nesting deeper than MAX_NESTING. Builds nothing: nlohmann's own callback
// parser rescans a whole object after each nested value, which is quadratic in the member count.
class MemberOrder : public nlohmann::json_sax<json> {
  public:
    std::vector<std::string> names;

    bool null() override { return true; }
    bool boolean(bool /*value*/) override { return true; }
    bool number_integer(number_integer_t /*value*/) override { return true; }
    bool number_unsigned(number_unsigned_t /*value*/) override { return true; }
    bool number_float(number_float_t /*value*/, const string_t& /*text*/) override { return true; }
    bool string(string_t& /*value*/) override { return true; }
    bool binary(binary_t& /*value*/) override { return true; }
    bool start_object(std::size_t /*count*/) override { return enter(); }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t /*count*/) override { return enter(); }
    bool end_array() override { return leave(); }
    bool key(string_t& name) override {
        if (depth_ == 1 && seen_.insert(name).second) {
            names.push_back(name);
        }
        return true;
    }
    bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                     const nlohmann::detail::exception& /*error*/) override {
        return false;
    }

  private:
    bool enter() { return ++depth_ <= MAX_NESTING; }
    bool leave() {
        --depth_;
        return true;
    }

    int depth_ = 0;
    std::unordered_set<std::string> seen_;
};

// The parsed file and the names of its top-level members in file order (a repeated name keeps
// its first place; its last value wins). Nothing for text that is not JSON (including bytes
// that are not UTF-8) or that is nested too deeply.
struct PresetFile {
    json document;
    std::vector<std::string> member_order;
};

std::optional<PresetFile> parse_preset_file(const std::string& text) {
    MemberOrder order;
    if (!json::sax_parse(text, &order)) {
        return std::nullopt;
    }
    PresetFile file{json::parse(text, nullptr, /*allow_exceptions=*/false), std::move(order.names)};
    if (file.document.is_discarded()) {
        return std::nullopt;
    }
    return file;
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

    std::error_code error;
    if (fs::status(path, error).type() == fs::file_type::not_found) {
        save();
        return;
    }
    // From here on nothing is written: a file that cannot be used stays as it is until the
    // next set or remove.
    const auto text = read_whole_file(path);
    if (!text) {
        return;
    }
    const auto file = parse_preset_file(*text);
    if (!file || !file->document.is_object()) {
        return;
    }
    for (const std::string& name : file->member_order) {
        const json& value = file->document.at(name);
        if (value.is_object()) {
            store(name, normalize(value));
        }
    }
}

void PresetStore::save() const {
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

Preset PresetStore::get(const std::string& name) const {
    const auto found = index_.find(name);
    if (found == index_.end()) {
        throw NotFound("");
    }
    return presets_[found->second].second;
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
