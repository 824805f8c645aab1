#pragma once
// Identity, built-in presets and the window's palette: the program's shared constants.

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brimvane/version.hpp"

namespace brimvane {

inline constexpr std::string_view APP_NAME = "Brimvane";
inline constexpr std::string_view PRODUCT_NAME = "HollowStar Brimvane";

struct Preset {
    std::vector<int> sizes;
    std::vector<std::string> formats;
    std::string description;

    bool operator==(const Preset&) const = default;
};

// Built-in presets, in their fixed order.
const std::vector<std::pair<std::string, Preset>>& default_presets();

// The preset a front end starts with.
inline constexpr std::string_view DEFAULT_PRESET_NAME = "Full Development Pack";

// The window's palette: fourteen named colours, in declared order.
struct NamedColor {
    std::string_view key;
    std::string_view value;  // "#rrggbb"
};
inline constexpr NamedColor COLORS[] = {
    {"bg", "#090b0e"},         {"panel", "#11161c"},     {"panel_alt", "#171d24"},
    {"field", "#0d1217"},      {"border", "#303a45"},    {"border_hot", "#596979"},
    {"text", "#e6edf3"},       {"muted", "#8996a3"},     {"accent", "#b20d18"},
    {"accent_hot", "#dc1826"}, {"success", "#45b578"},   {"warning", "#d39b43"},
    {"danger", "#d94a58"},     {"selection", "#253342"},
};

}  // namespace brimvane
