#pragma once
// The preset store: built-in presets plus the user's preset file, kept in a fixed order and
// rewritten whole (atomically) after every change. Used only on the thread that created it.

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "brimvane/constants.hpp"
#include "brimvane/errors.hpp"

namespace brimvane {

class PresetStore {
  public:
    // Creates the file's folder (with parents) and loads the file, creating it when missing.
    // Throws Error when the folder cannot be created or a missing file cannot be written.
    explicit PresetStore(std::filesystem::path file);

    // The preset file location: ~/.config/hollowstar-brimvane/presets.json (home from $HOME,
    // falling back to the password database).
    static std::filesystem::path default_path();

    // Starts over from the built-in presets and adds the file's presets. A missing file is
    // written; a file that cannot be read or used is left alone and never makes this throw.
    void load();
    // Rewrites the whole file (through a symbolic link, atomically); throws Error on failure.
    // The first rewrite of a file that load could not use keeps its bytes beside it first
    // (presets.json.bak, or presets.json.2.bak and so on: never over an existing file), and
    // writes nothing when those bytes cannot be read.
    void save();

    std::vector<std::string> names() const;
    // A copy of the named preset, matched exactly, or nothing for a name the store does not hold.
    std::optional<Preset> find(const std::string& name) const;
    // A copy of the named preset; throws NotFound for an unknown name. The error has no text of
    // its own: a caller that can name the failure uses find instead.
    Preset get(const std::string& name) const;
    // Trims the name; throws InvalidValue "Preset name cannot be empty." for a blank one.
    // Replaces a preset of that name in place or appends a new one, then saves. Returns the name
    // stored, which is the one to select or remove it by.
    std::string set(const std::string& name, const std::vector<int>& sizes,
                    const std::vector<std::string>& formats,
                    const std::string& description = "Custom preset.");
    // Throws InvalidValue "Built-in presets cannot be deleted." for a built-in name; otherwise
    // removes the preset if present and saves either way.
    void remove(const std::string& name);

    // Turns a preset object of the file (or of set) into a clean preset record.
    static Preset normalize(const nlohmann::json& preset);

    const std::filesystem::path path;

  private:
    // Replaces the record of a known name in place; a new name goes to the end.
    void store(const std::string& name, Preset preset);
    void reindex();

    std::vector<std::pair<std::string, Preset>> presets_;
    std::unordered_map<std::string, std::size_t> index_;  // name -> position in presets_
    // The file at `path` was there but unusable: its bytes are kept before it is replaced.
    bool keep_before_write_ = false;
};

}  // namespace brimvane
