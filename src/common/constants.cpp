/*
 * Supplies the built-in presets as one read-only list of name and preset pairs, in a fixed order.
 */
#include "brimvane/constants.hpp"

namespace brimvane {

const std::vector<std::pair<std::string, Preset>>& default_presets() {
    // Built once, on the first call, even when threads race for it; later calls return the same
    // object, so references stay valid until static destruction.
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

}  // namespace brimvane
