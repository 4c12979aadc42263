/*
 * Defines the shared globals; the network model starts out null.
 */
#include "KytOxaApp.h"

CKytOxaApp theApp;

int g_nSlvCntOnline = 0;
InitParamTbl g_InitParam;
std::unique_ptr<CEcatNetInfo> g_pEcatNetInfo;
