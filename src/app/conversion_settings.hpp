#pragma once
// The settings of a conversion started from the window: what a run fixes when it starts, and what
// it reads afresh for each source while the user may still change the form.

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "converter.hpp"

namespace brimvane {

// Fixed when a run starts.
struct RunPlan {
    std::vector<std::filesystem::path> sources;
    std::vector<int> sizes;
    std::vector<std::string> formats;
    std::filesystem::path output_dir;
};

// Read for each source, just before it is converted.
struct SourceSettings {
    std::string naming = "fixed";
    std::string name = "icon";
    std::string fit_mode = "contain";
    std::string background = "transparent";
    bool overwrite = true;
    bool organize_by_format = true;
};

// The per-source settings shared between the UI thread, which keeps them current, and a run's
// worker thread, which reads them.
class LiveSettings {
  public:
    void store(SourceSettings settings);
    SourceSettings load() const;

  private:
    mutable std::mutex _mutex;
    SourceSettings _settings;
};

// The options of one source of a run, named `base_name`.
ConversionOptions options_for(const RunPlan& plan, const SourceSettings& settings,
                              std::string base_name);

}  // namespace brimvane
