/*
 * Builds the hooks through which the main window opens its tools. Each installer takes the
 * window's present hooks, replaces its own entries and hands the set back, so the others survive.
 * Dialogs that stay alive are created at the first opening and held in a shared QPointer, which
 * turns null when Qt deletes the dialog.
 */
#include "ToolDialogs.h"

#include "CHexEditDlg.h"
#include "CKytOxaDlg.h"
#include "CNetDiagDlg.h"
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
            // The global is read at each call, so the editor follows a model that was replaced
            // after it was made.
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
        // With no PDO records the generator keeps the table it already has.
        if (!tbl.empty())
            (*pCodeGen)->CopyPdoTblInto(tbl.data(), static_cast<int>(tbl.size()));
        (*pCodeGen)->exec();
    };
    dlg.SetToolHooks(std::move(hooks));
    // Must follow SetToolHooks: the copy above lacks the diagnostics hook and would overwrite it.
    InstallNetDiag(dlg);
}

void InstallNetDiag(CKytOxaDlg &dlg, std::chrono::milliseconds period)
{
    ToolHooks hooks = dlg.Hooks();
    CKytOxaDlg *pWindow = &dlg;
    auto pDiag = std::make_shared<QPointer<kyt::diag::CNetDiagDlg>>();
    hooks.showNetDiag = [pWindow, pDiag, period](QWidget *pParent) {
        if (!*pDiag) {
            kyt::diag::NetDiagContext ctx;
            ctx.period = period;
            // BusyChanged is connected only after the dialog exists, so a sequence already running
            // has to be passed in here.
            ctx.bStartPaused = pWindow->IsBusy();
            ctx.slaves = [pWindow] {
                QStringList names;
                if (!pWindow->IsDeviceOpen() || !pWindow->IsNetReady())
                    return names;
                for (int i = 0; i < g_nSlvCntOnline; ++i) {
                    const CEniSlave *pSlv = g_pEcatNetInfo ? g_pEcatNetInfo->GetSlvPtr(i) : nullptr;
                    // A slave without a model entry still adds an empty name, so list index and
                    // bus position stay equal.
                    names << (pSlv ? pSlv->m_strName : QString());
                }
                return names;
            };
            auto *pDlg = new kyt::diag::CNetDiagDlg(std::move(ctx), pParent);
            // pDlg is the context object, so the connection ends with the dialog.
            QObject::connect(pWindow, &CKytOxaDlg::BusyChanged, pDlg, [pDlg](bool bBusy) {
                if (bBusy)
                    pDlg->SequenceStarted();
            });
            QObject::connect(pWindow, &CKytOxaDlg::TaskFinished, pDlg, &kyt::diag::CNetDiagDlg::NetworkChanged);
            QObject::connect(pWindow, &CKytOxaDlg::NetworkModelChanged, pDlg,
                             &kyt::diag::CNetDiagDlg::NetworkChanged);
            *pDiag = pDlg;
        }
        (*pDiag)->show();
        (*pDiag)->raise();
        (*pDiag)->activateWindow();
    };
    dlg.SetToolHooks(std::move(hooks));
}
