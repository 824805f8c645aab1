#pragma once
// The desktop window: a header, the source panel on the left, the preset panel, settings form and
// action bar on the right, and a status line; it wires them to each other and to the conversion
// runner.

#include <QMainWindow>
#include <QStringList>

#include "dialogs/dialogs.hpp"
#include "run/conversion_runner.hpp"

class QLabel;

namespace brimvane {

class ActionBar;
class PresetPanel;
class SettingsForm;
class SourcePanel;

// Height kept free above the window for a window manager's title bar.
inline constexpr int TITLE_BAR_ALLOWANCE = 40;

// The window's first and smallest size: 1180 x 780 and 980 x 680, each no larger than the
// `available` area of the screen.
struct WindowSizes {
    QSize initial;
    QSize minimum;
};
WindowSizes window_sizes(const QSize& available);

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    // Builds the whole window with the preset "Full Development Pack" loaded; `observer`, when
    // given, watches each run. Throws Error when the preset file cannot be opened.
    explicit MainWindow(Dialogs dialogs = toolkit_dialogs(), RunObserver* observer = nullptr);
    // Waits for a running conversion to finish the file it is writing; leaves a running opener
    // of the output folder running.
    ~MainWindow() override;

    // Lists the files handed to the program (the desktop's "Open with"); relative paths are
    // taken from the current folder.
    void open_files(const QStringList& paths);

  signals:
    // After the status line has changed to `text`.
    void status_shown(const QString& text);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    QWidget* build_header();
    // The source panel and the right panel side by side, scrolling together where they must.
    QWidget* build_panels(QWidget* parent);
    QWidget* build_right_panel(QWidget* parent);
    QWidget* build_status_bar();
    // The components' signals to each other and to the status line; the runner's to the window.
    void connect_components();
    void connect_runner();
    void show_status(const QString& text);
    void start_conversion();
    void open_output_folder();

    Dialogs dialogs_;
    ConversionRunner runner_;
    SourcePanel* sources_ = nullptr;
    SettingsForm* form_ = nullptr;
    PresetPanel* presets_ = nullptr;
    ActionBar* actions_ = nullptr;
    QLabel* status_line_ = nullptr;
};

}  // namespace brimvane
