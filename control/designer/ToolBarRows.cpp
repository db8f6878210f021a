/*
 * Spreads a tool bar's widgets over the bar's own layout and over extra framed rows that it
 * inserts below the bar in the window's layout. The constructor records the bar's widgets and
 * watches the panel. Each resize of the panel reruns a greedy fill, which makes further rows on
 * demand and shows only those that received items.
 */
#include "control/designer/ToolBarRows.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFrame>
#include <QWidget>
#include <algorithm>

namespace {

// Goes through a layout item, so the width follows the widget's minimum size, size hint and size
// policy the way a layout would compute it.
int MinimumWidth(QWidget* w) { return QWidgetItem(w).minimumSize().width(); }

}  // namespace

TToolBarRows::TToolBarRows(QFrame* panel, QHBoxLayout* bar, QBoxLayout* form)
    : QObject(panel), panel_(panel), bar_(bar), form_(form) {
    int widest = 0;
    for (int i = 0; i < bar_->count(); ++i)
        if (QWidget* w = bar_->itemAt(i)->widget()) {
            items_.push_back(w);
            widest = std::max(widest, MinimumWidth(w));
        }
    // The window may become as narrow as the widest item: the rest then moves to further rows.
    const QMargins m = bar_->contentsMargins();
    panel_->setMinimumWidth(widest + m.left() + m.right() + 2 * panel_->frameWidth());
    panel_->installEventFilter(this);
}

int TToolBarRows::RowCount() const {
    return 1 + static_cast<int>(std::count_if(rows_.begin(), rows_.end(), [](QFrame* r) { return !r->isHidden(); }));
}

bool TToolBarRows::eventFilter(QObject* watched, QEvent* event) {
    if (watched == panel_ && event->type() == QEvent::Resize) Spread();
    return QObject::eventFilter(watched, event);
}

QHBoxLayout* TToolBarRows::RowLayout(size_t row) {
    if (row == 0) return bar_;
    while (rows_.size() < row) {
        auto* frame = new QFrame(panel_->parentWidget());
        frame->setObjectName(panel_->objectName() + QString::number(rows_.size() + 2));
        frame->setFrameStyle(panel_->frameStyle());
        frame->setMinimumSize(panel_->minimumSize());
        auto* layout = new QHBoxLayout(frame);
        layout->setContentsMargins(bar_->contentsMargins());
        layout->setSpacing(bar_->spacing());
        layout->addStretch();
        frame->hide();
        form_->insertWidget(form_->indexOf(panel_) + static_cast<int>(rows_.size()) + 1, frame);
        rows_.push_back(frame);
        rowLayouts_.push_back(layout);
    }
    return rowLayouts_[row - 1];
}

void TToolBarRows::Spread() {
    const QMargins m = bar_->contentsMargins();
    const int room = panel_->contentsRect().width() - m.left() - m.right();
    // The items fill the rows in order, each row as many as its width holds at their smallest.
    std::vector<size_t> rowOf(items_.size(), 0);
    size_t row = 0;
    int used = 0;
    bool rowEmpty = true;
    for (size_t i = 0; i < items_.size(); ++i) {
        // Hidden items take no width but keep their place in the current row's order, so they
        // travel with their neighbours.
        if (items_[i]->isHidden()) {
            rowOf[i] = row;
            continue;
        }
        const int width = MinimumWidth(items_[i]);
        const int needed = rowEmpty ? width : used + bar_->spacing() + width;
        // Example with room 200, spacing 6 and widths 80, 80, 50: the row uses 80, then 166, then
        // 222 exceeds 200, so the third item starts row 1. An item wider than room still takes an
        // empty row alone.
        if (!rowEmpty && needed > room) {
            ++row;
            used = width;
        } else {
            used = needed;
        }
        rowEmpty = false;
        rowOf[i] = row;
    }
    // Move only what changed rows, keeping the order within each row.
    std::vector<int> placed(row + 1, 0);
    for (size_t i = 0; i < items_.size(); ++i) {
        QWidget* w = items_[i];
        QHBoxLayout* target = RowLayout(rowOf[i]);
        // placed counts each row's items so far, so at is the index the item must have within its
        // row.
        const int at = placed[rowOf[i]]++;
        if (target->indexOf(w) == at) continue;
        const bool shown = !w->isHidden();
        bar_->removeWidget(w);
        for (QHBoxLayout* layout : rowLayouts_) layout->removeWidget(w);
        target->insertWidget(at, w);
        // Moving a widget into another row's frame reparents it, which hides it, so an item that
        // was shown before is shown again.
        if (shown) w->show();
    }
    // Rows beyond the last one used stay in the window but hidden.
    for (size_t r = 0; r < rows_.size(); ++r) rows_[r]->setVisible(r + 1 <= row);
}
