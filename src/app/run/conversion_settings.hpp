#pragma once
// The settings of a conversion started from the window: what a run fixes when it starts, and what
// it reads afresh for each source while the user may still change the form.

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "brimvane/converter.hpp"

namespace brimvane {

// Fixed when a run starts: its sources and the form's settings then. Of these settings the sizes,
// formats and output folder hold for the whole run; the other choices are read afresh for each
// source (LiveSettings).
struct RunPlan {
    std::vector<std::filesystem::path> sources;
    KitSettings settings;
};

// The per-source settings shared between the UI thread, which keeps them current, and a run's
// worker thread, which reads them for each source just before it is converted. Sizes, formats
// and the output folder come from the run's plan instead.
class LiveSettings {
  public:
    void store(KitSettings settings);
    KitSettings load() const;

  private:
    mutable std::mutex mutex_;
    KitSettings settings_;
};

// The options of the source at `path` (1-based `index`): the form's current settings with the
// plan's sizes, formats and folder.
ConversionOptions options_for(const RunPlan& plan, const LiveSettings& live,
                              const std::filesystem::path& path, int index);

}  // namespace brimvane
