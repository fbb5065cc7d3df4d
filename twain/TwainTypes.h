#pragma once
// TWAIN's structures and constants as the data source manager and the application session both
// see them: the published values of the standard, with its two-byte structure packing. Only what
// Zavo's manager and session use is here. The last section is this platform's binding of
// DAT_PARENT, which has no counterpart on Windows (see TW_HOSTBINDING).
#include "NativeTypes.h"

#include <cstddef>
#include <cstdint>

using TW_INT8 = std::int8_t;
using TW_INT16 = std::int16_t;
using TW_INT32 = std::int32_t;
using TW_UINT8 = std::uint8_t;
using TW_UINT16 = std::uint16_t;
using TW_UINT32 = std::uint32_t;
using TW_BOOL = std::uint16_t;
using TW_HANDLE = void*;
using TW_MEMREF = void*;
using TW_UINTPTR = std::uintptr_t;
using TW_STR32 = char[34];

#pragma pack(push, 2)

struct TW_FIX32 {
    TW_INT16 Whole;
    TW_UINT16 Frac;
};

struct TW_VERSION {
    TW_UINT16 MajorNum;
    TW_UINT16 MinorNum;
    TW_UINT16 Language;
    TW_UINT16 Country;
    TW_STR32 Info;
};

struct TW_IDENTITY {
    TW_UINT32 Id;
    TW_VERSION Version;
    TW_UINT16 ProtocolMajor;
    TW_UINT16 ProtocolMinor;
    TW_UINT32 SupportedGroups;
    TW_STR32 Manufacturer;
    TW_STR32 ProductFamily;
    TW_STR32 ProductName;
};

struct TW_STATUS {
    TW_UINT16 ConditionCode;
    TW_UINT16 Reserved;
};

struct TW_CAPABILITY {
    TW_UINT16 Cap;
    TW_UINT16 ConType;
    TW_HANDLE hContainer;
};

struct TW_ONEVALUE {
    TW_UINT16 ItemType;
    TW_UINT32 Item;
};

// A one value whose item is a string of up to 255 characters (TWTY_STR255), held in place.
struct TW_ONEVALUE_STR255 {
    TW_UINT16 ItemType;
    char Item[256];
};

struct TW_USERINTERFACE {
    TW_BOOL ShowUI;
    TW_BOOL ModalUI;
    TW_HANDLE hParent;
};

struct TW_EVENT {
    TW_MEMREF pEvent;
    TW_UINT16 TWMessage;
};

struct TW_IMAGEINFO {
    TW_FIX32 XResolution;
    TW_FIX32 YResolution;
    TW_INT32 ImageWidth;
    TW_INT32 ImageLength;
    TW_INT16 SamplesPerPixel;
    TW_INT16 BitsPerSample[8];
    TW_INT16 BitsPerPixel;
    TW_BOOL Planar;
    TW_INT16 PixelType;
    TW_UINT16 Compression;
};

struct TW_PENDINGXFERS {
    TW_UINT16 Count;
    TW_UINT32 EOJ;
};

// Capability containers. An enumeration's items follow its header, each as long as its item type
// (see TwainItemSize); one value and a range hold theirs in 32-bit fields.
struct TW_ENUMERATION {
    TW_UINT16 ItemType;
    TW_UINT32 NumItems;
    TW_UINT32 CurrentIndex;
    TW_UINT32 DefaultIndex;
    TW_UINT8 ItemList[1];
};

struct TW_RANGE {
    TW_UINT16 ItemType;
    TW_UINT32 MinValue;
    TW_UINT32 MaxValue;
    TW_UINT32 StepSize;
    TW_UINT32 DefaultValue;
    TW_UINT32 CurrentValue;
};

struct TW_FRAME {
    TW_FIX32 Left;
    TW_FIX32 Top;
    TW_FIX32 Right;
    TW_FIX32 Bottom;
};

struct TW_IMAGELAYOUT {
    TW_FRAME Frame;
    TW_UINT32 DocumentNumber;
    TW_UINT32 PageNumber;
    TW_UINT32 FrameNumber;
};

#pragma pack(pop)

static_assert(sizeof(TW_IDENTITY) == 156, "TW_IDENTITY is 156 bytes");
static_assert(sizeof(TW_ONEVALUE) == 6, "TW_ONEVALUE is 6 bytes");
static_assert(sizeof(TW_STATUS) == 4, "TW_STATUS is 4 bytes");
static_assert(offsetof(TW_ENUMERATION, ItemList) == 14, "an enumeration's items follow its 14-byte header");
static_assert(sizeof(TW_RANGE) == 22, "TW_RANGE is 22 bytes");
static_assert(sizeof(TW_IMAGELAYOUT) == 28, "TW_IMAGELAYOUT is 28 bytes");

// Data groups.
constexpr TW_UINT32 DG_CONTROL = 0x0001;
constexpr TW_UINT32 DG_IMAGE = 0x0002;

// Data argument types.
constexpr TW_UINT16 DAT_NULL = 0x0000;
constexpr TW_UINT16 DAT_CAPABILITY = 0x0001;
constexpr TW_UINT16 DAT_EVENT = 0x0002;
constexpr TW_UINT16 DAT_IDENTITY = 0x0003;
constexpr TW_UINT16 DAT_PARENT = 0x0004;
constexpr TW_UINT16 DAT_PENDINGXFERS = 0x0005;
constexpr TW_UINT16 DAT_STATUS = 0x0008;
constexpr TW_UINT16 DAT_USERINTERFACE = 0x0009;
constexpr TW_UINT16 DAT_IMAGEINFO = 0x0101;
constexpr TW_UINT16 DAT_IMAGELAYOUT = 0x0102;
constexpr TW_UINT16 DAT_IMAGENATIVEXFER = 0x0104;

// Messages.
constexpr TW_UINT16 MSG_NULL = 0x0000;
constexpr TW_UINT16 MSG_GET = 0x0001;
constexpr TW_UINT16 MSG_GETCURRENT = 0x0002;
constexpr TW_UINT16 MSG_GETDEFAULT = 0x0003;
constexpr TW_UINT16 MSG_GETFIRST = 0x0004;
constexpr TW_UINT16 MSG_GETNEXT = 0x0005;
constexpr TW_UINT16 MSG_SET = 0x0006;
constexpr TW_UINT16 MSG_RESET = 0x0007;
constexpr TW_UINT16 MSG_XFERREADY = 0x0101;
constexpr TW_UINT16 MSG_CLOSEDSREQ = 0x0102;
constexpr TW_UINT16 MSG_OPENDSM = 0x0301;
constexpr TW_UINT16 MSG_CLOSEDSM = 0x0302;
constexpr TW_UINT16 MSG_OPENDS = 0x0401;
constexpr TW_UINT16 MSG_CLOSEDS = 0x0402;
constexpr TW_UINT16 MSG_USERSELECT = 0x0403;
constexpr TW_UINT16 MSG_DISABLEDS = 0x0501;
constexpr TW_UINT16 MSG_ENABLEDS = 0x0502;
constexpr TW_UINT16 MSG_PROCESSEVENT = 0x0601;
constexpr TW_UINT16 MSG_ENDXFER = 0x0701;

// Return codes.
constexpr TW_UINT16 TWRC_SUCCESS = 0;
constexpr TW_UINT16 TWRC_FAILURE = 1;
constexpr TW_UINT16 TWRC_CHECKSTATUS = 2;
constexpr TW_UINT16 TWRC_CANCEL = 3;
constexpr TW_UINT16 TWRC_DSEVENT = 4;
constexpr TW_UINT16 TWRC_NOTDSEVENT = 5;
constexpr TW_UINT16 TWRC_XFERDONE = 6;
constexpr TW_UINT16 TWRC_ENDOFLIST = 7;

// Condition codes.
constexpr TW_UINT16 TWCC_SUCCESS = 0;
constexpr TW_UINT16 TWCC_BUMMER = 1;
constexpr TW_UINT16 TWCC_LOWMEMORY = 2;
constexpr TW_UINT16 TWCC_NODS = 3;
constexpr TW_UINT16 TWCC_MAXCONNECTIONS = 4;
constexpr TW_UINT16 TWCC_OPERATIONERROR = 5;
constexpr TW_UINT16 TWCC_BADCAP = 6;
constexpr TW_UINT16 TWCC_BADPROTOCOL = 9;
constexpr TW_UINT16 TWCC_BADVALUE = 10;
constexpr TW_UINT16 TWCC_SEQERROR = 11;
constexpr TW_UINT16 TWCC_BADDEST = 12;
constexpr TW_UINT16 TWCC_CAPUNSUPPORTED = 13;
constexpr TW_UINT16 TWCC_CAPBADOPERATION = 14;
constexpr TW_UINT16 TWCC_CAPSEQERROR = 15;
constexpr TW_UINT16 TWCC_PAPERJAM = 20;
constexpr TW_UINT16 TWCC_CHECKDEVICEONLINE = 23;
constexpr TW_UINT16 TWCC_INTERLOCK = 24;
constexpr TW_UINT16 TWCC_NOMEDIA = 29;
// Ours: MSG_OPENDS could not finish yet, the device is still being opened; ask again. Only for an
// application whose binding says TWHB_DEFEROPEN, so that a device silent at its opening does not
// hold the application's other work.
constexpr TW_UINT16 TWCC_ZAVO_OPENING = 0x8000 + 0x0A01;

// Capabilities.
constexpr TW_UINT16 CAP_XFERCOUNT = 0x0001;
// Ours, read-only, TWTY_STR255 one values: the device's whole name (the product name may be cut
// or carry a distinguishing tail) and, for a SANE device, SANE's name of it.
constexpr TW_UINT16 CAP_CUSTOMBASE = 0x8000;
constexpr TW_UINT16 CAP_ZAVO_FULLNAME = CAP_CUSTOMBASE + 0x0A01;
constexpr TW_UINT16 CAP_ZAVO_SANENAME = CAP_CUSTOMBASE + 0x0A02;
constexpr TW_UINT16 ICAP_PIXELTYPE = 0x0101;
constexpr TW_UINT16 CAP_FEEDERENABLED = 0x1002;
constexpr TW_UINT16 CAP_DUPLEXENABLED = 0x1013;
constexpr TW_UINT16 ICAP_PHYSICALWIDTH = 0x1111;
constexpr TW_UINT16 ICAP_PHYSICALHEIGHT = 0x1112;
constexpr TW_UINT16 ICAP_XRESOLUTION = 0x1118;
constexpr TW_UINT16 ICAP_YRESOLUTION = 0x1119;

// Container types.
constexpr TW_UINT16 TWON_ENUMERATION = 4;
constexpr TW_UINT16 TWON_ONEVALUE = 5;
constexpr TW_UINT16 TWON_RANGE = 6;
constexpr TW_UINT16 TWON_DONTCARE16 = 0xFFFF;

// Item types.
constexpr TW_UINT16 TWTY_INT8 = 0;
constexpr TW_UINT16 TWTY_INT16 = 1;
constexpr TW_UINT16 TWTY_INT32 = 2;
constexpr TW_UINT16 TWTY_UINT8 = 3;
constexpr TW_UINT16 TWTY_UINT16 = 4;
constexpr TW_UINT16 TWTY_UINT32 = 5;
constexpr TW_UINT16 TWTY_BOOL = 6;
constexpr TW_UINT16 TWTY_FIX32 = 7;
constexpr TW_UINT16 TWTY_STR255 = 12;

// Bytes of one item of that type in an enumeration; 0 for the types no capability here uses.
constexpr std::size_t TwainItemSize(TW_UINT16 nItemType)
{
    switch (nItemType) {
    case TWTY_INT8:
    case TWTY_UINT8: return 1;
    case TWTY_INT16:
    case TWTY_UINT16:
    case TWTY_BOOL: return 2;
    case TWTY_INT32:
    case TWTY_UINT32:
    case TWTY_FIX32: return 4;
    default: return 0;
    }
}

// Fixed-point numbers: the whole part and 1/65536ths, rounded to the nearest.
inline TW_FIX32 ToFix32(double dValue)
{
    const auto n = static_cast<TW_INT32>(dValue * 65536.0 + (dValue < 0 ? -0.5 : 0.5));
    TW_FIX32 fix;
    fix.Whole = static_cast<TW_INT16>(n >> 16);
    fix.Frac = static_cast<TW_UINT16>(n & 0xFFFF);
    return fix;
}
inline double FromFix32(TW_FIX32 fix)
{
    return fix.Whole + fix.Frac / 65536.0;
}
// A fixed-point number in the 32-bit field of a one value or range, and back.
inline TW_UINT32 Fix32Bits(TW_FIX32 fix)
{
    return static_cast<TW_UINT16>(fix.Whole) | static_cast<TW_UINT32>(fix.Frac) << 16;
}
inline TW_FIX32 Fix32FromBits(TW_UINT32 nBits)
{
    TW_FIX32 fix;
    fix.Whole = static_cast<TW_INT16>(nBits & 0xFFFF);
    fix.Frac = static_cast<TW_UINT16>(nBits >> 16);
    return fix;
}

// Pixel types and compression.
constexpr TW_INT16 TWPT_BW = 0;
constexpr TW_INT16 TWPT_GRAY = 1;
constexpr TW_INT16 TWPT_RGB = 2;
constexpr TW_INT16 TWPT_PALETTE = 3;
constexpr TW_UINT16 TWCP_NONE = 0;

// Languages and countries.
constexpr TW_UINT16 TWLG_USA = 13;
constexpr TW_UINT16 TWCY_USA = 1;

// The manager's single entry point.
extern "C" {
using DSMENTRYPROC = TW_UINT16(ZAVO_TWAIN_CALL*)(TW_IDENTITY* pOrigin, TW_IDENTITY* pDest, TW_UINT32 DG, TW_UINT16 DAT,
                                                 TW_UINT16 MSG, TW_MEMREF pData);
}
constexpr const char* DSM_ENTRY_NAME = "DSM_Entry";

// ---- This platform's binding of DAT_PARENT ------------------------------------------------------
// On Windows a source posts its events to the application's window through the system, and
// images travel in the system's movable memory. Linux has neither, so MSG_OPENDSM and
// MSG_CLOSEDSM take a TW_HOSTBINDING: it begins with the window handle (so the data is still "a
// pointer to the parent window") and lends the manager the application's message poster and
// memory functions. Every handle the manager or a source hands to the application (capability
// containers, native images) comes from MemAllocate and is freed by the application; the
// application's containers are read through MemLock/MemUnlock. Log, when the application gives
// one, takes the manager's notes (a listing that did not answer, a configuration it refused) into
// the application's own log; without it they go to standard error. Options: TWHB_DEFEROPEN
// when the application takes TWCC_ZAVO_OPENING from MSG_OPENDS and asks again later.
extern "C" {
using TW_POSTMESSAGEPROC = TW_BOOL (*)(TW_UINTPTR hWnd, TW_UINT32 message, TW_UINTPTR wParam, TW_UINTPTR lParam);
using TW_MEMALLOCATEPROC = TW_HANDLE (*)(TW_UINT32 nBytes);  // zero-filled; null when memory is short
using TW_MEMFREEPROC = void (*)(TW_HANDLE hMemory);
using TW_MEMLOCKPROC = TW_MEMREF (*)(TW_HANDLE hMemory);
using TW_MEMUNLOCKPROC = void (*)(TW_HANDLE hMemory);
using TW_LOGPROC = void (*)(const char* pszText);  // one note, without a line end
}

struct TW_HOSTBINDING {
    TW_UINTPTR hWnd;
    TW_POSTMESSAGEPROC PostMessage;
    TW_MEMALLOCATEPROC MemAllocate;
    TW_MEMFREEPROC MemFree;
    TW_MEMLOCKPROC MemLock;
    TW_MEMUNLOCKPROC MemUnlock;
    TW_LOGPROC Log;  // may be null
    TW_UINT32 Options;
};
constexpr TW_UINT32 TWHB_DEFEROPEN = 0x0001;
static_assert(offsetof(TW_HOSTBINDING, hWnd) == 0, "the binding starts with the window handle");

// The window message a source posts to the application's window: wParam is the source's Id,
// lParam the TWAIN message (MSG_XFERREADY or MSG_CLOSEDSREQ). The application hands every message
// of that window back with MSG_PROCESSEVENT, TW_EVENT.pEvent pointing to a TW_HOSTMESSAGE.
constexpr TW_UINT32 TWM_SOURCEEVENT = 0x7A00;  // in the range private to a window (WM_USER to 0x7FFF)

struct TW_HOSTMESSAGE {
    TW_UINTPTR hWnd;
    TW_UINT32 message;
    TW_UINTPTR wParam;
    TW_UINTPTR lParam;
};
