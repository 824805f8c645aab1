// The window's construction and layout, and filling the form from a preset.
#include "brimvane_app.hpp"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "badge.hpp"
#include "brimvane/constants.hpp"
#include "brimvane/kit_settings.hpp"
#include "brimvane/user_paths.hpp"
#include "grid.hpp"
#include "preview_canvas.hpp"
#include "progress_bar.hpp"
#include "qt_text.hpp"
#include "share_layout.hpp"
#include "theme.hpp"

namespace brimvane {

namespace {

// Builds the window once in the constructor, then turns key presses, drops and closing into calls
// on its state. The bound values are what the parts share: the constructor gives most of them
// their defaults, the builders tie widgets to them, and _load_preset writes the sizes, the format
// switches and the status text through them. preset_store has to be filled before _build_ui runs,
// because the right panel lists its names. Dropped files are filtered here and go on to
// _add_sources. Closing requests a stop through _stop, and the destructor then waits for the
// preview pool and the worker, which both still need the window.
const QString DEFAULT_PRESET = to_qstring(DEFAULT_PRESET_NAME);

// The parent widget owns the frame, so callers hold a plain reference and never delete it. The
// label and button helpers follow the same rule.
QFrame& make_frame(QWidget& parent, const char* style_name) {
    auto* frame = new QFrame(&parent);
    set_style_name(*frame, style_name);
    // A styled panel frame keeps its children inside its one-pixel outline.
    frame->setFrameShape(QFrame::StyledPanel);
    return *frame;
}

QLabel& make_label(QWidget& parent, const QString& text, const char* style_name) {
    auto* label = new QLabel(text, &parent);
    set_style_name(*label, style_name);
    // Labels also show preset descriptions and error messages. Left on automatic detection, a text
    // that looks like markup would be rendered as rich text instead of appearing as written.
    label->setTextFormat(Qt::PlainText);
    return *label;
}

// Section headings on the panels: their own font, 11 points bold.
QLabel& make_heading(QWidget& parent, const QString& text) {
    QLabel& heading = make_label(parent, text, "Panel.TLabel");
    QFont font = heading.font();
    font.setPointSize(11);
    font.setBold(true);
    heading.setFont(font);
    return heading;
}

// The classic list box and canvas carry their own colours, set when they are created: a flat
// one-pixel ring in `border`, `border_hot` while focused, and inside it `border_width` pixels of
// flat border in the field colour.
QString ring_style(const char* widget_class, int border_width) {
    // The text arguments fill %1 to %5 in one pass, and the number then takes the lowest marker
    // left, %6. With "QListWidget" and 1 the rule ends in "padding: 1px;", and the focus rule
    // repeats %1 so that only the focused widget changes its ring colour.
    return QStringLiteral(
               "%1 { background-color: %2; color: %3; border: 1px solid %4; outline: 0; "
               "padding: %6px; }"
               " %1:focus { border-color: %5; }")
        .arg(QLatin1String(widget_class), theme_color("field").name(), theme_color("text").name(),
             theme_color("border").name(), theme_color("border_hot").name())
        .arg(border_width);
}

// The screen's area that windows may use, less room for a window manager's title bar.
QSize available_area() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        // With no screen to measure, the answer is 1180 x 820, large enough that window_sizes
        // leaves both default sizes uncut.
        return {1180, 780 + TITLE_BAR_ALLOWANCE};
    }
    return screen->availableGeometry().size() - QSize(0, TITLE_BAR_ALLOWANCE);
}

// Items as wide as the view, so that the view elides their texts instead of scrolling.
class ViewWidthDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Only the height comes from the item's text and font. The real text width here would make
        // the rows as wide as the longest path, and nothing would be elided.
        return {1, QStyledItemDelegate::sizeHint(option, index).height()};
    }
};

}  // namespace

// boundedTo takes the smaller width and the smaller height independently. An available area of
// 1366 x 688 gives 1180 x 688 and 980 x 680, and one of 1024 x 560 gives 1024 x 560 and 980 x 560.
// Both sizes are cut by the same area, so the minimum cannot exceed the initial size.
WindowSizes window_sizes(const QSize& available) {
    return {QSize(1180, 780).boundedTo(available), QSize(980, 680).boundedTo(available)};
}

BrimvaneApp::BrimvaneApp(std::unique_ptr<Dialogs> dialogs)
    : _dialogs(dialogs ? std::move(dialogs) : std::make_unique<QtDialogs>()) {
    setWindowTitle(to_qstring(PRODUCT_NAME) + QLatin1Char(' ') + to_qstring(VERSION));
    const WindowSizes sizes = window_sizes(available_area());
    resize(sizes.initial);
    setMinimumSize(sizes.minimum);
    apply_hollowstar_theme(*this);

    preset_store = std::make_unique<PresetStore>(PresetStore::default_path());
    preset_var.set(DEFAULT_PRESET);
    output_var.set(path_text(home_folder() / "Brimvane Output"));
    name_var.set(QStringLiteral("icon"));
    // These texts serve as keys. "fixed" has to match a radio button's value and "contain" below
    // an entry of the fit box, and _sync_live_settings parses both back into modes.
    naming_var.set(QStringLiteral("fixed"));
    fit_var.set(QStringLiteral("contain"));
    background_var.set(QStringLiteral("transparent"));
    organize_var.set(true);
    overwrite_var.set(true);
    status_var.set(QStringLiteral("Ready. Select one or more source images."));

    // The values above were set before anything listened to them, so the first snapshot is stored
    // by hand. From here on the connections below keep it current.
    _sync_live_settings();
    // These four texts and the two flags below are the settings handed over through
    // _live_settings, so an edit during a run can still reach later sources. Sizes, formats and
    // the output folder are absent because start_conversion fixes them in the RunPlan.
    for (BoundText* value : {&name_var, &naming_var, &fit_var, &background_var}) {
        connect(value, &BoundText::changed, this, [this] { _sync_live_settings(); });
    }
    for (BoundFlag* value : {&organize_var, &overwrite_var}) {
        connect(value, &BoundFlag::changed, this, [this] { _sync_live_settings(); });
    }

    // A single thread decodes one preview at a time, so clicking quickly through large images does
    // not decode several of them at once.
    _preview_pool.setMaxThreadCount(1);
    setAcceptDrops(true);
    _build_ui();
    _load_preset(DEFAULT_PRESET);
}

BrimvaneApp::~BrimvaneApp() {
    // The request comes before both waits. Without it the join below would last until the whole
    // batch was converted.
    _stop.request_stop();
    // A preview decode posts to this window when it ends.
    _preview_pool.waitForDone();
    if (_worker.joinable()) {
        // A finished thread stays joinable until it is joined, and destroying a joinable
        // std::thread calls std::terminate. Outcomes that were posted but not yet run are
        // discarded together with the window.
        _worker.join();
    }
}

void BrimvaneApp::closeEvent(QCloseEvent* event) {
    // A running conversion stops at its next check (between sizes, formats and files) and starts
    // nothing more; the program ends once it has (see the destructor).
    _stop.request_stop();
    event->accept();
}

void BrimvaneApp::_build_ui() {
    QGridLayout& window_grid = make_grid(*this);
    window_grid.setColumnStretch(0, 1);
    // Only the middle row takes extra height. The header in row 0 and the status bar in row 2 keep
    // the height they ask for.
    window_grid.setRowStretch(1, 1);

    _build_header(window_grid);

    QFrame& main_area = make_frame(*this, "TFrame");
    // Extra width goes three parts to the left panel and two to the right, from the minimum on.
    auto* panels = new ShareLayout(&main_area);
    panels->setContentsMargins(24, 0, 24, 16);
    panels->setSpacing(20);
    place(window_grid, main_area, {.row = 1, .column = 0, .sticky = stick::nsew});
    panels->add_widget(&_build_left_panel(main_area), 3);
    panels->add_widget(&_build_right_panel(main_area), 2);

    _build_status_bar(window_grid);
}

void BrimvaneApp::_build_header(QGridLayout& window_grid) {
    QFrame& header = make_frame(*this, "TFrame");
    header.setObjectName(QStringLiteral("header"));
    QGridLayout& grid = make_grid(header, QMargins(24, 12, 24, 12));
    grid.setColumnStretch(1, 1);
    place(window_grid, header, {.row = 0, .column = 0, .sticky = stick::ew});

    auto* badge = new BadgeCanvas(&header);
    // The badge spans both rows, so that the title and the version line stack beside it in column
    // 1.
    place(grid, *badge, {.row = 0, .column = 0, .pad = {.right = 14}, .row_span = 2});
    place(grid, make_label(header, to_qstring(APP_NAME), "Title.TLabel"),
          {.row = 0, .column = 1, .sticky = stick::w});
    const QString subtitle =
        QString::fromUtf8("HollowStar icon kit forge  \u2022  Version ") + to_qstring(VERSION);
    place(grid, make_label(header, subtitle, "Accent.TLabel"),
          {.row = 1, .column = 1, .sticky = stick::w});
}

QFrame& BrimvaneApp::_build_left_panel(QWidget& main_area) {
    QFrame& left = make_frame(main_area, "Panel.TFrame");
    left.setObjectName(QStringLiteral("left"));
    QGridLayout& grid = make_grid(left, QMargins(18, 18, 18, 18));
    grid.setColumnStretch(0, 1);
    // The list and the preview share the height below the heading two to three. Of 500 pixels the
    // list row gets 200 and the preview row 300, as long as their minimum heights allow it.
    grid.setRowStretch(1, 2);
    grid.setRowStretch(2, 3);

    QFrame& source_head = make_frame(left, "Panel.TFrame");
    QGridLayout& head = make_grid(source_head);
    head.setColumnStretch(0, 1);
    place(grid, source_head, {.row = 0, .column = 0, .sticky = stick::ew, .pad = {.bottom = 10}});
    place(head, make_heading(source_head, QStringLiteral("SOURCE IMAGES")),
          {.row = 0, .column = 0, .sticky = stick::w});
    QPushButton& add = _button(source_head, QStringLiteral("Add Images"));
    place(head, add, {.row = 0, .column = 1, .pad = {.left = 4, .right = 4}});
    QPushButton& remove = _button(source_head, QStringLiteral("Remove"));
    place(head, remove, {.row = 0, .column = 2, .pad = {.left = 4, .right = 4}});
    QPushButton& clear = _button(source_head, QStringLiteral("Clear"));
    place(head, clear, {.row = 0, .column = 3, .pad = {.left = 4}});
    connect(&add, &QPushButton::clicked, this, [this] { add_files(); });
    connect(&remove, &QPushButton::clicked, this, [this] { remove_selected(); });
    connect(&clear, &QPushButton::clicked, this, [this] { clear_files(); });

    QFrame& list_frame = make_frame(left, "Panel.TFrame");
    QGridLayout& list_grid = make_grid(list_frame);
    list_grid.setColumnStretch(0, 1);
    list_grid.setRowStretch(0, 1);
    place(grid, list_frame, {.row = 1, .column = 0, .sticky = stick::nsew});
    file_list = new QListWidget(&list_frame);
    file_list->setStyleSheet(ring_style("QListWidget", 1));
    file_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // A bar that is present from the start keeps the row width constant, so the elided paths do
    // not shift when the list grows past its visible height.
    file_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A list this small would otherwise ask for more height than its share of the panel.
    file_list->setMinimumHeight(60);
    place(list_grid, *file_list, {.row = 0, .column = 0, .sticky = stick::nsew});
    connect(file_list, &QListWidget::itemSelectionChanged, this, [this] { _show_preview(); });
    auto* remove_key = new QShortcut(QKeySequence::Delete, file_list);
    // The key works only while the list itself has the focus. With the default window-wide
    // context, Delete would also remove the selected source while the focus is on a button
    // elsewhere.
    remove_key->setContext(Qt::WidgetShortcut);
    connect(remove_key, &QShortcut::activated, this, [this] { remove_selected(); });
    // Whole paths in the rows would push the file name out of sight: rows are as wide as the list
    // and elide in the middle, the whole path in their tool tip.
    file_list->setItemDelegate(new ViewWidthDelegate(file_list));
    // Eliding in the middle keeps both the start of the path and the file name at its end
    // readable.
    file_list->setTextElideMode(Qt::ElideMiddle);
    file_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* preview_frame = new QGroupBox(QStringLiteral(" Preview "), &left);
    set_style_name(*preview_frame, "TLabelframe");
    QGridLayout& preview_grid = make_grid(*preview_frame, QMargins(12, 12, 12, 12));
    preview_grid.setColumnStretch(0, 1);
    preview_grid.setRowStretch(0, 1);
    place(grid, *preview_frame, {.row = 2, .column = 0, .sticky = stick::nsew, .pad = {.top = 14}});
    preview = new PreviewCanvas(preview_frame);
    preview->setStyleSheet(ring_style("QGraphicsView", 0));
    preview->setMinimumHeight(60);
    place(preview_grid, *preview, {.row = 0, .column = 0, .sticky = stick::nsew});
    preview->on_resize = [this] { _center_preview_if_smaller(); };

    _set_preview_message(QStringLiteral("No image selected"));
    return left;
}

// Stacks a scroll area with the form above an action bar of fixed height. The form is filled
// completely before the scroll area receives it, and the panel's minimum width is measured last,
// when all the widgets that determine it exist.
QFrame& BrimvaneApp::_build_right_panel(QWidget& main_area) {
    QFrame& right_frame = make_frame(main_area, "Panel.TFrame");
    right_frame.setObjectName(QStringLiteral("right"));
    auto* stack = new QVBoxLayout(&right_frame);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // The form scrolls where a short screen cannot hold it; the action bar below it never does.
    auto* scroller = new QScrollArea(&right_frame);
    scroller->setObjectName(QStringLiteral("right_scroller"));
    scroller->setFrameShape(QFrame::NoFrame);
    // The form follows the viewport's width instead of staying at its own preferred size. Since
    // there is no horizontal bar, a form wider than the viewport would be cut off, which is why
    // the scroll area gets a minimum width at the end.
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // An unfilled viewport lets the panel's own background show through around the form.
    scroller->viewport()->setAutoFillBackground(false);
    // The form's own fields take the focus; the area around them is no stop of its own.
    scroller->setFocusPolicy(Qt::NoFocus);
    stack->addWidget(scroller, 1);
    // Created without a parent, because setWidget below takes ownership of it.
    auto* right_content = new QFrame;
    set_style_name(*right_content, "PanelBody.TFrame");
    QWidget& right = *right_content;
    QGridLayout& grid = make_grid(right, QMargins(18, 12, 18, 4));
    grid.setColumnStretch(0, 1);

    place(grid, make_heading(right, QStringLiteral("ICON KIT PROFILE")),
          {.row = 0, .column = 0, .sticky = stick::w, .pad = {.bottom = 6}});

    QFrame& preset_row = make_frame(right, "Panel.TFrame");
    QGridLayout& preset_grid = make_grid(preset_row);
    preset_grid.setColumnStretch(0, 1);
    place(grid, preset_row, {.row = 1, .column = 0, .sticky = stick::ew});
    preset_combo = new QComboBox(&preset_row);
    set_style_name(*preset_combo, "TCombobox");
    // Long preset names must not widen the panel beyond the smallest window.
    preset_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    preset_combo->setMinimumContentsLength(12);
    // QComboBox makes the first item added to an empty box the current one. Filling the box before
    // it is bound keeps that change from reaching preset_var, which already holds the default
    // preset. The fit box below follows the same order.
    for (const std::string& name : preset_store->names()) {
        preset_combo->addItem(to_qstring(name));
    }
    bind(*preset_combo, preset_var);
    place(preset_grid, *preset_combo,
          {.row = 0, .column = 0, .sticky = stick::ew, .pad = {.right = 5}});
    // QComboBox emits activated for a user's choice only, so refilling the box or setting
    // preset_var in code does not load a preset. Choosing the current entry again does emit it,
    // which puts the preset's sizes and formats back after edits.
    connect(preset_combo, &QComboBox::activated, this, [this] {
        // A name the store no longer holds (its file could not be rewritten) loads nothing.
        try {
            _load_preset(preset_var.get());
        } catch (const Error&) {
        }
    });
    QPushButton& save = _button(preset_row, QStringLiteral("Save"));
    place(preset_grid, save, {.row = 0, .column = 1, .pad = {.left = 3, .right = 3}});
    QPushButton& remove = _button(preset_row, QStringLiteral("Delete"));
    place(preset_grid, remove, {.row = 0, .column = 2, .pad = {.left = 3}});
    connect(&save, &QPushButton::clicked, this, [this] { save_preset(); });
    connect(&remove, &QPushButton::clicked, this, [this] { delete_preset(); });

    QFrame& form = make_frame(right, "Panel.TFrame");
    QGridLayout& form_grid = make_grid(form);
    form_grid.setColumnStretch(1, 1);
    place(grid, form, {.row = 2, .column = 0, .sticky = stick::ew, .pad = {.top = 8}});
    _field(form_grid, 0, QStringLiteral("Sizes"), sizes_var);
    place(form_grid, make_label(form, QStringLiteral("Pixels, comma separated"), "Muted.TLabel"),
          {.row = 1, .column = 1, .sticky = stick::w, .pad = {.bottom = 4}});
    place(form_grid, make_label(form, QStringLiteral("Formats"), "Panel.TLabel"),
          {.row = 2,
           .column = 0,
           .sticky = stick::nw,
           .pad = {.left = 0, .right = 12, .top = 6, .bottom = 6}});
    QFrame& format_frame = make_frame(form, "Panel.TFrame");
    QGridLayout& format_grid = make_grid(format_frame);
    place(form_grid, format_frame,
          {.row = 2, .column = 1, .sticky = stick::w, .pad = {.top = 3, .bottom = 3}});
    int column = 0;
    for (FormatVar& format : format_vars) {
        // Only the label is upper-cased, so "png" shows as "PNG". The id keeps its spelling
        // because _load_preset compares it with the formats listed in the preset. The loop runs by
        // reference, so each box is tied to the window's own flag and not to a copy.
        auto* box = new QCheckBox(to_qstring(format.id).toUpper(), &format_frame);
        set_style_name(*box, "TCheckbutton");
        bind(*box, format.flag);
        place(format_grid, *box, {.row = 0, .column = column++, .pad = {.right = 12}});
    }
    place(form_grid, make_label(form, QStringLiteral("Fit"), "Panel.TLabel"),
          {.row = 3,
           .column = 0,
           .sticky = stick::w,
           .pad = {.left = 0, .right = 12, .top = 6, .bottom = 6}});
    auto* fit_combo = new QComboBox(&form);
    set_style_name(*fit_combo, "TCombobox");
    fit_combo->addItems(
        {QStringLiteral("contain"), QStringLiteral("cover"), QStringLiteral("stretch")});
    bind(*fit_combo, fit_var);
    place(form_grid, *fit_combo,
          {.row = 3, .column = 1, .sticky = stick::ew, .pad = {.top = 3, .bottom = 3}});
    _field(form_grid, 4, QStringLiteral("Background"), background_var);
    place(form_grid, make_label(form, QStringLiteral("transparent or #RRGGBB"), "Muted.TLabel"),
          {.row = 5, .column = 1, .sticky = stick::w, .pad = {.bottom = 4}});

    auto* separator = new QFrame(&right);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    place(grid, *separator,
          {.row = 3, .column = 0, .sticky = stick::ew, .pad = {.top = 10, .bottom = 10}});

    place(grid, make_heading(right, QStringLiteral("OUTPUT & BATCH NAMING")),
          {.row = 4, .column = 0, .sticky = stick::w, .pad = {.bottom = 6}});

    QFrame& output_row = make_frame(right, "Panel.TFrame");
    QGridLayout& output_grid = make_grid(output_row);
    output_grid.setColumnStretch(0, 1);
    place(grid, output_row, {.row = 5, .column = 0, .sticky = stick::ew});
    auto* output_entry = new QLineEdit(&output_row);
    set_style_name(*output_entry, "TEntry");
    bind(*output_entry, output_var);
    place(output_grid, *output_entry,
          {.row = 0, .column = 0, .sticky = stick::ew, .pad = {.right = 6}});
    QPushButton& browse = _button(output_row, QStringLiteral("Browse"));
    place(output_grid, browse, {.row = 0, .column = 1});
    connect(&browse, &QPushButton::clicked, this, [this] { choose_output(); });

    QFrame& name_frame = make_frame(right, "Panel.TFrame");
    QGridLayout& name_grid = make_grid(name_frame);
    name_grid.setColumnStretch(1, 1);
    place(grid, name_frame, {.row = 6, .column = 0, .sticky = stick::ew, .pad = {.top = 8}});
    // Radio buttons with the same parent exclude each other. All three are bound to naming_var,
    // and each stands for one of its texts: "fixed", "source" or "sequence". A new mode needs a
    // button here and a text that naming_mode_from_text knows.
    const auto radio = [&](const QString& text, const QString& value) -> QRadioButton& {
        auto* button = new QRadioButton(text, &name_frame);
        set_style_name(*button, "TRadiobutton");
        bind(*button, naming_var, value);
        return *button;
    };
    place(name_grid, radio(QStringLiteral("Fixed name"), QStringLiteral("fixed")),
          {.row = 0, .column = 0, .sticky = stick::w});
    auto* name_entry = new QLineEdit(&name_frame);
    set_style_name(*name_entry, "TEntry");
    bind(*name_entry, name_var);
    place(name_grid, *name_entry, {.row = 0, .column = 1, .sticky = stick::ew, .pad = {.left = 8}});
    place(name_grid, radio(QStringLiteral("Use source filename"), QStringLiteral("source")),
          {.row = 1, .column = 0, .sticky = stick::w, .pad = {.top = 4}, .column_span = 2});
    place(name_grid, radio(QStringLiteral("Fixed name + sequence"), QStringLiteral("sequence")),
          {.row = 2, .column = 0, .sticky = stick::w, .pad = {.top = 4}, .column_span = 2});

    QFrame& opts = make_frame(right, "Panel.TFrame");
    QGridLayout& opts_grid = make_grid(opts);
    opts_grid.setColumnStretch(0, 1);
    place(grid, opts, {.row = 7, .column = 0, .sticky = stick::ew, .pad = {.top = 8}});
    const auto option = [&](const QString& text, BoundFlag& value) -> QCheckBox& {
        auto* box = new QCheckBox(text, &opts);
        set_style_name(*box, "TCheckbutton");
        bind(*box, value);
        return *box;
    };
    place(opts_grid,
          option(QStringLiteral("Organize files into PNG / ICO / SVG folders"), organize_var),
          {.row = 0, .column = 0, .sticky = stick::w});
    place(opts_grid, option(QStringLiteral("Overwrite files with matching names"), overwrite_var),
          {.row = 1, .column = 0, .sticky = stick::w, .pad = {.top = 4}});

    // No row takes extra height: the rows stay at the top of the panel.
    grid.setRowStretch(8, 1);
    // The scroll area takes ownership here. The call comes after the layout is in place, because
    // the area sizes the form by that layout's hints.
    scroller->setWidget(right_content);

    auto* action_bar = new QFrame(&right_frame);
    action_bar->setObjectName(QStringLiteral("action_bar"));
    set_style_name(*action_bar, "PanelBody.TFrame");
    auto* actions = new QVBoxLayout(action_bar);
    actions->setContentsMargins(18, 8, 18, 12);
    actions->setSpacing(0);
    stack->addWidget(action_bar);
    progress = new IndeterminateProgressBar(action_bar);
    set_style_name(*progress, "Horizontal.TProgressbar");
    actions->addWidget(progress);
    actions->addSpacing(8);
    // Kept in a member because start_conversion disables this button for the length of a run and
    // _end_run enables it again.
    _convert_button = &_button(*action_bar, QStringLiteral("BRIMVANE"), "Accent.TButton");
    actions->addWidget(_convert_button);
    connect(_convert_button, &QPushButton::clicked, this, [this] { start_conversion(); });
    actions->addSpacing(8);
    QPushButton& open = _button(*action_bar, QStringLiteral("Open Output Folder"));
    actions->addWidget(&open);
    connect(&open, &QPushButton::clicked, this, [this] { open_output(); });

    // Wide enough for the form and the scroll bar it may need.
    scroller->setMinimumWidth(right.minimumSizeHint().width() +
                              scroller->verticalScrollBar()->sizeHint().width());
    return right_frame;
}

void BrimvaneApp::_build_status_bar(QGridLayout& window_grid) {
    QFrame& status = make_frame(*this, "Panel.TFrame");
    status.setObjectName(QStringLiteral("status"));
    QGridLayout& grid = make_grid(status, QMargins(24, 7, 24, 7));
    grid.setColumnStretch(0, 1);
    place(window_grid, status, {.row = 2, .column = 0, .sticky = stick::ew});
    QLabel& line = make_label(status, QString(), "Panel.TLabel");
    // Messages reach this line by setting status_var. The worker does so through _post, so that
    // the label is changed on the UI thread only.
    bind(line, status_var);
    place(grid, line, {.row = 0, .column = 0, .sticky = stick::w});
}

// Fills both columns of one row and leaves the row after it free for a hint. Sizes uses row 0 with
// its hint in row 1, and Background uses row 4 with its hint in row 5.
void BrimvaneApp::_field(QGridLayout& parent, int row, const QString& label, BoundText& variable) {
    // The new widgets are children of the widget the grid lies on. The grid must therefore be
    // installed already, since parentWidget() is null for a loose layout and is dereferenced here.
    QWidget& container = *parent.parentWidget();
    place(parent, make_label(container, label, "Panel.TLabel"),
          {.row = row,
           .column = 0,
           .sticky = stick::w,
           .pad = {.left = 0, .right = 12, .top = 6, .bottom = 6}});
    auto* entry = new QLineEdit(&container);
    set_style_name(*entry, "TEntry");
    bind(*entry, variable);
    place(parent, *entry,
          {.row = row, .column = 1, .sticky = stick::ew, .pad = {.top = 3, .bottom = 3}});
}

QPushButton& BrimvaneApp::_button(QWidget& parent, const QString& text, const char* style_name) {
    auto* button = new QPushButton(text, &parent);
    set_style_name(*button, style_name);
    // With auto-default off, a focused button leaves Enter unhandled. The key then travels up to
    // the window's keyPressEvent, which clicks the button.
    button->setAutoDefault(false);
    return *button;
}

// The lookup comes first, so a name that makes get throw Error leaves the form untouched. Naming,
// fit, background and output folder are not part of what a preset changes here.
void BrimvaneApp::_load_preset(const QString& name) {
    const Preset preset = preset_store->get(to_utf8(name));
    QStringList sizes;
    for (const int size : preset.sizes) {
        // Sizes 16, 32 and 48 become the text "16, 32, 48", which the user can edit and
        // start_conversion reads back with parse_sizes.
        sizes << QString::number(size);
    }
    sizes_var.set(sizes.join(QStringLiteral(", ")));
    for (FormatVar& format : format_vars) {
        // Each switch is set either way, so formats left on by the previous preset go off. A
        // preset listing png and svg gives on, off, on.
        const bool listed = std::find(preset.formats.begin(), preset.formats.end(), format.id) !=
                            preset.formats.end();
        format.flag.set(listed);
    }
    status_var.set(to_qstring(preset.description));
}

void BrimvaneApp::keyPressEvent(QKeyEvent* event) {
    // A button with the focus answers Enter as well as the space bar.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // When the focus is on something other than a button, or on a disabled one, the key goes
        // on to the default handling below.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget());
            button && button->isEnabled()) {
            button->click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void BrimvaneApp::dragEnterEvent(QDragEnterEvent* event) {
    // Only the presence of links is checked while the drag enters. Whether they lead to usable
    // images is decided in dropEvent.
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void BrimvaneApp::dropEvent(QDropEvent* event) {
    std::vector<std::filesystem::path> images;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (!url.isLocalFile()) {
            continue;
        }
        std::filesystem::path path = path_from(url.toLocalFile());
        // A folder fails the second test, and its contents are not searched. A drop of a web link,
        // a folder and one supported image file therefore adds a single path.
        if (is_supported_input(path) && std::filesystem::is_regular_file(path)) {
            images.push_back(std::move(path));
        }
    }
    // With nothing usable, the handler returns before accepting the action, and the source list
    // stays as it is.
    if (images.empty()) {
        return;
    }
    event->acceptProposedAction();
    _add_sources(images);
}

}  // namespace brimvane
