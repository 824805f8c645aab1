#include "main_window.hpp"

#include <cmath>

#include <QCloseEvent>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

#include "action_bar.hpp"
#include "brimvane/constants.hpp"
#include "brimvane/converter.hpp"
#include "brimvane/errors.hpp"
#include "brimvane/kit_settings.hpp"
#include "brimvane/user_paths.hpp"
#include "parts/accessibility.hpp"
#include "parts/qt_text.hpp"
#include "parts/share_layout.hpp"
#include "parts/widget_parts.hpp"
#include "presets/preset_panel.hpp"
#include "settings/settings_form.hpp"
#include "sources/dropped_sources.hpp"
#include "sources/source_panel.hpp"
#include "theme/badge.hpp"
#include "theme/theme.hpp"

namespace brimvane {

namespace {

// The screen's area that windows may use, less room for a window manager's title bar.
QSize available_area() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return {1180, 780 + TITLE_BAR_ALLOWANCE};
    }
    QSize area = screen->availableGeometry().size() - QSize(0, TITLE_BAR_ALLOWANCE);
    // At a fractional scale the toolkit rounds the area to whole logical pixels, maybe up: 1366
    // pixels at 1.5 are 910.67, reported as 911, which is 1367 pixels again.
    const qreal ratio = screen->devicePixelRatio();
    if (ratio != std::floor(ratio)) {
        area -= QSize(1, 1);
    }
    return area;
}

// The local files and folders of a drag; other addresses are left out.
std::vector<std::filesystem::path> dropped_paths(const QMimeData& data) {
    std::vector<std::filesystem::path> paths;
    for (const QUrl& url : data.urls()) {
        if (url.isLocalFile()) {
            paths.push_back(path_from(url.toLocalFile()));
        }
    }
    return paths;
}

QString opener_failure(const std::filesystem::path& folder, const QString& reason) {
    std::error_code unknown_cwd;
    const std::filesystem::path whole = std::filesystem::absolute(folder, unknown_cwd);
    return QStringLiteral("Cannot open the folder '%1': %2")
        .arg(path_text(unknown_cwd ? folder : whole), reason);
}

}  // namespace

WindowSizes window_sizes(const QSize& available) {
    return {QSize(1180, 780).boundedTo(available), QSize(980, 680).boundedTo(available)};
}

MainWindow::MainWindow(Dialogs dialogs, RunObserver* observer)
    : dialogs_(std::move(dialogs)), runner_(observer) {
    setWindowTitle(to_qstring(PRODUCT_NAME) + QLatin1Char(' ') + to_qstring(VERSION));
    const WindowSizes sizes = window_sizes(available_area());
    resize(sizes.initial);
    setMinimumSize(sizes.minimum);
    apply_hollowstar_theme(*this);
    setAcceptDrops(true);

    auto* central = new QWidget(this);
    auto* rows = new QVBoxLayout(central);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addWidget(build_header());
    rows->addWidget(build_panels(central), 1);
    rows->addWidget(build_status_bar());
    setCentralWidget(central);

    show_status(QStringLiteral("Ready. Select one or more source images."));
    connect_components();
    connect_runner();
    presets_->load(to_qstring(DEFAULT_PRESET_NAME));
    leave_wheel_unless_focused(*this);
}

QWidget* MainWindow::build_panels(QWidget* parent) {
    QFrame* main_area = make_frame("backdrop", parent);
    // Extra width goes three parts to the left panel and two to the right, from the minimum on.
    auto* panels = new ShareLayout(main_area);
    panels->setContentsMargins(16, 0, 16, 16);
    panels->setSpacing(16);
    sources_ = new SourcePanel(dialogs_, main_area);
    panels->add_widget(sources_, 3);
    panels->add_widget(build_right_panel(main_area), 2);
    // Where even the smallest layout does not fit (a small screen at a large scale), the panels
    // scroll as a whole rather than being cut at the window's edge.
    auto* main_scroller = new QScrollArea(parent);
    main_scroller->setObjectName(QStringLiteral("main_scroller"));
    main_scroller->setFrameShape(QFrame::NoFrame);
    main_scroller->setWidgetResizable(true);
    main_scroller->setFocusPolicy(Qt::NoFocus);
    describe(*main_scroller, QStringLiteral("Window content"));
    name_scroll_bars(*main_scroller, QStringLiteral("Window content"));
    main_scroller->setWidget(main_area);
    return main_scroller;
}

void MainWindow::connect_components() {
    connect(sources_, &SourcePanel::count_changed, this, [this](int count) {
        show_status(QStringLiteral("%1 source image(s) loaded.").arg(count));
    });
    connect(presets_, &PresetPanel::preset_loaded, this, [this](const Preset& preset) {
        form_->show_preset(preset);
        show_status(to_qstring(preset.description));
    });
    connect(presets_, &PresetPanel::status, this, &MainWindow::show_status);
    const auto show_kit_look = [this] {
        const KitSettings settings = form_->per_source_settings();
        sources_->set_kit_look(form_->sizes_text(), settings.fit, to_qstring(settings.background));
    };
    show_kit_look();
    connect(form_, &SettingsForm::kit_look_changed, this, show_kit_look);
    connect(actions_, &ActionBar::convert_requested, this, &MainWindow::start_conversion);
    connect(actions_, &ActionBar::open_folder_requested, this, &MainWindow::open_output_folder);
}

void MainWindow::connect_runner() {
    runner_.set_settings(form_->per_source_settings());
    connect(form_, &SettingsForm::per_source_settings_changed, this,
            [this] { runner_.set_settings(form_->per_source_settings()); });
    connect(&runner_, &ConversionRunner::message, this, &MainWindow::show_status);
    connect(&runner_, &ConversionRunner::finished, this, [this](int count) {
        actions_->set_running(false);
        show_status(QStringLiteral("Complete. Generated %1 file(s).").arg(count));
        dialogs_.show_message(this, MessageKind::info, QStringLiteral("Brimvane Complete"),
                              QStringLiteral("Generated %1 file(s).").arg(count));
    });
    connect(&runner_, &ConversionRunner::failed, this, [this](const QString& error) {
        actions_->set_running(false);
        show_status(QStringLiteral("Conversion failed."));
        dialogs_.show_message(this, MessageKind::error, QStringLiteral("Conversion Failed"), error);
    });
}

MainWindow::~MainWindow() {
    // An opener still running may have become the file manager itself (xdg-open without a
    // desktop runs it and waits): it outlives the window rather than being killed with it.
    for (QProcess* opener : findChildren<QProcess*>(QStringLiteral("opener"))) {
        opener->disconnect();
        opener->setParent(nullptr);
    }
}

QWidget* MainWindow::build_header() {
    QFrame* header = make_frame("backdrop", this);
    header->setObjectName(QStringLiteral("header"));
    auto* grid = new QGridLayout(header);
    grid->setContentsMargins(16, 12, 16, 12);
    grid->setSpacing(0);
    grid->setHorizontalSpacing(14);
    grid->setColumnStretch(1, 1);
    grid->addWidget(new BadgeCanvas(header), 0, 0, 2, 1, Qt::AlignCenter);
    grid->addWidget(make_label(to_qstring(APP_NAME), "title", header), 0, 1,
                    Qt::AlignLeft | Qt::AlignVCenter);
    const QString subtitle =
        QString::fromUtf8("HollowStar icon kit forge  \u2022  Version ") + to_qstring(VERSION);
    grid->addWidget(make_label(subtitle, "subtitle", header), 1, 1,
                    Qt::AlignLeft | Qt::AlignVCenter);
    return header;
}

QWidget* MainWindow::build_right_panel(QWidget* parent) {
    QFrame* right = make_frame("panel", parent);
    right->setObjectName(QStringLiteral("right"));
    auto* stack = new QVBoxLayout(right);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // The form scrolls where a short screen cannot hold it; the action bar below it never does.
    auto* scroller = new QScrollArea(right);
    scroller->setObjectName(QStringLiteral("right_scroller"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->viewport()->setAutoFillBackground(false);
    // The form's own fields take the focus; the area around them is no stop of its own.
    scroller->setFocusPolicy(Qt::NoFocus);
    describe(*scroller, QStringLiteral("Kit settings"));
    name_scroll_bars(*scroller, QStringLiteral("Kit settings"));
    stack->addWidget(scroller, 1);

    auto* content = new QFrame;
    set_role(*content, "panel-body");
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(18, 12, 18, 4);
    column->setSpacing(0);
    // The form joins the content (and the tab order) after the preset panel above it.
    form_ = new SettingsForm(dialogs_);
    presets_ = new PresetPanel(dialogs_, *form_, content);
    column->addWidget(presets_);
    column->addSpacing(8);
    column->addWidget(form_);
    // The rows stay at the top of the panel.
    column->addStretch(1);
    scroller->setWidget(content);

    actions_ = new ActionBar(right);
    stack->addWidget(actions_);
    // Wide enough for the form and the scroll bar it may need.
    scroller->setMinimumWidth(content->minimumSizeHint().width() +
                              scroller->verticalScrollBar()->sizeHint().width());
    return right;
}

QWidget* MainWindow::build_status_bar() {
    QFrame* status = make_frame("panel", this);
    status->setObjectName(QStringLiteral("status"));
    auto* layout = new QHBoxLayout(status);
    layout->setContentsMargins(16, 7, 16, 7);
    status_line_ = make_label(QString(), "label", status);
    status_line_->setObjectName(QStringLiteral("status_line"));
    describe(*status, QStringLiteral("Status"));
    set_accessible_role(*status, QAccessible::StatusBar);
    layout->addWidget(status_line_, 1, Qt::AlignLeft | Qt::AlignVCenter);
    return status;
}

void MainWindow::show_status(const QString& text) {
    const QString shown = shown_text(text);
    if (status_line_->text() == shown) {
        return;
    }
    status_line_->setText(shown);
    announce_text_change(*status_line_);
    emit status_shown(shown);
}

void MainWindow::open_files(const QStringList& paths) {
    sources_->open_files(paths);
}

void MainWindow::start_conversion() {
    if (sources_->sources().empty()) {
        dialogs_.show_message(this, MessageKind::warning, QStringLiteral("No Source Images"),
                              QStringLiteral("Select at least one image first."));
        return;
    }
    RunPlan plan;
    try {
        plan.settings = form_->run_settings();
        create_folder(plan.settings.output_dir);
    } catch (const std::exception& error) {
        dialogs_.show_message(this, MessageKind::error, QStringLiteral("Invalid Settings"),
                              shown_text(error.what()));
        return;
    }
    actions_->set_running(true);
    show_status(QStringLiteral("Brimvane is forging the icon kit..."));
    plan.sources = sources_->sources();
    runner_.start(std::move(plan));
}

void MainWindow::open_output_folder() {
    const std::filesystem::path folder = form_->output_folder();
    // Every failure names the folder in full, so that the user can go there by hand.
    const auto cannot_open = [this, folder](const QString& reason) {
        dialogs_.show_message(this, MessageKind::error, QStringLiteral("Open Folder"),
                              shown_text(opener_failure(folder, reason)));
    };
    try {
        create_folder(folder);
    } catch (const Error& error) {
        cannot_open(to_qstring(error.what()));
        return;
    }
#if defined(Q_OS_UNIX)
#if defined(Q_OS_MACOS)
    const QString program = QStringLiteral("open");
#else
    const QString program = QStringLiteral("xdg-open");
#endif
    // Not waited for, but watched: the opener's exit status is the only sign that nothing opened
    // (xdg-open ends with 3 when no program handles folders).
    auto* opener = new QProcess(this);
    opener->setObjectName(QStringLiteral("opener"));
    opener->setProgram(program);
    opener->setArguments({path_text(folder)});
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    connect(opener, &QProcess::errorOccurred, this,
            [opener, program, cannot_open](QProcess::ProcessError error) {
                if (error != QProcess::FailedToStart) {
                    return;
                }
                // The toolkit's own text names only the failed system call.
                cannot_open(QStandardPaths::findExecutable(program).isEmpty()
                                ? QStringLiteral("the program \"%1\" was not found").arg(program)
                                : opener->errorString());
                opener->deleteLater();
            });
    connect(opener, &QProcess::finished, this,
            [opener, program, cannot_open](int code, QProcess::ExitStatus status) {
                if (status != QProcess::NormalExit) {
                    cannot_open(QStringLiteral("%1 ended abnormally").arg(program));
                } else if (code != 0) {
                    cannot_open(QStringLiteral("%1 exited with status %2").arg(program).arg(code));
                }
                opener->deleteLater();
            });
    opener->start();
#else
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path_text(folder)))) {
        cannot_open(QStringLiteral("the system could not open it"));
    }
#endif
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // However short the window, the preview keeps a third of its height.
    sources_->keep_preview_height(height() / 3);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A running conversion stops at its next check and starts nothing more; the program ends once
    // it has (see the destructor).
    runner_.stop();
    event->accept();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // A button with the focus answers Enter as well as the space bar.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* button = qobject_cast<QPushButton*>(focusWidget());
            button != nullptr && button->isEnabled()) {
            button->click();
            return;
        }
    }
    QMainWindow::keyPressEvent(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // The pointer promises a drop only where the drop would add something.
    if (holds_images(dropped_paths(*event->mimeData()))) {
        event->acceptProposedAction();
    }
}

void MainWindow::dropEvent(QDropEvent* event) {
    const DroppedSources dropped = dropped_sources(dropped_paths(*event->mimeData()));
    if (dropped.images.empty()) {
        show_status(QStringLiteral("No supported images in the dropped items."));
        return;
    }
    event->acceptProposedAction();
    sources_->add_sources(dropped.images);
    if (dropped.cut_short) {
        show_status(QStringLiteral("Only the first %1 images of the dropped items were added.")
                        .arg(MAX_DROPPED_IMAGES));
    }
}

}  // namespace brimvane
