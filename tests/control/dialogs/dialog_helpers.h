// Helpers of the dialog tests: controls by object name, pictures of dialogs, a small grid.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QRadioButton>
#include <QTest>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QPixmap>
#include <memory>
#include <string>

#include "common/recording_presenter.h"
#include "engine/grid/ReportControl.h"

namespace dialog_test {

template <class W>
W* Find(QWidget& d, const char* name) {
    W* w = d.findChild<W*>(name);
    if (!w) ADD_FAILURE() << "no control " << name;
    return w;
}

inline std::string Utf8(const QString& s) { return s.toStdString(); }

// A mouse click on a control; check boxes and radio buttons on their box, which is where
// they take clicks when they are wider than their caption.
inline void ClickWidget(QWidget* w) {
    if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w))
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
    else
        QTest::mouseClick(w, Qt::LeftButton);
}

// Types characters one key at a time (QTest's key tables know ASCII only).
inline void TypeText(QWidget* w, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

// Shows the dialog and writes its picture to the build folder as <name>.png.
inline void Shoot(QDialog& d, const char* name) {
    d.show();
    QDir().mkpath(DIALOG_SHOTS);
    d.grab().save(QString(DIALOG_SHOTS) + "/" + name + ".png");
}

// Answers a file dialog with the file path.
inline int ChooseFile(QDialog& d, const QString& path) {
    auto& fd = static_cast<QFileDialog&>(d);
    fd.selectFile(path);
    d.accept();  // QFileDialog's own accept, which takes the selection
    return d.result();
}

// A grid with one table of cols x rows cells.
inline std::unique_ptr<TReportControl> MakeGrid(int cols, int rows) {
    auto grid = std::make_unique<TReportControl>();
    grid->NewTable(cols, rows);
    return grid;
}

inline TReportCell* CellAt(TReportControl& grid, int line, int cell) { return grid.Printlines[line]->Cells[cell]; }

}  // namespace dialog_test
