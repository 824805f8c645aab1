#pragma once
// Public interface of the rendering stage: a picture as a square icon.

#include <string_view>

#include "brimvane/choices.hpp"
#include "brimvane/image.hpp"

namespace brimvane {

// Renders `source` as a `size` x `size` square in the `fit` mode; "contain" places it over the
// `background` colour. Throws InvalidValue for a bad background or an impossible size.
Image prepare_square(const Image& source, int size, FitMode fit, std::string_view background);

}  // namespace brimvane
