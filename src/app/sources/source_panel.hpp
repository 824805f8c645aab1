#pragma once
// The left panel: the list of source images with its buttons, and below it the selected source,
// shown as it is or as the kit the form's sizes, fit and background make of it.

#include <filesystem>
#include <vector>

#include <QFrame>
#include <QStringList>

#include "brimvane/choices.hpp"

class QBoxLayout;
class QButtonGroup;
class QListWidget;

namespace brimvane {

struct Dialogs;
class KitView;
class SourcePreview;

class SourcePanel : public QFrame {
    Q_OBJECT
  public:
    SourcePanel(const Dialogs& dialogs, QWidget* parent = nullptr);

    // Asks for images ("Add Images") and lists them.
    void add_files();
    // Lists the files handed to the program (the desktop's "Open with"), as if chosen with
    // "Add Images"; relative paths are taken from the current folder.
    void open_files(const QStringList& paths);
    // Appends the paths not listed yet, then selects and previews the first row.
    void add_sources(const std::vector<std::filesystem::path>& paths);
    // Removes the selected row and selects its neighbour.
    void remove_selected();
    void clear();

    // The listed sources, in the list's order.
    const std::vector<std::filesystem::path>& sources() const { return sources_; }

    // What the kit view renders the selected source with: the form's sizes as typed, its fit
    // and its background.
    void set_kit_look(const QString& sizes, FitMode fit, const QString& background);
    // Keeps the preview (source or kit) at least `height` high; the list gives up the room.
    void keep_preview_height(int height);

  signals:
    // After the list changed through adding, removing or clearing.
    void count_changed(int count);

  private:
    // The heading with Add Images, Remove and Clear; the list; the preview group.
    QWidget* build_head();
    QWidget* build_list();
    QWidget* build_preview();
    // Adds the Source / Kit switch to `column`; returns its buttons.
    QButtonGroup* build_page_switch(QBoxLayout& column, QWidget& box);
    // Selects one row without the selection-changed handler: callers preview it themselves.
    void select_row(int row);
    void preview_selected();
    // "No image selected" in both views.
    void show_nothing();
    // Marks the row of `path` as a file that cannot be read, with `failure` as its tool tip, or
    // unmarks it when `failure` is empty.
    void mark_source(const std::filesystem::path& path, const QString& failure);

    const Dialogs& dialogs_;
    std::vector<std::filesystem::path> sources_;
    QListWidget* list_;
    SourcePreview* preview_;
    KitView* kit_;
    QWidget* pages_;
};

}  // namespace brimvane
