// The preset file as arbitrary bytes: opening the store never throws, the built-in presets are
// always there and first, every listed name can be read back, and after set and remove the saved
// file reloads to exactly the presets the store holds. A file the store could not use is kept
// once, byte for byte, before the first write; a file that a strict JSON parser reads as an object
// is read with the same presets and never kept; and values beyond what a strict parser holds
// (1e999, 401-digit sizes, lone surrogates, deep nesting), added to such a file, cost nothing
// but themselves.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "brimvane/constants.hpp"
#include "brimvane/errors.hpp"
#include "brimvane/presets.hpp"
#include "fuzz_support.hpp"

namespace {

using namespace brimvane;
using fuzz::require;
using nlohmann::json;
namespace fs = std::filesystem;

std::map<std::string, Preset> contents(const PresetStore& store) {
    std::map<std::string, Preset> all;
    for (const std::string& name : store.names()) {
        all[name] = store.get(name);
    }
    return all;
}

void check_built_ins_first(const PresetStore& store) {
    const std::vector<std::string> names = store.names();
    require(names.size() >= default_presets().size(), "built-in presets missing");
    for (std::size_t i = 0; i < default_presets().size(); ++i) {
        require(names[i] == default_presets()[i].first, "built-in presets out of order");
    }
}

void check_record(const Preset& preset) {
    for (std::size_t i = 0; i < preset.sizes.size(); ++i) {
        require(preset.sizes[i] > 0, "size not positive");
        require(i == 0 || preset.sizes[i - 1] < preset.sizes[i], "sizes not ascending");
    }
    for (const std::string& format : preset.formats) {
        require(format == "png" || format == "ico" || format == "svg" || format == "icns",
                "unknown format kept");
    }
}

// The operations' arguments come from the input's tail so that the mutator steers them too.
struct Edits {
    std::string name;
    std::vector<int> sizes;
    std::vector<std::string> formats;
    std::string description;
    std::size_t remove_index = 0;
};

Edits edits_from(std::string_view data) {
    Edits edits;
    const std::string_view tail = data.substr(data.size() - std::min<std::size_t>(data.size(), 24));
    const std::string_view name = tail.substr(0, std::min<std::size_t>(tail.size(), 12));
    edits.name = fuzz::valid_utf8(name) ? std::string(name) : std::string("Fuzz Kit");
    edits.description = fuzz::valid_utf8(tail) ? std::string(tail) : std::string("Custom preset.");
    static const std::string_view FORMATS[] = {"png", "ICO", "svg", "Icns", "bmp", " png", ""};
    for (std::size_t i = 0; i < tail.size(); ++i) {
        const auto byte = static_cast<unsigned char>(tail[i]);
        if (i % 2 == 0) {
            edits.sizes.push_back(static_cast<int>(byte) - 64);
        } else {
            edits.formats.emplace_back(FORMATS[byte % std::size(FORMATS)]);
        }
    }
    edits.remove_index = tail.empty() ? 0 : static_cast<unsigned char>(tail[0]);
    return edits;
}

// ---- backups and values beyond a strict parser --------------------------------------------------

const fs::path& file_path() {
    static const fs::path PATH = fuzz::scratch_folder() / "presets.json";
    return PATH;
}

std::string read_whole_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path backup_path(int number) {
    fs::path path = file_path();
    path += number == 1 ? std::string(".bak") : "." + std::to_string(number) + ".bak";
    return path;
}

// The input as a strict parser reads it, when it reads it at all.
std::optional<json> strictly_parsed(std::string_view data) {
    // The parser stops at a NUL byte as at the end of the text; JSON has no place for one.
    if (data.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    json document = json::parse(data, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) {
        return std::nullopt;
    }
    return document;
}

// The presets a store must hold for a file that the strict parser reads as an object: every
// member whose value is an object, normalized. Descriptions that are not text are left out, as
// only the store's own reader bounds how deeply it turns them into text.
void check_same_presets(const PresetStore& store, const json& document) {
    std::set<std::string> expected;
    for (const auto& builtin : default_presets()) {
        expected.insert(builtin.first);
    }
    for (const auto& [name, value] : document.items()) {
        if (!value.is_object()) {
            continue;
        }
        expected.insert(name);
        const Preset want = PresetStore::normalize(value);
        const std::optional<Preset> found = store.find(name);
        require(found.has_value(), "a preset of the strict parser's is missing");
        const Preset& got = *found;
        require(got.sizes == want.sizes, "sizes differ from the strict parser's");
        require(got.formats == want.formats, "formats differ from the strict parser's");
        const auto description = value.find("description");
        if (description == value.end() || description->is_string()) {
            require(got.description == want.description,
                    "description differs from the strict parser's");
        }
    }
    const std::vector<std::string> names = store.names();
    require(std::set<std::string>(names.begin(), names.end()) == expected,
            "names differ from the strict parser's");
}

// A member that a strict parser refuses in several ways, and the preset it must make.
const std::string& hostile_member() {
    static const std::string MEMBER = [] {
        const std::string digits(401, '9');
        return R"("\ud800 fuzz": {"sizes": [1e999, -1e999, )" + digits + ", -" + digits +
               R"(, 16.9, 1e-999], "formats": [1e999, "PNG"], "description": "\udc00", )" +
               R"("extra": )" + std::string(3000, '[') + std::string(3000, ']') + "}";
    }();
    return MEMBER;
}
const std::string HOSTILE_NAME = "\xef\xbf\xbd fuzz";
const Preset HOSTILE_PRESET{{16}, {"png"}, "\xef\xbf\xbd"};

// The same file with the hostile member first: every preset of the file stays as it was.
void check_hostile_values_cost_only_themselves(std::string_view data, const PresetStore& store) {
    const std::size_t brace = data.find('{');
    const std::string variant = std::string(data.substr(0, brace + 1)) + hostile_member() + "," +
                                std::string(data.substr(brace + 1));
    const fs::path path = fuzz::scratch_folder() / "variant" / "presets.json";
    fs::create_directories(path.parent_path());
    fuzz::write_whole_file(path, variant);
    const PresetStore hostile(path);
    for (const std::string& name : store.names()) {
        require(hostile.find(name) == store.find(name), "a hostile value changed another preset");
    }
    std::vector<std::string> names = store.names();
    if (std::find(names.begin(), names.end(), HOSTILE_NAME) == names.end()) {
        require(hostile.find(HOSTILE_NAME) == HOSTILE_PRESET, "hostile values read wrongly");
        names.push_back(HOSTILE_NAME);
    }
    require(hostile.names().size() == names.size(), "hostile values added other presets");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view data(reinterpret_cast<const char*>(bytes), size);
    const fs::path& path = file_path();
    fs::remove(backup_path(1));
    fs::remove(backup_path(2));
    fuzz::write_whole_file(path, data);

    // What a strict parser makes of the input decides what the store must do with it.
    const std::optional<json> strict = strictly_parsed(data);
    const bool strict_object = strict && strict->is_object();
    const bool unusable = !fuzz::valid_utf8(data) || (strict && !strict->is_object());

    std::map<std::string, Preset> before;
    bool read_presets = false;
    try {
        PresetStore store(path);
        check_built_ins_first(store);
        for (const std::string& name : store.names()) {
            check_record(store.get(name));
        }
        read_presets = store.names().size() > default_presets().size();
        if (strict_object) {
            check_same_presets(store, *strict);
            if (!strict->empty()) {
                check_hostile_values_cost_only_themselves(data, store);
            }
        }

        const Edits edits = edits_from(data);
        try {
            store.set(edits.name, edits.sizes, edits.formats, edits.description);
        } catch (const InvalidValue&) {
            // A blank name: refused, nothing written.
        }
        const std::vector<std::string> names = store.names();
        try {
            store.remove(names[edits.remove_index % names.size()]);
        } catch (const InvalidValue&) {
            // A built-in name.
        }
        check_built_ins_first(store);
        before = contents(store);
        store.save();  // the file on disk now holds what the store holds, whatever happened above
    } catch (const std::exception& error) {
        fuzz::broken(std::string("the store threw: ") + error.what());
    }

    // The first write kept the file exactly when the store could not use it, and only once.
    const bool kept = fs::exists(backup_path(1));
    require(!fs::exists(backup_path(2)), "the file was kept twice");
    require(!kept || read_whole_file(backup_path(1)) == data, "the kept bytes differ");
    require(!kept || !read_presets, "a file the store read was kept");
    require(!kept || !strict_object, "a file a strict parser reads was kept");
    require(kept || !unusable, "an unusable file was replaced without a copy");

    try {
        const PresetStore reloaded(path);
        check_built_ins_first(reloaded);
        fuzz::require(contents(reloaded) == before, "the saved file reloads to other presets");
    } catch (const std::exception& error) {
        fuzz::broken(std::string("reloading threw: ") + error.what());
    }
    return 0;
}
