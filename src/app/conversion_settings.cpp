/*
 * Hands settings between threads as whole copies under one mutex, then merges such a copy with the
 * run's plan into the options for one source.
 */
#include "conversion_settings.hpp"

#include <utility>

namespace brimvane {

void LiveSettings::store(SourceSettings settings) {
    const std::lock_guard lock(_mutex);
    _settings = std::move(settings);
}

SourceSettings LiveSettings::load() const {
    const std::lock_guard lock(_mutex);
    // The copy is complete before the lock is released, so later stores cannot alter it.
    return _settings;
}

// Only `base_name` names the output here; `settings.naming` and `settings.name` are not consulted.
ConversionOptions options_for(const RunPlan& plan, const SourceSettings& settings,
                              std::string base_name) {
    ConversionOptions options;
    options.output_dir = plan.output_dir;
    options.base_name = std::move(base_name);
    options.sizes = plan.sizes;
    options.formats = plan.formats;
    options.fit_mode = settings.fit_mode;
    options.background = settings.background;
    options.overwrite = settings.overwrite;
    options.organize_by_format = settings.organize_by_format;
    return options;
}

}  // namespace brimvane
