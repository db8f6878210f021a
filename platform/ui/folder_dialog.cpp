/*
 * Runs a directories-only dialog through the presenter, starting in the current folder or else in
 * root, and writes the chosen path back into folder only when the dialog is accepted with a
 * selection.
 */
#include "platform/ui/folder_dialog.h"

#include <QApplication>
#include <QFileDialog>

#include "platform/ui/ui.h"

namespace plat {

bool BrowseForFolder(const std::string& captionUtf8, const std::string& root, std::string& folder) {
    QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(captionUtf8));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    const std::string& start = folder.empty() ? root : folder;
    if (!start.empty()) dialog.setDirectory(QString::fromStdString(start));
    if (!folder.empty()) dialog.selectFile(QString::fromStdString(folder));
    if (CurrentPresenter().ExecDialog(dialog, "SelectFolder") != QDialog::Accepted) return false;
    const QStringList chosen = dialog.selectedFiles();
    // An accepted dialog with no selection, or an empty one, counts as a cancel, so folder keeps
    // its old value.
    if (chosen.isEmpty() || chosen.first().isEmpty()) return false;
    folder = chosen.first().toStdString();
    return true;
}

}  // namespace plat
