#include "source_panel.hpp"

#include <algorithm>

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "brimvane/converter.hpp"
#include "dialogs/dialogs.hpp"
#include "kit_view.hpp"
#include "parts/accessibility.hpp"
#include "parts/qt_text.hpp"
#include "parts/widget_parts.hpp"
#include "source_preview.hpp"
#include "theme/theme.hpp"

namespace brimvane {

namespace {

// "Supported images (*.bmp *.gif ...)" from the accepted extensions, then "All files (*)".
QStringList image_filters() {
    std::vector<std::string_view> extensions(SUPPORTED_INPUTS.begin(), SUPPORTED_INPUTS.end());
    std::sort(extensions.begin(), extensions.end());
    QStringList patterns;
    for (const std::string_view extension : extensions) {
        patterns << QLatin1Char('*') + to_qstring(extension);
    }
    return {QStringLiteral("Supported images (%1)").arg(patterns.join(QLatin1Char(' '))),
            QStringLiteral("All files (*)")};
}

// Items as wide as the view, so that the view elides their texts instead of scrolling.
class ViewWidthDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {1, QStyledItemDelegate::sizeHint(option, index).height()};
    }
};

// A list that shows whole rows only: the height below the last whole row is a margin that the rows
// never scroll into, and the list scrolls by rows.
class WholeRowList : public QListWidget {
  public:
    using QListWidget::QListWidget;

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QListWidget::resizeEvent(event);
        fit_rows();
    }

    void rowsInserted(const QModelIndex& parent, int start, int end) override {
        QListWidget::rowsInserted(parent, start, end);
        fit_rows();
    }

  private:
    void fit_rows() {
        const int row = count() > 0 ? sizeHintForRow(0) : 0;
        const int bottom = viewportMargins().bottom();
        const int spare = row > 0 ? (viewport()->height() + bottom) % row : 0;
        if (spare != bottom) {
            setViewportMargins(0, 0, 0, spare);
        }
    }
};

}  // namespace

SourcePanel::SourcePanel(const Dialogs& dialogs, QWidget* parent)
    : QFrame(parent), dialogs_(dialogs) {
    setObjectName(QStringLiteral("left"));
    set_role(*this, "panel");
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    // Less padding above and below than beside: on a short screen the preview needs the height.
    layout->setContentsMargins(18, 12, 18, 12);
    layout->setSpacing(0);
    layout->addWidget(build_head());
    layout->addSpacing(10);
    layout->addWidget(build_list(), 2);
    // The gap above the preview counts in its share of the height, as the list's does not.
    auto* preview_column = new QVBoxLayout;
    preview_column->setSpacing(0);
    preview_column->addSpacing(14);
    preview_column->addWidget(build_preview());
    layout->addLayout(preview_column, 3);
}

QWidget* SourcePanel::build_head() {
    QFrame* head = make_frame("panel", this);
    auto* head_row = new QHBoxLayout(head);
    head_row->setContentsMargins(0, 0, 0, 0);
    head_row->setSpacing(0);
    head_row->addWidget(make_label(QStringLiteral("SOURCE IMAGES"), "heading", head), 1,
                        Qt::AlignLeft | Qt::AlignVCenter);
    QPushButton* add = make_button(QStringLiteral("Add Images"), head);
    add->setObjectName(QStringLiteral("add_images"));
    QPushButton* remove = make_button(QStringLiteral("Remove"), head);
    remove->setObjectName(QStringLiteral("remove_source"));
    QPushButton* clear_all = make_button(QStringLiteral("Clear"), head);
    clear_all->setObjectName(QStringLiteral("clear_sources"));
    add->setAccessibleDescription(QStringLiteral("Adds images to the list"));
    remove->setAccessibleDescription(QStringLiteral("Removes the selected image from the list"));
    clear_all->setAccessibleDescription(QStringLiteral("Empties the list"));
    head_row->addSpacing(4);
    head_row->addWidget(add, 0, Qt::AlignCenter);
    head_row->addSpacing(6);
    head_row->addWidget(remove, 0, Qt::AlignCenter);
    head_row->addSpacing(6);
    head_row->addWidget(clear_all, 0, Qt::AlignCenter);
    connect(add, &QPushButton::clicked, this, &SourcePanel::add_files);
    connect(remove, &QPushButton::clicked, this, &SourcePanel::remove_selected);
    connect(clear_all, &QPushButton::clicked, this, &SourcePanel::clear);
    return head;
}

QWidget* SourcePanel::build_list() {
    QFrame* list_frame = make_frame("panel", this);
    auto* list_box = new QVBoxLayout(list_frame);
    list_box->setContentsMargins(0, 0, 0, 0);
    list_ = new WholeRowList(list_frame);
    list_->setUniformItemSizes(true);
    // The mark of a source that cannot be read fits a row of text.
    list_->ensurePolished();
    const int line = list_->fontMetrics().height();
    list_->setIconSize(QSize(line, line));
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    list_->setObjectName(QStringLiteral("source_list"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A list this small would otherwise ask for more height than its share of the panel; two
    // rows stay in sight.
    list_->setMinimumHeight(40);
    describe(*list_, QStringLiteral("Source images"),
             QStringLiteral("The images to convert. Delete removes the selected one; the first "
                            "selected one is previewed."));
    // Whole paths in the rows would push the file name out of sight: rows are as wide as the list
    // and elide in the middle, the whole path in their tool tip.
    list_->setItemDelegate(new ViewWidthDelegate(list_));
    list_->setTextElideMode(Qt::ElideMiddle);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    name_scroll_bars(*list_, QStringLiteral("Source images"));
    list_box->addWidget(list_);
    connect(list_, &QListWidget::itemSelectionChanged, this, &SourcePanel::preview_selected);
    auto* remove_key = new QShortcut(QKeySequence::Delete, list_);
    remove_key->setContext(Qt::WidgetShortcut);
    connect(remove_key, &QShortcut::activated, this, &SourcePanel::remove_selected);
    return list_frame;
}

QWidget* SourcePanel::build_preview() {
    auto* preview_box = new QGroupBox(QStringLiteral(" Preview "), this);
    set_role(*preview_box, "group");
    describe(*preview_box, QStringLiteral("Preview"));
    auto* preview_layout = new QVBoxLayout(preview_box);
    preview_layout->setContentsMargins(12, 10, 12, 10);
    preview_layout->setSpacing(8);
    // The switch comes before the pages in the tab order.
    QButtonGroup* switches = build_page_switch(*preview_layout, *preview_box);
    auto* pages = new QStackedWidget(preview_box);
    pages_ = pages;
    preview_ = new SourcePreview(pages);
    kit_ = new KitView(pages);
    kit_->setMinimumHeight(60);
    pages->addWidget(preview_);
    pages->addWidget(kit_);
    connect(switches, &QButtonGroup::idClicked, pages, &QStackedWidget::setCurrentIndex);
    connect(preview_, &SourcePreview::source_read, this, &SourcePanel::mark_source);
    connect(kit_, &KitView::source_read, this, &SourcePanel::mark_source);
    preview_layout->addWidget(pages, 1);
    return preview_box;
}

// The source as it is, or the kit as its files will look: one at a time, the source first. Screen
// readers hear a choice of two, radio buttons in a group.
QButtonGroup* SourcePanel::build_page_switch(QBoxLayout& column, QWidget& box) {
    auto* group = new QWidget(&box);
    group->setObjectName(QStringLiteral("preview_switch"));
    set_accessible_role(*group, QAccessible::Grouping);
    describe(*group, QStringLiteral("Preview shows"));
    auto* switch_row = new QHBoxLayout(group);
    switch_row->setContentsMargins(0, 0, 0, 0);
    switch_row->setSpacing(0);
    auto* switches = new QButtonGroup(this);
    const QString names[] = {QStringLiteral("Source"), QStringLiteral("Kit")};
    const char* object_names[] = {"show_source", "show_kit"};
    for (int page = 0; page < 2; ++page) {
        QPushButton* button = make_button(names[page], group, "switch");
        set_accessible_role(*button, QAccessible::RadioButton);
        button->setObjectName(QString::fromLatin1(object_names[page]));
        button->setCheckable(true);
        button->setChecked(page == 0);
        switches->addButton(button, page);
        describe(*button, names[page] + QStringLiteral(" preview"),
                 page == 0 ? QStringLiteral("The selected image as it is, at full size")
                           : QStringLiteral("The selected image at every size of the kit, as "
                                            "its files will hold it"));
        switch_row->addWidget(button);
    }
    switch_row->addStretch(1);
    column.addWidget(group);
    return switches;
}

void SourcePanel::add_files() {
    const QStringList chosen =
        dialogs_.open_files(this, QStringLiteral("Select images to Brimvane"), image_filters());
    std::vector<std::filesystem::path> paths;
    for (const QString& text : chosen) {
        paths.push_back(path_from(text));
    }
    add_sources(paths);
}

void SourcePanel::open_files(const QStringList& paths) {
    std::vector<std::filesystem::path> absolute;
    for (const QString& text : paths) {
        absolute.push_back(std::filesystem::absolute(path_from(text)));
    }
    add_sources(absolute);
}

void SourcePanel::add_sources(const std::vector<std::filesystem::path>& paths) {
    for (const std::filesystem::path& path : paths) {
        // Paths compare component by component, without asking the file system.
        if (std::find(sources_.begin(), sources_.end(), path) != sources_.end()) {
            continue;
        }
        sources_.push_back(path);
        auto* item = new QListWidgetItem(shown_text(path.string()), list_);
        item->setToolTip(item->text());
    }
    if (sources_.empty()) {
        return;
    }
    select_row(0);
    preview_selected();
    emit count_changed(int(sources_.size()));
}

void SourcePanel::select_row(int row) {
    const QSignalBlocker quiet(list_);
    list_->clearSelection();
    list_->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

void SourcePanel::remove_selected() {
    std::vector<int> rows;
    for (const QModelIndex& index : list_->selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    if (rows.empty()) {
        return;
    }
    // From the highest row down, so that the rows not yet removed keep their numbers.
    std::sort(rows.rbegin(), rows.rend());
    {
        const QSignalBlocker quiet(list_);
        for (const int row : rows) {
            delete list_->takeItem(row);
            sources_.erase(sources_.begin() + row);
        }
    }
    emit count_changed(int(sources_.size()));
    if (sources_.empty()) {
        show_nothing();
        return;
    }
    // The neighbour: the row that moved up into the first removed place, or the new last row.
    select_row(std::min(rows.back(), int(sources_.size()) - 1));
    preview_selected();
}

void SourcePanel::clear() {
    sources_.clear();
    {
        const QSignalBlocker quiet(list_);
        list_->clear();
    }
    emit count_changed(0);
    show_nothing();
}

void SourcePanel::preview_selected() {
    const QModelIndexList selected = list_->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        return;
    }
    int row = selected.front().row();
    for (const QModelIndex& index : selected) {
        row = std::min(row, index.row());
    }
    preview_->show_source(sources_.at(std::size_t(row)));
    kit_->set_source(sources_.at(std::size_t(row)));
}

void SourcePanel::mark_source(const std::filesystem::path& path, const QString& failure) {
    const auto listed = std::find(sources_.begin(), sources_.end(), path);
    if (listed == sources_.end()) {
        return;
    }
    QListWidgetItem* item = list_->item(int(listed - sources_.begin()));
    const QString text = shown_text(path.string());
    if (failure.isEmpty()) {
        item->setData(Qt::ForegroundRole, QVariant());
        item->setData(Qt::DecorationRole, QVariant());
        item->setToolTip(text);
        item->setData(Qt::AccessibleDescriptionRole, QVariant());
    } else {
        // The colour, and an icon that shows on the selected row too.
        item->setForeground(theme_palette().danger);
        item->setIcon(style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, list_));
        item->setToolTip(text + QLatin1Char('\n') + failure);
        item->setData(Qt::AccessibleDescriptionRole, failure);
    }
}

void SourcePanel::keep_preview_height(int height) {
    pages_->setMinimumHeight(height);
}

void SourcePanel::show_nothing() {
    preview_->show_nothing();
    kit_->set_source(std::nullopt);
}

void SourcePanel::set_kit_look(const QString& sizes, FitMode fit, const QString& background) {
    kit_->set_sizes(sizes);
    kit_->set_fit(fit);
    kit_->set_background(background);
}

}  // namespace brimvane
