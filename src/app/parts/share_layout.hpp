#pragma once
// A row of widgets that each start at their minimum width and share every pixel beyond the sum of
// the minimums in proportion to their weights, from the smallest width on. (Box and grid layouts
// first grow each widget to its preferred width, so the weights only hold once all are wider.)

#include <vector>

#include <QLayout>

namespace brimvane {

class ShareLayout : public QLayout {
  public:
    explicit ShareLayout(QWidget* parent = nullptr);
    ~ShareLayout() override;

    // Adds `widget` on the right with its share of the extra width.
    void add_widget(QWidget* widget, int weight);

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

  private:
    struct Entry {
        QLayoutItem* item;
        int weight;
    };
    std::vector<Entry> entries_;
};

}  // namespace brimvane
