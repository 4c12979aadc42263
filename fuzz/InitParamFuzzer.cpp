// The "init_param.txt" reader on any text: every line accepted lands inside
// the tables, any other is a format error.
#include "InitParam.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    InitParamTbl tbl;
    QString error;
    ReadInitParam(QByteArrayView(data, static_cast<qsizetype>(size)), tbl, &error);
    return 0;
}
