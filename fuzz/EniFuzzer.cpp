// The workbench's ENI reader on any text: a model or a clean refusal.
#include "EcatNetInfo.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    CEcatNetInfo net;
    EniReport report;
    net.LoadFromEniData(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)), &report);
    return 0;
}
