/*
 * KytOxaApp.h - what the workbench's windows share: the remembered AL state
 * of every slave and the selected slave, the process images and the
 * network model of the last scan.
 */
#ifndef KYT_KYTOXA_APP_H
#define KYT_KYTOXA_APP_H

#include "EcatNetInfo.h"
#include "InitParam.h"
#include "PdoImage.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>

inline constexpr char kProductTitle[] = "ORVEK KYT-ZQ Oxa"; // also the settings key
inline constexpr char kWindowCaption[] = "ORVEK KYT-ZQ  Oxa";
inline constexpr char kAppVersion[] = "1.2.10";
inline constexpr uint8_t kAllSlaves = 255;

class CKytOxaApp {
public:
    // Last AL state shown per slave (normalised); index 255 is all slaves.
    std::array<uint8_t, 256> m_au8EcState{};
    uint8_t m_u8SlvIdx = kAllSlaves; // selected slave, 255 = "All"

    void Reset()
    {
        m_au8EcState.fill(0);
        m_u8SlvIdx = kAllSlaves;
    }
};

extern CKytOxaApp theApp;

// Workbench-wide data that the main window writes and the process-data
// views, the cyclic worker and the tools read (the process images and
// their sizes are in PdoImage.h).
extern int g_nSlvCntOnline;
// "init_param.txt": g_n16OByteSize, g_n16IByteSize, g_u16SMAddr, g_u8CtrlReg.
extern InitParamTbl g_InitParam;
// Network model of the last scan; null before the first.
extern std::unique_ptr<CEcatNetInfo> g_pEcatNetInfo;

#endif
