// "init_param.txt": accepted lines and format errors.
#include "InitParam.h"

#include <gtest/gtest.h>

namespace {

// Feeds comma-separated text to ReadInitParam and checks the table it fills: an accepted line
// lands in the row named by its first field, and one bad line makes the call return 0 with no row
// in use. The tests share one helper that counts a row as used when its output size is not
// negative, so a size of 0 counts and the -1 of an empty row does not.
int CountEntries(const InitParamTbl &tbl)
{
    int n = 0;
    for (int16_t n16Size : tbl.an16OByteSize)
        n += n16Size >= 0 ? 1 : 0;
    return n;
}

} // namespace

TEST(InitParam, StoresLinesAtTheirSlavePosition)
{
    InitParamTbl tbl;
    QString strError;
    // CRLF, spaces around a field and a last line without a newline are all accepted.
    ASSERT_EQ(ReadInitParam("0,4,4,4096,4352,100,32\r\n 5 , 0, 2 ,4096,4352,100,32\n127,1,1,1,2,3,4", tbl, &strError), 1)
        << strError.toStdString();
    EXPECT_EQ(tbl.an16OByteSize[0], 4);
    EXPECT_EQ(tbl.an16IByteSize[0], 4);
    EXPECT_EQ(tbl.au16SMAddr[0][0], 0x1000);
    EXPECT_EQ(tbl.au16SMAddr[0][1], 0x1100);
    EXPECT_EQ(tbl.au8CtrlReg[0][0], 0x64);
    EXPECT_EQ(tbl.au8CtrlReg[0][1], 0x20);
    EXPECT_EQ(tbl.an16OByteSize[5], 0); // SM2 is then configured with enable 0
    EXPECT_EQ(tbl.an16IByteSize[5], 2);
    EXPECT_EQ(tbl.au8CtrlReg[127][1], 4);
    EXPECT_EQ(tbl.an16OByteSize[1], -1);
    EXPECT_EQ(tbl.an16IByteSize[1], -1);
    EXPECT_EQ(CountEntries(tbl), 3);

    // The table still holds three rows here, so the call must clear it even when there is nothing
    // to read.
    EXPECT_EQ(ReadInitParam("", tbl), 1);
    EXPECT_EQ(CountEntries(tbl), 0);
}

TEST(InitParam, OnlyTheFirst128LinesAreRead)
{
    QByteArray text;
    for (int i = 0; i < 128; ++i)
        text += QByteArray::number(i) + ",1,1,4096,4352,100,32\n";
    // With its single field this line would be a format error if it were parsed.
    text += "this line is not read\n";
    InitParamTbl tbl;
    EXPECT_EQ(ReadInitParam(text, tbl), 1);
    EXPECT_EQ(CountEntries(tbl), 128);
}

TEST(InitParam, FormatErrorsLeaveNoEntry)
{
    struct Case {
        const char *pszLine;
        const char *pszWhy;
    };
    // Several values sit one step out of range: position 128, address 65536, control byte 256. An
    // empty line still splits into one empty field, hence "1 fields".
    const Case cases[] = {
        {"1,4,4,4096,4352,100", "6 fields"},
        {"1,4,4,4096,4352,100,32,0", "8 fields"},
        {"", "1 fields"},
        {"128,4,4,4096,4352,100,32", "slave position"},
        {"-1,4,4,4096,4352,100,32", "slave position"},
        {"1,x,4,4096,4352,100,32", "output bytes"},
        {"1,4,-1,4096,4352,100,32", "input bytes"},
        {"1,4,4,65536,4352,100,32", "SM2 start address"},
        {"1,4,4,4096,4352,256,32", "SM2 control byte"},
        {"1,4,4,4096,4352,100,3 2", "SM3 control byte"},
        {"1,4,4,4096,4352,100,", "SM3 control byte"},
    };
    for (const Case &c : cases) {
        // A good first line must not survive a bad second one.
        QByteArray text = QByteArray("0,4,4,4096,4352,100,32\n") + c.pszLine + "\n2,1,1,1,1,1,1\n";
        InitParamTbl tbl;
        QString strError;
        EXPECT_EQ(ReadInitParam(text, tbl, &strError), 0) << c.pszLine;
        EXPECT_EQ(CountEntries(tbl), 0) << c.pszLine;
        EXPECT_TRUE(strError.contains("line 2")) << strError.toStdString();
        EXPECT_TRUE(strError.contains(c.pszWhy)) << strError.toStdString();
    }

    InitParamTbl tbl;
    QString strError;
    // 22 characters plus 240 spaces make 262, over the limit of 255. Spaces after a field are
    // accepted elsewhere, so the length alone is the error.
    QByteArray longLine = "0,4,4,4096,4352,100,32" + QByteArray(240, ' ');
    EXPECT_EQ(ReadInitParam(longLine, tbl, &strError), 0);
    EXPECT_TRUE(strError.contains("255")) << strError.toStdString();
}
