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
	int	obj60FF;
	char	obj6060;
	char	obj0000;
} SLV0_RXPDO_DEF_T;
KYT_PACK_END
KYT_PACK_BEGIN
typedef struct KYT_PACK slv0_txpdo_def_t {
	short	obj6041;
	int	obj6064;
	int	obj606C;
	char	obj6061;
	char	obj0000_01;
	short	obj603F;
} SLV0_TXPDO_DEF_T;
KYT_PACK_END
/************************************/
//	 VendorId	:	0x00078557
//	 ProductId	:	0x00015370
//	 Name		:	Drive 2
/************************************/
KYT_PACK_BEGIN
typedef struct KYT_PACK slv1_rxpdo_def_t {
	short	obj6040;
	int	obj607A;
	int	obj60FF;
	char	obj6060;
	char	obj0000_02;
} SLV1_RXPDO_DEF_T;
KYT_PACK_END
KYT_PACK_BEGIN
typedef struct KYT_PACK slv1_txpdo_def_t {
	short	obj6041;
	int	obj6064;
	int	obj606C;
	char	obj6061;
	char	obj0000_03;
	short	obj603F;
} SLV1_TXPDO_DEF_T;
KYT_PACK_END
/************************************/
//	 VendorId	:	0x00000002
//	 ProductId	:	0x044C2C52
//	 Name		:	Bus coupler
/************************************/
/************************************/
//	 VendorId	:	0x00000002
//	 ProductId	:	0x00010014
//	 Name		:	DI 8ch
/************************************/
KYT_PACK_BEGIN
typedef struct KYT_PACK slv3_txpdo_def_t {
	char	obj6000_01 : 1;
	char	obj6010_01 : 1;
	char	obj6020_01 : 1;
	char	obj6030_01 : 1;
	char	obj6040_01 : 1;
	char	obj6050_01 : 1;
	char	obj6060_01 : 1;
	char	obj6070_01 : 1;
} SLV3_TXPDO_DEF_T;
KYT_PACK_END
/************************************/
//	 VendorId	:	0x00000002
//	 ProductId	:	0x00010015
//	 Name		:	DO 8ch
/************************************/
KYT_PACK_BEGIN
typedef struct KYT_PACK slv4_rxpdo_def_t {
	char	obj7000_01 : 1;
	char	obj7010_01 : 1;
	char	obj7020_01 : 1;
	char	obj7030_01 : 1;
	char	obj7040_01 : 1;
	char	obj7050_01 : 1;
	char	obj7060_01 : 1;
	char	obj7070_01 : 1;
} SLV4_RXPDO_DEF_T;
KYT_PACK_END
/************************************/
//	 VendorId	:	0x00000002
//	 ProductId	:	0x00007930
//	 Name		:	AI 2ch
/************************************/
KYT_PACK_BEGIN
typedef struct KYT_PACK slv5_txpdo_def_t {
	char	obj6000_01 : 1;
	char	obj6000_02 : 1;
	char	obj6000_03 : 2;
	char	obj6000_05 : 2;
	char	obj0000_04 : 2;
	short	obj6000_11;
	char	obj6010_01 : 1;
	char	obj6010_02 : 1;
	char	obj6010_03 : 2;
	char	obj6010_05 : 2;
	char	obj0000_05 : 2;
	short	obj6010_11;
} SLV5_TXPDO_DEF_T;
KYT_PACK_END

/************************************/
//	TxPDO
KYT_PACK_BEGIN
typedef struct KYT_PACK kyt_txpdo_def_t {
	SLV0_TXPDO_DEF_T Slv0; 
	SLV1_TXPDO_DEF_T Slv1; 
	SLV3_TXPDO_DEF_T Slv3; 
	SLV5_TXPDO_DEF_T Slv5; 
} KYT_TXPDO_DEF_T;
KYT_PACK_END

/************************************/
//	RxPDO
KYT_PACK_BEGIN
typedef struct KYT_PACK kyt_rxpdo_def_t {
	SLV0_RXPDO_DEF_T Slv0; 
	SLV1_RXPDO_DEF_T Slv1; 
	SLV4_RXPDO_DEF_T Slv4; 
} KYT_RXPDO_DEF_T;
KYT_PACK_END

#endif //_KYT_PDO_DEF_
/************************************/
