#include "framework/shell_folder.h"

#include <utility>

#include "framework/chooser/folder_chooser_window.h"
#include "framework/win_app.h"
#include "framework/wnd.h"

namespace {

FolderChooserStandIn& StandIn() {
    static FolderChooserStandIn standIn;
    return standIn;
}

}  // namespace

void SetFolderChooserStandIn(FolderChooserStandIn standIn) {
    StandIn() = std::move(standIn);
}

LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA* pbi) {
    if (pbi == nullptr) {
        return nullptr;
    }
    if (StandIn()) {
        return StandIn()(*pbi);
    }
    CWnd* pOwner = pbi->hwndOwner;
    if (pOwner == nullptr && AfxGetApp() != nullptr) {
        pOwner = AfxGetApp()->m_pMainWnd;
    }
    CFolderChooserWindow window(*pbi, pOwner != nullptr ? pOwner->GetWidget() : nullptr);
    return window.Run();
}
