#pragma once
// The choices a run offers, as enums, and their texts: command-line values, the window's combo
// boxes and check boxes, and preset files speak the texts; everything inside speaks the enums.

#include <array>
#include <optional>
#include <string_view>

namespace brimvane {

enum class FitMode { contain, cover, stretch };
enum class NamingMode { fixed, source, sequence };
enum class Format { png, ico, svg, icns };

// The texts of the choices, in the order a user is offered them.
inline constexpr std::array<std::string_view, 3> FIT_MODE_NAMES = {"contain", "cover", "stretch"};
inline constexpr std::array<std::string_view, 3> NAMING_MODE_NAMES = {"fixed", "source",
                                                                      "sequence"};
// The output formats by id, lower case, in the order forms list them.
inline constexpr std::array<std::string_view, 4> FORMAT_IDS = {"png", "ico", "svg", "icns"};

std::string_view to_text(FitMode mode);
std::string_view to_text(NamingMode mode);
std::string_view to_text(Format format);

// The choice a text names exactly, or nothing.
std::optional<FitMode> fit_mode_from_text(std::string_view text);
std::optional<NamingMode> naming_mode_from_text(std::string_view text);
std::optional<Format> format_from_text(std::string_view text);

}  // namespace brimvane
