#include "presets/preset_file_reader.hpp"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "common/text.hpp"

namespace brimvane::detail {

using nlohmann::json;

namespace {

// What a value is to the store, by where it stands; it decides how much of the value is built.
enum class Role {
    file,         // the whole text
    member,       // a member of the top-level object: a preset when it is an object
    list,         // "sizes" or "formats" of a preset
    item,         // an item of such a list: only numbers, texts and literals count
    description,  // "description" of a preset, turned into text whatever it holds
    unread,       // checked as JSON, never built
};

// One pass over the text, building each value as its role says (read_preset_file).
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
                return depth < PRESET_FILE_MAX_NESTING ? Role::description : Role::unread;
            default:
                return Role::unread;  // a list that is an object reads as no list at all
        }
    }

    static Role item_role(Role role, int depth) {
        if (role == Role::list) {
            return Role::item;
        }
        if (role == Role::description && depth < PRESET_FILE_MAX_NESTING) {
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

}  // namespace

std::optional<PresetFile> read_preset_file(std::string_view text) {
    return PresetFileReader(text).read();
}

}  // namespace brimvane::detail
