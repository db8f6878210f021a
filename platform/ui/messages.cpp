/*
 * Wraps the presenter's message box with one fixed title and fixed styles, and adapts the folder
 * dialog to GBK names.
 */
#include "platform/ui/messages.h"

#include "platform/base/files.h"
#include "platform/ui/folder_dialog.h"
#include "platform/ui/ui.h"

namespace {

AnsiString BoxTitle() { return G("Velora系统提示！"); }

}  // namespace

void ShowInfo(const AnsiString& Text) {
    plat::CurrentPresenter().MessageBox(Text, BoxTitle(), plat::MB_OK | plat::MB_ICONINFORMATION);
}

void ShowMsg(const AnsiString& Text, unsigned Style) { plat::CurrentPresenter().MessageBox(Text, BoxTitle(), Style); }

bool AskConfirm(const AnsiString& Text) {
    return plat::CurrentPresenter().MessageBox(Text, BoxTitle(), plat::MB_OKCANCEL | plat::MB_ICONQUESTION) ==
           plat::IDOK;
}

bool SelectFolder(const AnsiString& Caption, const AnsiString& Root, AnsiString& Folder) {
    // A folder that no longer exists is cleared before the dialog opens; it stays cleared if the
    // dialog is cancelled.
    if (!Folder.empty() && !plat::DirectoryExists(plat::NativeName(Folder))) Folder.clear();
    std::string folder = plat::NativeName(Folder);
    // Folder is written back only when the dialog returns true.
    if (!plat::BrowseForFolder(plat::FromGbk(Caption), plat::NativeName(Root), folder)) return false;
    Folder = plat::ToGbk(folder);
    return true;
}
