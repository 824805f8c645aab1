#pragma once
// The desktop window: the settings form, the source list with its preview, the preset panel and
// the conversion, which runs on a worker thread of its own while the window stays responsive.

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <QImage>
#include <QPixmap>
#include <QStringList>
#include <QThreadPool>
#include <QWidget>

#include "bound_value.hpp"
#include "brimvane/presets.hpp"
#include "conversion_settings.hpp"
#include "dialogs.hpp"

class QComboBox;
class QFrame;
class QGraphicsItem;
class QGridLayout;
class QListWidget;
class QPushButton;

namespace brimvane {

class IndeterminateProgressBar;
class PreviewCanvas;

// One output format's switch in the form.
struct FormatVar {
    std::string id;  // "png", "ico" or "svg"
    BoundFlag flag;
};

// Height kept free above the window for a window manager's title bar.
inline constexpr int TITLE_BAR_ALLOWANCE = 40;

// The window's first and smallest size: 1180 x 780 and 980 x 680, each no larger than the
// `available` area of the screen.
struct WindowSizes {
    QSize initial;
    QSize minimum;
};
WindowSizes window_sizes(const QSize& available);

class BrimvaneApp : public QWidget {
  public:
    // Builds the whole window with the preset "Full Development Pack" loaded. Without `dialogs`
    // the toolkit's own dialogs are used. Throws Error when the preset file cannot be opened.
    explicit BrimvaneApp(std::unique_ptr<Dialogs> dialogs = nullptr);
    // Waits for a running conversion to finish the file it is writing.
    ~BrimvaneApp() override;

    // What the buttons do.
    void add_files();
    void remove_selected();
    void clear_files();
    void save_preset();
    void delete_preset();
    void choose_output();
    void start_conversion();
    void open_output();
    // Lists the files handed to the program (the desktop's "Open with"), as if chosen with
    // "Add Images"; relative paths are taken from the current folder.
    void open_files(const QStringList& paths);

    // The window's state; the form's values are bound to its widgets.
    std::unique_ptr<PresetStore> preset_store;
    std::vector<std::filesystem::path> source_files;
    std::optional<QPixmap> preview_image;
    QGraphicsItem* preview_item = nullptr;
    BoundText preset_var;
    BoundText sizes_var;
    std::array<FormatVar, 3> format_vars{
        {{"png", BoundFlag(true)}, {"ico", BoundFlag(true)}, {"svg", BoundFlag(true)}}};
    BoundText output_var;
    BoundText name_var;
    BoundText naming_var;
    BoundText fit_var;
    BoundText background_var;
    BoundFlag organize_var;
    BoundFlag overwrite_var;
    BoundText status_var;

    // The widgets that handlers reach.
    QListWidget* file_list = nullptr;
    PreviewCanvas* preview = nullptr;
    QComboBox* preset_combo = nullptr;
    IndeterminateProgressBar* progress = nullptr;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    // Called on the worker thread just before the options of the source at 1-based `index` are
    // read. Does nothing; a test can use it to act at that exact point of a run.
    virtual void _options_requested(int index);

  private:
    void _build_ui();
    void _build_header(QGridLayout& window_grid);
    QFrame& _build_left_panel(QWidget& main_area);
    QFrame& _build_right_panel(QWidget& main_area);
    void _build_status_bar(QGridLayout& window_grid);
    void _field(QGridLayout& parent, int row, const QString& label, BoundText& variable);
    QPushButton& _button(QWidget& parent, const QString& text, const char* style_name = "TButton");

    // Appends the paths not listed yet, then selects and previews the first entry.
    void _add_sources(const std::vector<std::filesystem::path>& paths);
    void _select_row(int row);
    void _show_source_count();
    void _set_preview_message(const QString& message);
    void _center_preview_if_smaller();
    void _show_preview();
    // Shows a decoded source, or why it could not be decoded when `failure` is not empty.
    void _show_decoded(const QImage& image, const QString& failure);

    void _load_preset(const QString& name);
    void _refresh_preset_names();
    // The ids of the switched-on formats in the order png, ico, svg; throws when none is on.
    std::vector<std::string> _chosen_formats() const;

    void _sync_live_settings();
    void worker(const RunPlan& plan);
    void _conversion_done(int count);
    void _conversion_failed(const QString& error);
    void _end_run();
    // Runs `call` on the UI thread, after the calls posted before it.
    void _post(std::function<void()> call);

    std::unique_ptr<Dialogs> _dialogs;
    QPushButton* _convert_button = nullptr;
    LiveSettings _live_settings;
    std::thread _worker;
    // Requested when the window closes: a running conversion stops at its next check.
    std::stop_source _stop;
    // Decodes previews; the latest request's number, so that older results are dropped.
    QThreadPool _preview_pool;
    int _preview_request = 0;
};

}  // namespace brimvane
