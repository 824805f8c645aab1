// The preset file as arbitrary bytes: opening the store never throws, the built-in presets are
// always there and first, every listed name can be read back, and after set and remove the saved
// file reloads to exactly the presets the store holds.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "brimvane/constants.hpp"
#include "brimvane/errors.hpp"
#include "brimvane/presets.hpp"
#include "fuzz_support.hpp"

namespace {

using namespace brimvane;
using fuzz::require;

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
        require(format == "png" || format == "ico" || format == "svg", "unknown format kept");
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
    static const std::string_view FORMATS[] = {"png", "ICO", "svg", "bmp", " png", ""};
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view data(reinterpret_cast<const char*>(bytes), size);
    const auto path = fuzz::scratch_folder() / "presets.json";
    fuzz::write_whole_file(path, data);

    std::map<std::string, Preset> before;
    try {
        PresetStore store(path);
        check_built_ins_first(store);
        for (const std::string& name : store.names()) {
            check_record(store.get(name));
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

    try {
        const PresetStore reloaded(path);
        check_built_ins_first(reloaded);
        fuzz::require(contents(reloaded) == before, "the saved file reloads to other presets");
    } catch (const std::exception& error) {
        fuzz::broken(std::string("reloading threw: ") + error.what());
    }
    return 0;
}
