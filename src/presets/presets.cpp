#include "brimvane/presets.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "brimvane/choices.hpp"
#include "brimvane/user_paths.hpp"
#include "common/atomic_file.hpp"
#include "common/file_descriptor.hpp"
#include "common/regular_file.hpp"
#include "common/text.hpp"

namespace brimvane {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view DEFAULT_DESCRIPTION = "Custom preset.";

// A preset file is a few kilobytes; anything far beyond that is not one, and parsing it at every
// start would cost seconds and memory. Such a file counts as unreadable and is left as it is.
constexpr off_t MAX_FILE_BYTES = 1024 * 1024;

// Deeper nesting than any preset file needs. Values nested deeper are checked but not built, so
// that reading and turning a description into text, which recurse, stay shallow.
constexpr int MAX_NESTING = 64;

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

// The parsed file and the names of its top-level members in file order (a repeated name keeps
// its first place; its last value wins).
struct PresetFile {
    json document;
    std::vector<std::string> member_order;
};

// What a value is to the store, by where it stands; it decides how much of the value is built.
enum class Role {
    file,         // the whole text
    member,       // a member of the top-level object: a preset when it is an object
    list,         // "sizes" or "formats" of a preset
    item,         // an item of such a list: only numbers, texts and literals count
    description,  // "description" of a preset, turned into text whatever it holds
    unread,       // checked as JSON, never built
};

// A JSON reader that accepts every valid JSON text, and builds only the parts the store reads.
// Unlike a general parser it holds any value: a number beyond a double is kept as its own text
// (which no size, format or member rule takes for a number), a lone surrogate escape reads as
// U+FFFD, and nesting of any depth is checked without recursion and built no deeper than
// MAX_NESTING. Text that is not JSON, or not UTF-8, gives nothing.
class PresetFileReader {
  public:
    explicit PresetFileReader(std::string_view text) : text_(text) {}

    std::optional<PresetFile> read() {
        if (text_.substr(0, 3) == "\xef\xbb\xbf") {
            pos_ = 3;  // a byte order mark
        }
        PresetFile file;
        if (!value(&file.document, Role::file, 0)) {
            return std::nullopt;
        }
        skip_blanks();
        if (pos_ != text_.size()) {
            return std::nullopt;
        }
        file.member_order = std::move(member_order_);
        return file;
    }

  private:
    // Reads one value into `slot` as `role` says; with no slot, or a container where an item
    // stands, it is only checked.
    bool value(json* slot, Role role, int depth) {
        skip_blanks();
        if (pos_ == text_.size()) {
            return false;
        }
        const char c = text_[pos_];
        const bool container = c == '{' || c == '[';
        if (slot == nullptr || role == Role::unread || (container && role == Role::item)) {
            return skip_value();
        }
        if (c == '{') {
            return object(*slot, role, depth);
        }
        if (c == '[') {
            return array(*slot, role, depth);
        }
        return scalar(*slot);
    }

    bool object(json& slot, Role role, int depth) {
        slot = json::object();
        ++pos_;
        if (consume('}')) {
            return true;
        }
        do {
            skip_blanks();
            std::string key;
            if (!string(key) || !consume(':')) {
                return false;
            }
            const Role inner = member_role(role, key, depth);
            if (role == Role::file && seen_.insert(key).second) {
                member_order_.push_back(key);
            }
            json member(json::value_t::discarded);
            if (!value(inner == Role::unread ? nullptr : &member, inner, depth + 1)) {
                return false;
            }
            if (!member.is_discarded()) {
                slot[key] = std::move(member);
            }
        } while (consume(','));
        return consume('}');
    }

    bool array(json& slot, Role role, int depth) {
        slot = json::array();
        ++pos_;
        if (consume(']')) {
            return true;
        }
        const Role inner = item_role(role, depth);
        do {
            json item(json::value_t::discarded);
            if (!value(inner == Role::unread ? nullptr : &item, inner, depth + 1)) {
                return false;
            }
            if (!item.is_discarded()) {
                slot.push_back(std::move(item));
            }
        } while (consume(','));
        return consume(']');
    }

    static Role member_role(Role role, const std::string& key, int depth) {
        switch (role) {
            case Role::file:
                return Role::member;
            case Role::member:
                if (key == "sizes" || key == "formats") {
                    return Role::list;
                }
                return key == "description" ? Role::description : Role::unread;
            case Role::description:
                return depth < MAX_NESTING ? Role::description : Role::unread;
            default:
                return Role::unread;  // a list that is an object reads as no list at all
        }
    }

    static Role item_role(Role role, int depth) {
        if (role == Role::list) {
            return Role::item;
        }
        if (role == Role::description && depth < MAX_NESTING) {
            return Role::description;
        }
        return Role::unread;  // a top-level array, or a member that is one: no presets there
    }

    // Checks a value without building it. Iterative, so that nesting to any depth costs a bit
    // per level and no stack.
    bool skip_value() {
        std::vector<bool> open;  // per level: an object (true) or an array
        std::string scratch;
        for (;;) {
            skip_blanks();
            if (pos_ == text_.size()) {
                return false;
            }
            const char c = text_[pos_];
            if (c == '{' || c == '[') {
                ++pos_;
                open.push_back(c == '{');
                if (consume(c == '{' ? '}' : ']')) {
                    open.pop_back();
                } else if (c == '{') {
                    skip_blanks();
                    if (!string(scratch) || !consume(':')) {
                        return false;
                    }
                    continue;
                } else {
                    continue;
                }
            } else {
                json ignored;
                if (!scalar(ignored)) {
                    return false;
                }
            }
            // After a value: the next one of its container, or the container's end.
            for (;;) {
                if (open.empty()) {
                    return true;
                }
                if (consume(',')) {
                    if (open.back()) {
                        skip_blanks();
                        if (!string(scratch) || !consume(':')) {
                            return false;
                        }
                    }
                    break;
                }
                if (!consume(open.back() ? '}' : ']')) {
                    return false;
                }
                open.pop_back();
            }
        }
    }

    bool scalar(json& slot) {
        switch (text_[pos_]) {
            case '"': {
                std::string text;
                if (!string(text)) {
                    return false;
                }
                slot = std::move(text);
                return true;
            }
            case 't':
                slot = true;
                return literal("true");
            case 'f':
                slot = false;
                return literal("false");
            case 'n':
                slot = nullptr;
                return literal("null");
            default:
                return number(slot);
        }
    }

    bool literal(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) {
            return false;
        }
        pos_ += word.size();
        return true;
    }

    // A whole number in 64 bits where it fits, else a double; one beyond a double (1e999, a
    // 401-digit whole number, 1e-999) is kept as its own text.
    bool number(json& slot) {
        const std::size_t start = pos_;
        const bool negative = consume_char('-');
        if (consume_char('0')) {
            // a single zero
        } else if (!consume_digits()) {
            return false;
        }
        bool whole = true;
        if (consume_char('.')) {
            whole = false;
            if (!consume_digits()) {
                return false;
            }
        }
        if (consume_char('e') || consume_char('E')) {
            whole = false;
            if (!consume_char('+')) {
                consume_char('-');
            }
            if (!consume_digits()) {
                return false;
            }
        }
        const std::string_view text = text_.substr(start, pos_ - start);
        const char* const first = text.data();
        const char* const last = text.data() + text.size();
        if (whole && negative) {
            std::int64_t value = 0;
            if (std::from_chars(first, last, value).ec == std::errc{}) {
                slot = value;
                return true;
            }
        } else if (whole) {
            std::uint64_t value = 0;
            if (std::from_chars(first, last, value).ec == std::errc{}) {
                slot = value;
                return true;
            }
        }
        double value = 0;
        if (std::from_chars(first, last, value).ec == std::errc{}) {
            slot = value;
        } else {
            slot = std::string(text);
        }
        return true;
    }

    // A JSON string: UTF-8 as it stands, escapes decoded; a surrogate escape that is not half of
    // a pair becomes U+FFFD.
    bool string(std::string& out) {
        out.clear();
        if (!consume_char('"')) {
            return false;
        }
        for (;;) {
            if (pos_ == text_.size()) {
                return false;
            }
            const auto byte = static_cast<unsigned char>(text_[pos_]);
            if (byte == '"') {
                ++pos_;
                return true;
            }
            if (byte < 0x20) {
                return false;  // control characters must be escaped
            }
            if (byte == '\\') {
                if (!escape(out)) {
                    return false;
                }
                continue;
            }
            // A run of characters without escapes is copied at once.
            const std::size_t start = pos_;
            while (pos_ < text_.size()) {
                const auto next = static_cast<unsigned char>(text_[pos_]);
                if (next == '"' || next == '\\' || next < 0x20) {
                    break;
                }
                const Utf8Char c = next < 0x80 ? Utf8Char{next, 1} : first_char(text_.substr(pos_));
                if (!c.code_point) {
                    return false;
                }
                pos_ += c.length;
            }
            out.append(text_.substr(start, pos_ - start));
        }
    }

    bool escape(std::string& out) {
        ++pos_;  // the backslash
        if (pos_ == text_.size()) {
            return false;
        }
        const char c = text_[pos_++];
        switch (c) {
            case '"':
            case '\\':
            case '/':
                out.push_back(c);
                return true;
            case 'b':
                out.push_back('\b');
                return true;
            case 'f':
                out.push_back('\f');
                return true;
            case 'n':
                out.push_back('\n');
                return true;
            case 'r':
                out.push_back('\r');
                return true;
            case 't':
                out.push_back('\t');
                return true;
            case 'u':
                break;
            default:
                return false;
        }
        const auto unit = hex4();
        if (!unit) {
            return false;
        }
        char32_t code_point = *unit;
        if (*unit >= 0xd800 && *unit <= 0xdbff && text_.substr(pos_, 2) == "\\u") {
            const std::size_t after_high = pos_;
            pos_ += 2;
            const auto low = hex4();
            if (!low) {
                return false;
            }
            if (*low >= 0xdc00 && *low <= 0xdfff) {
                code_point = 0x10000 + ((*unit - 0xd800) << 10) + (*low - 0xdc00);
            } else {
                pos_ = after_high;  // the next escape stands on its own
            }
        }
        if (code_point >= 0xd800 && code_point <= 0xdfff) {
            code_point = 0xfffd;
        }
        append_utf8(out, code_point);
        return true;
    }

    std::optional<char32_t> hex4() {
        if (text_.size() - pos_ < 4) {
            return std::nullopt;
        }
        char32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[pos_++];
            value <<= 4;
            if (c >= '0' && c <= '9') {
                value |= static_cast<char32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                value |= static_cast<char32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                value |= static_cast<char32_t>(c - 'A' + 10);
            } else {
                return std::nullopt;
            }
        }
        return value;
    }

    void skip_blanks() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                       text_[pos_] == '\n' || text_[pos_] == '\r')) {
            ++pos_;
        }
    }

    // The character `c` after any blanks.
    bool consume(char c) {
        skip_blanks();
        return consume_char(c);
    }

    bool consume_char(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    bool consume_digits() {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            ++pos_;
        }
        return pos_ > start;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::vector<std::string> member_order_;
    std::unordered_set<std::string> seen_;
};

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
    const auto file = text ? PresetFileReader(*text).read() : std::nullopt;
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
