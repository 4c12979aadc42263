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
//	 VendorId	:	0x00078557
//	 ProductId	:	0x00015370
//	 Name		:	Drive 1
/************************************/
KYT_PACK_BEGIN
typedef struct KYT_PACK slv0_rxpdo_def_t {
	short	obj6040;
	int	obj607A;
} SLV0_RXPDO_DEF_T;
KYT_PACK_END
KYT_PACK_BEGIN
typedef struct KYT_PACK slv0_txpdo_def_t {
	char	obj6000_01 : 1;
	char	obj0000 : 7;
} SLV0_TXPDO_DEF_T;
KYT_PACK_END
/************************************/
//	 VendorId	:	0x00000002
//	 ProductId	:	0x03EC3052
//	 Name		:	I/O µC
/************************************/
KYT_PACK_BEGIN
typedef struct KYT_PACK slv1_rxpdo_def_t {
	char	obj7000_01 : 4;
	char	obj7000_02 : 4;
	short	obj7010;
} SLV1_RXPDO_DEF_T;
KYT_PACK_END
KYT_PACK_BEGIN
typedef struct KYT_PACK slv1_txpdo_def_t {
	int	obj6000_01 : 4;
	int	obj6000_02 : 16;
	int	obj6000_03 : 12;
	char	obj6020[6];
	char	obj0000_01;
} SLV1_TXPDO_DEF_T;
KYT_PACK_END
/************************************/
//	 VendorId	:	0x0000009A
//	 ProductId	:	0x00000001
//	 Name		:	Evil  #error injected */ int x; / ?_/
/************************************/
KYT_PACK_BEGIN
typedef struct KYT_PACK slv2_txpdo_def_t {
	short	obj0000_02;
	long long	obj6030_01;
	char	obj6040_01 : 4;
	char	obj6040_02 : 4;
	char	obj6050;
	char	obj6050_dup1;
	long long	obj6060_01 : 4;
	long long	obj6060_02 : 60;
} SLV2_TXPDO_DEF_T;
KYT_PACK_END

/************************************/
//	TxPDO
KYT_PACK_BEGIN
typedef struct KYT_PACK kyt_txpdo_def_t {
	SLV0_TXPDO_DEF_T Slv0; 
	SLV1_TXPDO_DEF_T Slv1; 
	SLV2_TXPDO_DEF_T Slv2; 
} KYT_TXPDO_DEF_T;
KYT_PACK_END

/************************************/
//	RxPDO
KYT_PACK_BEGIN
typedef struct KYT_PACK kyt_rxpdo_def_t {
	SLV0_RXPDO_DEF_T Slv0; 
	SLV1_RXPDO_DEF_T Slv1; 
} KYT_RXPDO_DEF_T;
KYT_PACK_END

#endif //_KYT_PDO_DEF_
/************************************/
