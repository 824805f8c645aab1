#pragma once
// The bar pinned below the form: the run's progress, the convert button "BRIMVANE" and
// "Open Output Folder".

#include <QFrame>

class QPushButton;

namespace brimvane {

class IndeterminateProgressBar;

class ActionBar : public QFrame {
    Q_OBJECT
  public:
    explicit ActionBar(QWidget* parent = nullptr);

    // While a run is on: the progress bar moves and the convert button is off.
    void set_running(bool running);

  signals:
    void convert_requested();
    void open_folder_requested();

  private:
    IndeterminateProgressBar* progress_;
    QPushButton* convert_;
};

}  // namespace brimvane
