/*
 * Builds the form for a conversion's settings and turns its widgets into the engine's values. The
 * build functions create the widgets and give them starting values; the signal connections are
 * made last, because they need those widgets to exist. Edits then send signals that tell listeners
 * to read the form again, and mark sizes or background text the engine refuses. Settings are read
 * in two ways: per_source_settings() takes the choices that may change during a run, and
 * run_settings() adds the sizes, formats and output folder that a run fixes at its start.
 */
#include "settings_form.hpp"

#include <algorithm>
#include <functional>
#include <string>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QVBoxLayout>

#include "brimvane/converter.hpp"
#include "brimvane/kit_preview.hpp"
#include "brimvane/user_paths.hpp"
#include "dialogs/dialogs.hpp"
#include "parts/qt_text.hpp"
#include "parts/widget_parts.hpp"
#include "theme/theme.hpp"

namespace brimvane {

namespace {

// These descriptions are used when the fields are built and again in mark_unusable_fields(), which
// has to put them back once the text is usable.
const QString SIZES_DESCRIPTION = QStringLiteral("Pixels, comma separated");
const QString BACKGROUND_DESCRIPTION =
    QStringLiteral("transparent or #RRGGBB; fills the margins in contain mode");

// Why `check` refuses `text`, in the engine's words, or nothing when it takes it.
QString refusal(const std::function<void(const std::string&)>& check, const QString& text) {
    // Only Error counts as a refusal and becomes text; an exception of another type passes through
    // to the caller. An empty result means the text was accepted, which is also what mark_unusable
    // expects.
    try {
        check(to_utf8(text));
    } catch (const Error& error) {
        return shown_text(error.what());
    }
    return {};
}

// A field's label: its column keeps 12 pixels from the field, its row 6 above and below. A screen
// reader reads it with `field`, when given.
QBoxLayout* field_label(const QString& text, QWidget* parent, QWidget* field = nullptr,
                        Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    QLabel* label = make_label(text, "label", parent);
    // The buddy ties the label to its field for screen readers. A null field simply leaves the
    // label without one, as for the row of format boxes.
    label->setBuddy(field);
    return with_margins(label, QMargins(0, 6, 12, 6), alignment);
}

QBoxLayout* field(QWidget* widget) {
    return with_margins(widget, QMargins(0, 3, 0, 3), Qt::AlignVCenter);
}

QBoxLayout* hint(const QString& text, QWidget* parent) {
    return with_margins(make_label(text, "hint", parent), QMargins(0, 0, 0, 4),
                        Qt::AlignLeft | Qt::AlignVCenter);
}

QCheckBox* make_check(const QString& text, const QString& object_name, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(object_name);
    set_role(*box, "check");
    // Boxes start ticked, so a new form has all formats, the format folders and overwriting turned
    // on until a preset or the user changes them.
    box->setChecked(true);
    return box;
}

}  // namespace

SettingsForm::SettingsForm(const Dialogs& dialogs, QWidget* parent)
    : QWidget(parent), dialogs_(dialogs) {
    setObjectName(QStringLiteral("settings_form"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // This call and the build calls below set the member pointers that connect_changes() and the
    // reading methods use without a null check.
    layout->addWidget(build_kit_fields());

    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    layout->addSpacing(10);
    layout->addWidget(separator, 0, Qt::AlignVCenter);
    layout->addSpacing(10);

    layout->addWidget(make_label(QStringLiteral("OUTPUT & BATCH NAMING"), "heading", this), 0,
                      Qt::AlignLeft | Qt::AlignVCenter);
    layout->addSpacing(6);
    layout->addWidget(build_output_row());
    layout->addSpacing(8);
    layout->addWidget(build_naming());
    layout->addSpacing(8);
    layout->addWidget(build_file_options());
    // Connected last: the pointers are set by now, and the starting values filled in above send no
    // change signals. For the same reason no field is marked unusable until its text first
    // changes.
    connect_changes();
}

QWidget* SettingsForm::build_output_row() {
    QFrame* output_row = make_frame("panel", this);
    auto* output_layout = new QHBoxLayout(output_row);
    output_layout->setContentsMargins(0, 0, 0, 0);
    output_layout->setSpacing(0);
    output_ = make_entry(QStringLiteral("output_folder"), output_row);
    // This is only a starting text; the folder is not created here, and output_folder() interprets
    // whatever the entry holds when it is called.
    show_text(*output_, path_text(home_folder() / "Brimvane Output"));
    describe(*output_, QStringLiteral("Output folder"),
             QStringLiteral("Where the kits are written; ~ is your home folder"));
    QPushButton* browse = make_button(QStringLiteral("Browse"), output_row);
    browse->setObjectName(QStringLiteral("browse"));
    describe(*browse, QStringLiteral("Browse for the output folder"));
    output_layout->addWidget(output_, 1, Qt::AlignVCenter);
    output_layout->addSpacing(6);
    output_layout->addWidget(browse, 0, Qt::AlignCenter);
    connect(browse, &QPushButton::clicked, this, &SettingsForm::choose_output_folder);
    return output_row;
}

QWidget* SettingsForm::build_file_options() {
    QFrame* options = make_frame("panel", this);
    auto* options_layout = new QVBoxLayout(options);
    options_layout->setContentsMargins(0, 0, 0, 0);
    options_layout->setSpacing(4);
    organize_ = make_check(QStringLiteral("Organize files into PNG / ICO / SVG folders"),
                           QStringLiteral("organize"), options);
    overwrite_ = make_check(QStringLiteral("Overwrite files with matching names"),
                            QStringLiteral("overwrite"), options);
    options_layout->addWidget(organize_, 0, Qt::AlignLeft | Qt::AlignVCenter);
    options_layout->addWidget(overwrite_, 0, Qt::AlignLeft | Qt::AlignVCenter);
    return options;
}

// Sizes, formats and the output folder are left out of per_source_settings_changed because a run
// takes them from its plan. Fit and background send both signals, as they are per-source choices
// that also affect the kit's look. A new per-source widget must be connected here, or a running
// conversion will not hear of its changes.
void SettingsForm::connect_changes() {
    const auto changed = [this] { emit per_source_settings_changed(); };
    connect(name_, &QLineEdit::textChanged, this, changed);
    connect(fit_, &QComboBox::currentTextChanged, this, changed);
    connect(background_, &QLineEdit::textChanged, this, changed);
    // Moving from one naming choice to another sends the signal twice, once for the button going
    // off and once for the one coming on.
    for (QRadioButton* button : naming_) {
        connect(button, &QRadioButton::toggled, this, changed);
    }
    connect(organize_, &QCheckBox::toggled, this, changed);
    connect(overwrite_, &QCheckBox::toggled, this, changed);
    const auto look_changed = [this] { emit kit_look_changed(); };
    connect(sizes_, &QLineEdit::textChanged, this, look_changed);
    connect(fit_, &QComboBox::currentTextChanged, this, look_changed);
    connect(background_, &QLineEdit::textChanged, this, look_changed);
    // Text that cannot be used is marked as it is typed; a box says more only when a run starts.
    connect(sizes_, &QLineEdit::textChanged, this, &SettingsForm::mark_unusable_fields);
    connect(background_, &QLineEdit::textChanged, this, &SettingsForm::mark_unusable_fields);
}

// Checks both fields whichever one changed. A field whose text is accepted gets an empty reason,
// which clears an earlier mark and restores its description.
void SettingsForm::mark_unusable_fields() {
    mark_unusable(*sizes_,
                  refusal([](const std::string& text) { parse_sizes(text); }, sizes_->text()),
                  SIZES_DESCRIPTION);
    mark_unusable(*background_, refusal(check_background, background_->text()),
                  BACKGROUND_DESCRIPTION);
}

QWidget* SettingsForm::build_kit_fields() {
    QFrame* form = make_frame("panel", this);
    auto* grid = new QGridLayout(form);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    // Column 1, which holds the fields, takes the spare width; the label column stays as wide as
    // its longest label.
    grid->setColumnStretch(1, 1);

    sizes_ = make_entry(QStringLiteral("sizes"), form);
    describe(*sizes_, QStringLiteral("Sizes"), SIZES_DESCRIPTION);
    grid->addLayout(field_label(QStringLiteral("Sizes"), form, sizes_), 0, 0);
    grid->addLayout(field(sizes_), 0, 1);
    grid->addLayout(hint(QStringLiteral("Pixels, comma separated"), form), 1, 1);

    QFrame* format_row = make_frame("panel", form);
    auto* format_layout = new QHBoxLayout(format_row);
    format_layout->setContentsMargins(0, 0, 0, 0);
    format_layout->setSpacing(0);
    // formats_[i] always stands for FORMAT_IDS[i]; show_preset() and formats() rely on the same
    // index. An id "png" would give a box labelled PNG with the object name format_png.
    for (std::size_t i = 0; i < FORMAT_IDS.size(); ++i) {
        const QString id = to_qstring(FORMAT_IDS[i]);
        formats_[i] = make_check(id.toUpper(), QStringLiteral("format_") + id, format_row);
        describe(*formats_[i], id.toUpper() + QStringLiteral(" files"));
        format_layout->addWidget(formats_[i], 0, Qt::AlignCenter);
        format_layout->addSpacing(12);
    }
    // The label has no buddy because no single widget is its field; each box carries its own
    // spoken name instead. It sits at the top of its cell.
    grid->addLayout(
        field_label(QStringLiteral("Formats"), form, nullptr, Qt::AlignLeft | Qt::AlignTop), 2, 0);
    grid->addLayout(
        with_margins(format_row, QMargins(0, 3, 0, 3), Qt::AlignLeft | Qt::AlignVCenter), 2, 1);

    fit_ = new QComboBox(form);
    fit_->setObjectName(QStringLiteral("fit"));
    set_role(*fit_, "choice");
    describe(
        *fit_, QStringLiteral("Fit"),
        QStringLiteral("How a picture that is not square becomes square: contain shows it "
                       "whole on the background, cover crops the centre, stretch distorts it"));
    // The entries are the engine's own mode names, because per_source_settings() parses the
    // visible text back into a mode. Showing other words here would make that parse fail and fall
    // back to contain.
    for (const std::string_view mode : FIT_MODE_NAMES) {
        fit_->addItem(to_qstring(mode));
    }
    grid->addLayout(field_label(QStringLiteral("Fit"), form, fit_), 3, 0);
    grid->addLayout(field(fit_), 3, 1);

    background_ = make_entry(QStringLiteral("background"), form);
    describe(*background_, QStringLiteral("Background"), BACKGROUND_DESCRIPTION);
    show_text(*background_, QStringLiteral("transparent"));
    grid->addLayout(field_label(QStringLiteral("Background"), form, background_), 4, 0);
    grid->addLayout(field(background_), 4, 1);
    grid->addLayout(hint(QStringLiteral("transparent or #RRGGBB"), form), 5, 1);
    return form;
}

QWidget* SettingsForm::build_naming() {
    QFrame* frame = make_frame("panel", this);
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    grid->setColumnStretch(1, 1);
    // The order must match NAMING_MODE_NAMES, since the index alone links a text, its button and
    // its mode. A further mode needs a further text here.
    const QString texts[] = {QStringLiteral("Fixed name"), QStringLiteral("Use source filename"),
                             QStringLiteral("Fixed name + sequence")};
    for (std::size_t i = 0; i < naming_.size(); ++i) {
        naming_[i] = new QRadioButton(texts[i], frame);
        naming_[i]->setObjectName(QStringLiteral("naming_") + to_qstring(NAMING_MODE_NAMES[i]));
        set_role(*naming_[i], "radio");
        // The first row holds the name entry beside its button (next in the tab order too); the
        // others span both columns.
        grid->addWidget(naming_[i], int(i), 0, 1, i == 0 ? 1 : 2, Qt::AlignLeft | Qt::AlignVCenter);
        if (i == 0) {
            name_ = make_entry(QStringLiteral("name"), frame);
            describe(*name_, QStringLiteral("Fixed name"),
                     QStringLiteral("The base name of the files, also before a sequence number"));
            show_text(*name_, QStringLiteral("icon"));
            grid->addWidget(name_, 0, 1, Qt::AlignVCenter);
        }
    }
    // Radio buttons with the same parent exclude one another, so checking one here means that one
    // naming mode is chosen from the start and stays chosen.
    naming_[0]->setChecked(true);
    return frame;
}

// Replaces the sizes and the format ticks and leaves the other settings alone. Sizes 16 and 32
// become the text "16, 32", the comma-separated form that sizes() parses. When that changes the
// text, the entry's signals fire as if it had been typed, so the look is announced and the marks
// are renewed.
void SettingsForm::show_preset(const Preset& preset) {
    QStringList sizes;
    for (const int size : preset.sizes) {
        sizes << QString::number(size);
    }
    show_text(*sizes_, sizes.join(QStringLiteral(", ")));
    for (std::size_t i = 0; i < FORMAT_IDS.size(); ++i) {
        // Each box is set either way, so formats ticked earlier but absent from the preset are
        // cleared.
        formats_[i]->setChecked(std::find(preset.formats.begin(), preset.formats.end(),
                                          FORMAT_IDS[i]) != preset.formats.end());
    }
}

QString SettingsForm::sizes_text() const {
    return sizes_->text();
}

// Parses the text anew on each call and lets the engine's exception reach the caller when the text
// is refused; PresetPanel::save() shows it in an error box.
std::vector<int> SettingsForm::sizes() const {
    return parse_sizes(to_utf8(sizes_->text()));
}

// The result follows the order of FORMAT_IDS, not the order of ticking, and is never empty: with
// no box ticked it throws InvalidValue.
std::vector<Format> SettingsForm::formats() const {
    std::vector<Format> formats;
    for (std::size_t i = 0; i < FORMAT_IDS.size(); ++i) {
        if (formats_[i]->isChecked()) {
            formats.push_back(format_from_text(FORMAT_IDS[i]).value());
        }
    }
    if (formats.empty()) {
        throw InvalidValue("Select at least one output format.");
    }
    return formats;
}

std::filesystem::path SettingsForm::output_folder() const {
    return expand_user(to_utf8(output_->text()));
}

// Leaves sizes, formats and output_dir at their defaults and does not parse the sizes, so it can
// be called while that field is half typed. The background is copied as text without a check.
KitSettings SettingsForm::per_source_settings() const {
    KitSettings settings;
    for (std::size_t i = 0; i < naming_.size(); ++i) {
        if (naming_[i]->isChecked()) {
            settings.naming = *naming_mode_from_text(NAMING_MODE_NAMES[i]);
        }
    }
    settings.name = to_utf8(name_->text());
    // Text that names no known mode, such as that of an empty selection, counts as contain.
    settings.fit = fit_mode_from_text(to_utf8(fit_->currentText())).value_or(FitMode::contain);
    settings.background = to_utf8(background_->text());
    settings.overwrite = overwrite_->isChecked();
    settings.organize_by_format = organize_->isChecked();
    return settings;
}

KitSettings SettingsForm::run_settings() const {
    KitSettings settings = per_source_settings();
    // sizes() runs before formats(), so when the sizes are refused and no format is ticked, the
    // caller hears about the sizes first.
    settings.sizes = sizes();
    settings.formats = formats();
    settings.output_dir = output_folder();
    return settings;
}

void SettingsForm::choose_output_folder() {
    const std::optional<QString> folder =
        dialogs_.choose_folder(this, QStringLiteral("Choose output folder"), output_->text());
    // Without a chosen folder the entry keeps its text. Otherwise the choice only replaces that
    // text, and a run already started keeps the folder from its plan.
    if (folder) {
        show_text(*output_, *folder);
    }
}

}  // namespace brimvane
