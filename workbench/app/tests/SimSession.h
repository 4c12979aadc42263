// A session with the virtual chip of this test process, opened the way the
// main window opens a device: library, network start, process-image sizes,
// live scan of the model and the FIFO set-up.
#ifndef KYT_TEST_SIM_SESSION_H
#define KYT_TEST_SIM_SESSION_H

#include "EcatNetInfo.h"
#include "LiveScan.h"
#include "PdoImage.h"
#include "PdoTreeModel.h"

#include "KytPlatform.h"
#include "KytUsrDriver.h"

#include <QStringList>

#include <memory>

struct SimSession {
    std::unique_ptr<CEcatNetInfo> net;
    QStringList log;
    int nSlvCnt = 0;

    // Empty on success, else what failed.
    QString Open()
    {
        LiveScanContext ctx{[this](const QString &line) { log << line; }};
        g_u8RxPDO.Clear();
        g_u8TxPDO.Clear();
        ZQ_SetDevType(ZQ_DEV_PCIE);
        if (UserSys_Init(24000000) < 0)
            return QStringLiteral("UserSys_Init");
        uint16_t u16DataSize = SPI_DATA_SIZE_DEF;
        const uint8_t u8Ver = KYT_InitLibrary(&u16DataSize, 0);
        if (u8Ver == 0 || u8Ver == 0xFF)
            return QStringLiteral("KYT_InitLibrary");
        if (KYT_EcatInit(0x0300, 2000000, 1) <= 0)
            return QStringLiteral("KYT_EcatInit");
        nSlvCnt = KYT_EcatSlvCntGet();
        g_u16RxPDOSize = KYT_FifoRxPdoSizeGet();
        g_u16TxPDOSize = KYT_FifoTxPdoSizeGet();
        const auto u8Cnt = static_cast<uint8_t>(nSlvCnt);
        if (GetSlvInfo(net, u8Cnt, ctx) <= 0 || GetPdoInfo(*net, u8Cnt, 0x1C12, ctx) <= 0 ||
            GetPdoInfo(*net, u8Cnt, 0x1C13, ctx) <= 0)
            return QStringLiteral("live scan: ") + log.join(QLatin1Char('\n'));
        if (KYT_SetTxFIFOCnt(16) <= 0 || KYT_SetRxFIFOCnt(16) <= 0 || KYT_InitFIFO() <= 0)
            return QStringLiteral("FIFO set-up");
        return {};
    }
    static bool ToState(uint8_t u8State) { return KYT_StateCheck(KYT_ALL_SLAVES, u8State, 1000) == 1; }
    void Close()
    {
        UserSys_Close();
        KYT_CloseLibrary();
    }
};

// The value node under entry "0x%04X:%02X" (named or not) of the slave at
// top-level row nSlv; invalid when there is none.
inline QModelIndex FindValue(const PdoTreeModel &model, int nSlv, const QString &strEntry)
{
    const QModelIndex slave = model.index(nSlv, 0);
    for (int p = 0; p < model.rowCount(slave); ++p) {
        const QModelIndex pdo = model.index(p, 0, slave);
        for (int e = 0; e < model.rowCount(pdo); ++e) {
            const QModelIndex entry = model.index(e, 0, pdo);
            const QString strLabel = entry.data().toString();
            if (strLabel == strEntry || strLabel.startsWith(strEntry + QLatin1Char(' ')))
                return model.index(0, 0, entry);
        }
    }
    return {};
}

#endif
