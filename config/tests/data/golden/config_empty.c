/**********************************************************************
 * Version	:	1.0
 *
 * Generate a PDO configure table for API use
 *
 *********************************************************************/
#include "KytUsrDriver.h"

#define KYT_TBL_CNT_CC		0

int KYT_ConfigPDO_CodeCen(void)
{
	int nDone=0;
	return  nDone;
}

