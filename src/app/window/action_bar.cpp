/*
 * Stacks the progress bar above two buttons and passes the buttons' clicks on as signals. The bar
 * starts no run itself: the window answers convert_requested, calls set_running(true) once the
 * settings are accepted, and set_running(false) when the run finishes or fails.
 */
#include "action_bar.hpp"

#include <QPushButton>
#include <QVBoxLayout>

#include "parts/progress_bar.hpp"
#include "parts/widget_parts.hpp"
#include "theme/theme.hpp"

namespace brimvane {

ActionBar::ActionBar(QWidget* parent)
    : QFrame(parent),
      progress_(new IndeterminateProgressBar(this)),
      convert_(make_button(QStringLiteral("BRIMVANE"), this, "accent")) {
    setObjectName(QStringLiteral("action_bar"));
    set_role(*this, "panel-body");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 8, 18, 12);
    layout->setSpacing(0);
    progress_->setObjectName(QStringLiteral("progress"));
    set_role(*progress_, "progress");
    describe(*progress_, QStringLiteral("Conversion progress"));
    layout->addWidget(progress_);
    layout->addSpacing(8);
    convert_->setObjectName(QStringLiteral("convert"));
    describe(*convert_, QStringLiteral("BRIMVANE"),
             QStringLiteral("Makes an icon kit of every listed image"));
    layout->addWidget(convert_);
    layout->addSpacing(8);
    // Needs no member: it stays enabled during a run, and the bar owns it as its parent.
    QPushButton* open = make_button(QStringLiteral("Open Output Folder"), this);
    open->setObjectName(QStringLiteral("open_output"));
    describe(*open, QStringLiteral("Open Output Folder"),
             QStringLiteral("Shows the output folder in the file manager"));
    layout->addWidget(open);
    connect(convert_, &QPushButton::clicked, this, &ActionBar::convert_requested);
    connect(open, &QPushButton::clicked, this, &ActionBar::open_folder_requested);
}

void ActionBar::set_running(bool running) {
    if (running) {
        progress_->start(10);
    } else {
        progress_->stop();
    }
    // A disabled button emits no clicks, so no second run can be requested here until the window
    // reports the end of this one.
    convert_->setEnabled(!running);
}

}  // namespace brimvane
