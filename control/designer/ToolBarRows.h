// A tool bar that a narrow window cannot show in one row: the items that do not fit go onto
// further rows below it, in their order, and come back when the window is wide enough. At a
// width that holds the whole bar nothing is moved, so the bar is exactly as it was built.
#pragma once
#include <QObject>
#include <vector>

class QBoxLayout;
class QFrame;
class QHBoxLayout;
class QWidget;

class TToolBarRows : public QObject {
public:
    // panel: the tool bar, whose own layout `bar` holds its items and ends with a stretch;
    // `form`: the window's layout that holds the panel, where further rows go right below it.
    TToolBarRows(QFrame* panel, QHBoxLayout* bar, QBoxLayout* form);

    // The rows in use (1 while the bar fits).
    int RowCount() const;
    // The rows after the first, made when first needed (hidden while empty).
    const std::vector<QFrame*>& FurtherRows() const { return rows_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Deals the items out over as many rows as the panel's width needs.
    void Spread();
    QHBoxLayout* RowLayout(size_t row);

    QFrame* panel_;
    QHBoxLayout* bar_;
    QBoxLayout* form_;
    std::vector<QWidget*> items_;  // the bar's items, in order
    std::vector<QFrame*> rows_;
    std::vector<QHBoxLayout*> rowLayouts_;
};
