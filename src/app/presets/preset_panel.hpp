#pragma once
// The preset chooser with its Save and Delete buttons. Picking a preset loads it into the form;
// Save stores the form's sizes and formats under a name asked for.

#include <memory>

#include <QWidget>

#include "brimvane/constants.hpp"

class QComboBox;

namespace brimvane {

struct Dialogs;
class PresetStore;
class SettingsForm;

class PresetPanel : public QWidget {
    Q_OBJECT
  public:
    // Opens the preset file; throws Error when it cannot be opened. `form` is read when saving.
    PresetPanel(const Dialogs& dialogs, const SettingsForm& form, QWidget* parent = nullptr);
    ~PresetPanel() override;

    // Chooses the named preset and announces it (preset_loaded); throws Error when the store no
    // longer holds it.
    void load(const QString& name);
    // Asks for a name and stores the form's sizes and formats under it ("Save").
    void save();
    // Deletes the chosen preset and loads the default one ("Delete").
    void remove_chosen();

  signals:
    void preset_loaded(const Preset& preset);
    // A line for the status bar.
    void status(const QString& text);

  private:
    void refresh_names();
    // The name of the chosen entry, as the store holds it.
    QString chosen_name() const;
    void show_error(const std::exception& error);

    const Dialogs& dialogs_;
    const SettingsForm& form_;
    std::unique_ptr<PresetStore> store_;
    QComboBox* chooser_;
};

}  // namespace brimvane
