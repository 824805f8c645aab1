#include "brimvane/constants.hpp"

#include <stdexcept>

namespace brimvane {

const std::vector<std::pair<std::string, Preset>>& default_presets() {
    static const std::vector<std::pair<std::string, Preset>> PRESETS = {
        {std::string(DEFAULT_PRESET_NAME),
         {{32, 64, 128, 256, 512, 800, 1024},
          {"png", "ico", "svg"},
          "Complete software and web development icon kit."}},
        {"Web Pack",
         {{32, 48, 64, 128, 256, 512},
          {"png", "ico", "svg"},
          "Practical browser, CMS, manifest, and web asset sizes."}},
        {"Application Pack",
         {{32, 48, 64}, {"png", "ico"}, "Compact desktop application icon set."}},
    };
    return PRESETS;
}

std::string_view color(std::string_view key) {
    for (const auto& entry : COLORS) {
        if (entry.key == key) {
            return entry.value;
        }
    }
    throw std::out_of_range("unknown palette key");
}

}  // namespace brimvane
