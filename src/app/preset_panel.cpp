// Saving the form's sizes and formats as a preset, and deleting presets.
#include <QComboBox>

#include "brimvane/converter.hpp"
#include "brimvane_app.hpp"
#include "qt_text.hpp"

namespace brimvane {

namespace {

const QString PRESET_ERROR = QStringLiteral("Preset Error");

}  // namespace

// Keeps the order of format_vars. With nothing ticked it throws InvalidValue, so save_preset
// cannot store a preset that has no formats.
std::vector<std::string> BrimvaneApp::_chosen_formats() const {
    std::vector<std::string> formats;
    for (const FormatVar& format : format_vars) {
        if (format.flag.get()) {
            formats.push_back(format.id);
        }
    }
    if (formats.empty()) {
        throw InvalidValue("Select at least one output format.");
    }
    return formats;
}

// Clearing first keeps names from appearing twice when the list is rebuilt. It also drops the
// combo's current entry, so save_preset and delete_preset set preset_var after this call.
void BrimvaneApp::_refresh_preset_names() {
    preset_combo->clear();
    for (const std::string& name : preset_store->names()) {
        preset_combo->addItem(to_qstring(name));
    }
}

void BrimvaneApp::save_preset() {
    const std::optional<QString> name =
        _dialogs->ask_text(this, QStringLiteral("Save Preset"), QStringLiteral("Preset name:"));
    if (!name || name->isEmpty()) {
        return;
    }
    // Sizes and formats are read before the store is touched, so a form entry that is refused
    // leaves the stored presets as they were.
    try {
        const std::vector<int> sizes = parse_sizes(to_utf8(sizes_var.get()));
        const std::vector<std::string> formats = _chosen_formats();
        const QString saved = to_qstring(preset_store->set(to_utf8(*name), sizes, formats));
        _refresh_preset_names();
        preset_var.set(saved);
        status_var.set(QStringLiteral("Preset saved: ") + saved);
    } catch (const std::exception& error) {
        _dialogs->show_error(this, PRESET_ERROR, QString::fromUtf8(error.what()));
    }
}

void BrimvaneApp::delete_preset() {
    // remove comes first: when it throws, the name list, the chosen preset and the form stay
    // unchanged and only the error box appears.
    try {
        preset_store->remove(to_utf8(preset_var.get()));
        _refresh_preset_names();
        const QString fallback = to_qstring(DEFAULT_PRESET_NAME);
        preset_var.set(fallback);
        _load_preset(fallback);
    } catch (const std::exception& error) {
        _dialogs->show_error(this, PRESET_ERROR, QString::fromUtf8(error.what()));
    }
}

}  // namespace brimvane
