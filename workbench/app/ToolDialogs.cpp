#include "ToolDialogs.h"

#include "CHexEditDlg.h"
#include "CKytOxaDlg.h"
#include "CSDODLG.h"
#include "CodeGenDlg.h"

#include <QPointer>

void InstallToolDialogs(CKytOxaDlg &dlg, CKytOxaApp &app)
{
    ToolHooks hooks = dlg.Hooks();
    CKytOxaDlg *pWindow = &dlg;

    hooks.runSdoDialog = [pWindow](QWidget *pParent, uint8_t u8SlvCnt) {
        CSDODLG sdo(pWindow->ObjDict(), pParent, &pWindow->GetPrompt());
        sdo.SetSlaveCount(u8SlvCnt);
        sdo.exec();
    };

    // Children of the window: Qt deletes them with it.
    auto pSii = std::make_shared<QPointer<CHexEditDlg>>();
    hooks.runSiiEditor = [pWindow, &app, pSii](QWidget *pParent) {
        if (!*pSii) {
            SiiEditorContext ctx;
            ctx.pPrompt = &pWindow->GetPrompt();
            ctx.network = [] { return static_cast<const CEcatNetInfo *>(g_pEcatNetInfo.get()); };
            ctx.pEcState = &app.m_au8EcState;
            ctx.pSlvIdx = &app.m_u8SlvIdx;
            *pSii = new CHexEditDlg(std::move(ctx), pParent);
        }
        (*pSii)->exec();
    };

    auto pCodeGen = std::make_shared<QPointer<CCodeGenDlg>>();
    hooks.runCodeGenerator = [pWindow, pCodeGen](QWidget *pParent, std::span<const pdo_config_t> tbl) {
        if (!*pCodeGen)
            *pCodeGen = new CCodeGenDlg(pWindow->GetPrompt(), pParent);
        if (!tbl.empty())
            (*pCodeGen)->CopyPdoTblInto(tbl.data(), static_cast<int>(tbl.size()));
        (*pCodeGen)->exec();
    };
    dlg.SetToolHooks(std::move(hooks));
}
