/**********************************************************************
 * Version	:	1.0
 *
 * Define PDO structure
 *
 *********************************************************************/

#ifndef _KYT_PDO_DEF_
#define _KYT_PDO_DEF_

#ifdef _WIN32
	#define KYT_PACK_BEGIN	__pragma(pack(push, 1))
	#define KYT_PACK
	#define KYT_PACK_END	__pragma(pack(pop))
#elif __linux__
	#define KYT_PACK_BEGIN
	#define KYT_PACK __attribute__((__packed__))
	#define KYT_PACK_END
#else
	#define KYT_PACK_BEGIN
	#define KYT_PACK
	#define KYT_PACK_END
#endif
/************************************/
//	 VendorId	:	0x00000002
//	 ProductId	:	0x03EC3052
//	 Name		:	
/************************************/
KYT_PACK_BEGIN
typedef struct KYT_PACK slv0_txpdo_def_t {
	short	obj6000_11;
} SLV0_TXPDO_DEF_T;
KYT_PACK_END

/************************************/
//	TxPDO
KYT_PACK_BEGIN
typedef struct KYT_PACK kyt_txpdo_def_t {
	SLV0_TXPDO_DEF_T Slv0; 
} KYT_TXPDO_DEF_T;
KYT_PACK_END

/************************************/
//	RxPDO
KYT_PACK_BEGIN
typedef struct KYT_PACK kyt_rxpdo_def_t {
} KYT_RXPDO_DEF_T;
KYT_PACK_END

#endif //_KYT_PDO_DEF_
/************************************/
