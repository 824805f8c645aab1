/*
 * Combines a run's fixed settings with those the user may still be changing, using a mutex-guarded
 * copy between threads.
 */
#include "conversion_settings.hpp"

#include <utility>

namespace brimvane {

void LiveSettings::store(KitSettings settings) {
    const std::lock_guard lock(mutex_);
    settings_ = std::move(settings);
}

KitSettings LiveSettings::load() const {
    const std::lock_guard lock(mutex_);
    return settings_;
}

ConversionOptions options_for(const RunPlan& plan, const LiveSettings& live,
                              const std::filesystem::path& path, int index) {
    // Works on one locked snapshot, so a change made meanwhile cannot mix old and new choices
    // within a source.
    KitSettings settings = live.load();
    settings.sizes = plan.settings.sizes;
    settings.formats = plan.settings.formats;
    settings.output_dir = plan.settings.output_dir;
    return options_for(settings, path, index);
}

}  // namespace brimvane
