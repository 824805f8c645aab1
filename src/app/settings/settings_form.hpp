#pragma once
// The form of a kit's settings: sizes, formats, fit and background, then the output folder,
// naming and the two file options. Presets fill its sizes and formats; a run reads all of it.

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include <QWidget>

#include "brimvane/choices.hpp"
#include "brimvane/constants.hpp"
#include "brimvane/kit_settings.hpp"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

namespace brimvane {

struct Dialogs;

class SettingsForm : public QWidget {
    Q_OBJECT
  public:
    SettingsForm(const Dialogs& dialogs, QWidget* parent = nullptr);

    // Fills the sizes and switches the formats the preset lists; the rest stays.
    void show_preset(const Preset& preset);

    // The sizes typed; throws InvalidValue when they are not a valid list.
    std::vector<int> sizes() const;
    // The switched-on formats in the order of FORMAT_IDS; throws InvalidValue when none is on.
    std::vector<Format> formats() const;
    // The output folder typed, with "~" expanded.
    std::filesystem::path output_folder() const;
    // The settings a run reads afresh for each source: naming, name, fit, background and the two
    // file options (sizes, formats and folder stay empty).
    KitSettings per_source_settings() const;
    // Every setting of the form, checked as a run starts: the sizes, then the formats, each
    // throwing as above.
    KitSettings run_settings() const;

    // Asks for the output folder ("Browse").
    void choose_output_folder();

    // The sizes as typed, valid or not.
    QString sizes_text() const;

  signals:
    // After any change of what per_source_settings() returns.
    void per_source_settings_changed();
    // After an edit of the sizes, the fit or the background: what a kit looks like.
    void kit_look_changed();

  private:
    // Sizes, formats, fit and background; the output folder with Browse; the naming choice; the
    // two file options.
    QWidget* build_kit_fields();
    QWidget* build_output_row();
    QWidget* build_naming();
    QWidget* build_file_options();
    // Each edit to the signals that say what it changed.
    void connect_changes();
    // Marks the sizes and the background where their text cannot be used.
    void mark_unusable_fields();

    const Dialogs& dialogs_;
    QLineEdit* sizes_ = nullptr;
    std::array<QCheckBox*, FORMAT_IDS.size()> formats_{};
    QComboBox* fit_ = nullptr;
    QLineEdit* background_ = nullptr;
    QLineEdit* output_ = nullptr;
    QLineEdit* name_ = nullptr;
    std::array<QRadioButton*, NAMING_MODE_NAMES.size()> naming_{};
    QCheckBox* organize_ = nullptr;
    QCheckBox* overwrite_ = nullptr;
};

}  // namespace brimvane
