/**********************************************************************
 * Version	:	1.0
 *
 * Generate a PDO configure table for API use
 *
 *********************************************************************/
#include "KytUsrDriver.h"

#define KYT_TBL_CNT_CC		4

int KYT_ConfigPDO_CodeCen(void)
{
	int nDone=0;
	int nRet=0;
	PDO_CONFIG_HEAD stKytPdoTbl[KYT_TBL_CNT_CC] = {
		{0x2,0x10141,0,0,0x1C13,{0x0,0x0,0x0,0x0},{0,0,0,0}},
		{0x78557,0x15370,1,5,0x1C12,{0x1600,0x1601,0x1602,0x1603,0x1604},{1,1,1,2,1},{{16,0,0x6040},{32,0,0x607A},{32,0,0x60FF},{8,0,0x6060},{8,0,0x0},{8,1,0x2001}}},
		{0x78557,0x15370,1,2,0x1C13,{0x1A00,0x1A01,0x0,0x0},{2,0,0,0},{{16,0,0x6041},{32,0,0x6064}}},
		{0x2,0x10141,2,0,0x1C12,{0x0,0x0,0x0,0x0},{0,0,0,0}}};
	for(int i=0; i<KYT_TBL_CNT_CC; i++){
		if(stKytPdoTbl[i].PDOCnt){
			nRet=KYT_EcatSdoSetPdoConfig(&stKytPdoTbl[i]);
			if(nRet == 1){
				nDone++;
			}
		}
	}
	return  nDone;
}

