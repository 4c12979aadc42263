/*
 * ToolDialogs.h - hands the SDO dialog, the SII editor, the code
 * generator and the network diagnostics to the main window's tool hooks. The SII editor and the code
 * generator are made once and live as long as the window (the image, the
 * ENI path and the folder survive between openings); the SDO dialog is
 * made for each opening, its rows live in the window's store.
 */
#ifndef KYT_TOOL_DIALOGS_H
#define KYT_TOOL_DIALOGS_H

#include <chrono>

class CKytOxaApp;
class CKytOxaDlg;

// Sets the window's SDO, SII editor, code generator and network
// diagnostics hooks; the other hooks stay as they are.
void InstallToolDialogs(CKytOxaDlg &dlg, CKytOxaApp &app);

// The network diagnostics hook alone: one modeless window at a time that
// reads the network every period while it is up and pauses while the
// window runs a sequence.
void InstallNetDiag(CKytOxaDlg &dlg, std::chrono::milliseconds period = std::chrono::seconds(1));

#endif
