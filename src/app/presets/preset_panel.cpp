/*
 * Builds a drop-down of stored preset names with Save and Delete buttons, and keeps it in step
 * with the preset store. A choice travels from the entry's data through a store lookup to the
 * preset_loaded signal, which carries the sizes and formats; the panel does not write to the form
 * itself. Saving goes the other way, reading the form and then storing. Both saving and deleting
 * rebuild the list after the store has changed, and select an entry only after that, because
 * rebuilding loses the selection.
 */
#include "preset_panel.hpp"

#include <optional>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>

#include "brimvane/presets.hpp"
#include "dialogs/dialogs.hpp"
#include "parts/accessibility.hpp"
#include "parts/qt_text.hpp"
#include "parts/widget_parts.hpp"
#include "settings/settings_form.hpp"
#include "theme/theme.hpp"

namespace brimvane {

namespace {

// The width at which `chooser` shows the longest built-in preset name whole; a longer name of the
// user's is cut rather than widening the panel past a small screen.
int width_for_builtin_names(QComboBox& chooser) {
    // The style sheet may set the font, so it must be applied before the font metrics are read;
    // otherwise the width would be measured in the wrong font.
    chooser.ensurePolished();
    int widest = 0;
    for (const auto& [name, preset] : default_presets()) {
        widest = std::max(widest, chooser.fontMetrics().horizontalAdvance(to_qstring(name)));
    }
    // The text width alone is too small: the style adds room for the frame and the arrow around
    // the widest name.
    QStyleOptionComboBox option;
    option.initFrom(&chooser);
    return chooser.style()
        ->sizeFromContents(QStyle::CT_ComboBox, &option,
                           QSize(widest, chooser.fontMetrics().height()), &chooser)
        .width();
}

}  // namespace

// Construction announces no preset: the chooser shows the store's first name, but preset_loaded is
// sent only once load() is called or the user picks an entry.
PresetPanel::PresetPanel(const Dialogs& dialogs, const SettingsForm& form, QWidget* parent)
    : QWidget(parent),
      dialogs_(dialogs),
      form_(form),
      store_(std::make_unique<PresetStore>(PresetStore::default_path())) {
    setObjectName(QStringLiteral("preset_panel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(make_label(QStringLiteral("ICON KIT PROFILE"), "heading", this), 0,
                      Qt::AlignLeft | Qt::AlignVCenter);
    layout->addSpacing(6);

    QFrame* row = make_frame("panel", this);
    // A screen reader names a drop-down by its current entry; the group around it carries the
    // heading's words.
    row->setObjectName(QStringLiteral("preset_row"));
    set_accessible_role(*row, QAccessible::Grouping);
    describe(*row, QStringLiteral("Icon kit profile"));
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(0, 0, 0, 0);
    row_layout->setSpacing(0);
    chooser_ = new QComboBox(row);
    chooser_->setObjectName(QStringLiteral("preset"));
    set_role(*chooser_, "choice");
    describe(*chooser_, QStringLiteral("Icon kit profile"),
             QStringLiteral("Fills the sizes and formats from a saved preset"));
    // With this policy and a length of 1, the size hint ignores how long the entries are, so a
    // long user name cannot widen the panel. The explicit minimum width below then keeps the
    // built-in names readable.
    chooser_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    chooser_->setMinimumContentsLength(1);
    chooser_->setMinimumWidth(width_for_builtin_names(*chooser_));
    refresh_names();
    QPushButton* save_button = make_button(QStringLiteral("Save"), row);
    save_button->setObjectName(QStringLiteral("save_preset"));
    describe(*save_button, QStringLiteral("Save preset"),
             QStringLiteral("Saves the sizes and formats under a name"));
    QPushButton* delete_button = make_button(QStringLiteral("Delete"), row);
    delete_button->setObjectName(QStringLiteral("delete_preset"));
    describe(*delete_button, QStringLiteral("Delete preset"),
             QStringLiteral("Deletes the chosen preset; built-in presets stay"));
    row_layout->addWidget(chooser_, 1, Qt::AlignVCenter);
    row_layout->addSpacing(8);
    row_layout->addWidget(save_button, 0, Qt::AlignCenter);
    row_layout->addSpacing(6);
    row_layout->addWidget(delete_button, 0, Qt::AlignCenter);
    layout->addWidget(row);

    // activated fires only for a choice made by the user, so the setCurrentIndex calls in load()
    // and save() do not come back here.
    connect(chooser_, &QComboBox::activated, this, [this] {
        // A name the store no longer holds (its file could not be rewritten) loads nothing.
        try {
            load(chosen_name());
        } catch (const Error&) {
        }
    });
    connect(save_button, &QPushButton::clicked, this, &PresetPanel::save);
    connect(delete_button, &QPushButton::clicked, this, &PresetPanel::remove_chosen);
}

// Defined here, where PresetStore is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
PresetPanel::~PresetPanel() = default;

void PresetPanel::refresh_names() {
    chooser_->clear();
    // Each entry shows its name as the status line does, on one line with escapes; the name
    // itself is the entry's data.
    for (const std::string& name : store_->names()) {
        chooser_->addItem(shown_text(name), to_qstring(name));
    }
}

// Reads the data and not the visible text, which may hold escapes and so differ from the stored
// name. With no entry chosen the result is an empty string.
QString PresetPanel::chosen_name() const {
    return chooser_->currentData().toString();
}

void PresetPanel::load(const QString& name) {
    const std::optional<Preset> preset = store_->find(to_utf8(name));
    if (!preset) {
        return;  // a name the store no longer holds: the form keeps its values
    }
    chooser_->setCurrentIndex(chooser_->findData(name));
    emit preset_loaded(*preset);
}

void PresetPanel::save() {
    const std::optional<QString> name =
        dialogs_.ask_text(this, QStringLiteral("Save Preset"), QStringLiteral("Preset name:"));
    if (!name || name->isEmpty()) {
        return;
    }
    // Sizes and formats are collected before the store is written, so an exception from the form
    // leaves the presets and the list untouched.
    try {
        const std::vector<int> sizes = form_.sizes();
        std::vector<std::string> formats;
        for (const Format format : form_.formats()) {
            formats.emplace_back(to_text(format));
        }
        const QString saved = to_qstring(store_->set(to_utf8(*name), sizes, formats));
        // The selection uses the name that set() returned, not the one typed, since findData must
        // match an entry exactly.
        refresh_names();
        chooser_->setCurrentIndex(chooser_->findData(saved));
        emit status(QStringLiteral("Preset saved: ") + saved);
    } catch (const std::exception& error) {
        show_error(error);
    }
}

void PresetPanel::remove_chosen() {
    try {
        // The name is read before refresh_names() empties the chooser. If remove throws, the list
        // and the selection stay as they were.
        store_->remove(to_utf8(chosen_name()));
        refresh_names();
        load(to_qstring(DEFAULT_PRESET_NAME));
    } catch (const std::exception& error) {
        show_error(error);
    }
}

void PresetPanel::show_error(const std::exception& error) {
    dialogs_.show_message(this, MessageKind::error, QStringLiteral("Preset Error"),
                          shown_text(error.what()));
}

}  // namespace brimvane
