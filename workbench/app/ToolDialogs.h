/*
 * ToolDialogs.h - hands the SDO dialog, the SII editor and the code
 * generator to the main window's tool hooks. The SII editor and the code
 * generator are made once and live as long as the window (the image, the
 * ENI path and the folder survive between openings); the SDO dialog is
 * made for each opening, its rows live in the window's store.
 */
#ifndef KYT_TOOL_DIALOGS_H
#define KYT_TOOL_DIALOGS_H

class CKytOxaApp;
class CKytOxaDlg;

// Sets the window's SDO, SII editor and code generator hooks; the other
// hooks stay as they are.
void InstallToolDialogs(CKytOxaDlg &dlg, CKytOxaApp &app);

#endif
