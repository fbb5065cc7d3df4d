#pragma once
// The plug-in interface between the data source manager and one scanner. The manager keeps the
// TWAIN side (states 4 to 7, sequence checks, the transfer count, the event messages, memory
// hand-over); a source only has to open, acquire pages and hand each one over as a packed DIB,
// written straight into a block of the application's memory that the transfer hands on as it is.
// The virtual scanner is one implementation; a driver-backed source is added the same way: an
// implementation of IDataSource plus one line in CSourceCatalog's loader.
#include "twain/ImageBlock.h"
#include "twain/TwainTypes.h"

#include <cstdint>
#include <string>
#include <vector>

// What an enabled source tells the manager. May be called from any thread (a source that scans
// on a thread of its own reports from there), but only between Enable and the return of Disable.
class IDataSourceEvents {
public:
    virtual ~IDataSourceEvents() = default;
    // Images can be transferred now: the application will receive MSG_XFERREADY.
    virtual void TransferReady() = 0;
    // The source wants to be disabled and closed (MSG_CLOSEDSREQ).
    virtual void CloseRequest() = 0;
    // Memory for one page's DIB, zeroed, from the application (invalid when it has none).
    virtual CImageBlock AllocateImage(std::size_t nBytes) = 0;
};

enum class TransferResult {
    Done,  // the page is in the buffer
    Cancelled,  // the source dropped the page (the user or the device cancelled)
    Failed,  // the page could not be read; the application may retry, end or reset
    Jammed,  // the feeder jammed: no further page comes
    FeederEmpty,  // the feeder holds no paper
    CoverOpen,  // a cover or door of the device is open
    Busy,  // the device is in use elsewhere
    NoAnswer,  // the device (its driver) stopped answering
};

// The area of the page scanned, in inches from its top-left corner (DAT_IMAGELAYOUT's frame).
struct SourceFrame {
    double dLeft = 0;
    double dTop = 0;
    double dRight = 0;
    double dBottom = 0;
    bool operator==(const SourceFrame&) const = default;
};

// What the application can choose before an acquisition (state 4), as the capabilities
// ICAP_XRESOLUTION, ICAP_PIXELTYPE, CAP_FEEDERENABLED and CAP_DUPLEXENABLED carry it, and the
// frame of DAT_IMAGELAYOUT.
struct SourceSettings {
    double dResolution = 0;  // dots per inch, both directions
    TW_UINT16 nPixelType = TWPT_RGB;
    bool bFeeder = false;
    bool bDuplex = false;
    bool bFrame = false;  // false: the device's own area (the frame below is not used)
    SourceFrame frame;
};

// What a source offers, and its current and default settings.
struct SourceCapabilities {
    // Resolutions: a list of values, or (bResolutionRange) every step from the least to the most.
    std::vector<double> resolutions;
    bool bResolutionRange = false;
    double dMinResolution = 0;
    double dMaxResolution = 0;
    double dResolutionStep = 0;
    std::vector<TW_UINT16> pixelTypes;
    bool bFlatbed = true;
    bool bFeeder = false;
    bool bDuplex = false;  // the feeder reads both sides
    // The largest page (ICAP_PHYSICALWIDTH and HEIGHT) and the area scanned at the current
    // settings (DAT_IMAGELAYOUT), in inches.
    double dPhysicalWidth = 0;
    double dPhysicalHeight = 0;
    double dFrameWidth = 0;
    double dFrameHeight = 0;
    SourceSettings current;
    SourceSettings defaults;
    // Capabilities the source does not report (TWCC_CAPUNSUPPORTED), as some drivers leave the
    // resolution or the pixel type to themselves.
    std::vector<TW_UINT16> unreported;
};

class IDataSource {
public:
    virtual ~IDataSource() = default;

    // Product name (at most 33 characters are reported), manufacturer and family, version info.
    virtual void Describe(TW_IDENTITY& identity) const = 0;
    virtual std::string GetProductName() const = 0;
    // The whole name (CAP_ZAVO_FULLNAME) and SANE's name of the device (CAP_ZAVO_SANENAME; empty:
    // the source is no SANE device).
    virtual std::string GetFullName() const { return GetProductName(); }
    virtual std::string GetSaneName() const { return std::string(); }

    // Claims the device. On failure twCondition tells why (for example TWCC_OPERATIONERROR).
    virtual bool Open(TW_UINT16& twCondition) = 0;
    // For an application that asks again: a source whose device is slow to open may fail with
    // TWCC_ZAVO_OPENING while it goes on opening it, and succeed (or fail why) at a later call.
    virtual bool OpenOrDefer(TW_UINT16& twCondition) { return Open(twCondition); }
    // An opening is under way: a new reading of the sources keeps this object.
    virtual bool IsOpening() const { return false; }
    // Where the source's notes go (the application's log, through the manager); null: standard
    // error. Set again at every reading of the sources, also while the source scans.
    virtual void SetNoteSink(TW_LOGPROC /*pfnLog*/) { }
    virtual void Close() = 0;

    // Starts an acquisition; the source then reports through events. The count is the
    // application's CAP_XFERCOUNT (-1: as many as the source has).
    virtual bool Enable(IDataSourceEvents& events, TW_INT16 nTransferCount, TW_UINT16& twCondition) = 0;
    // Ends the acquisition; after the return no event is reported any more.
    virtual void Disable() = 0;

    // What the open source offers now. False when it cannot tell (twCondition says why).
    virtual bool GetCapabilities(SourceCapabilities& caps, TW_UINT16& twCondition) = 0;
    // Takes settings the manager has checked against GetCapabilities; the next acquisition uses
    // them. False, with twCondition, when the device refuses them.
    virtual bool ApplySettings(const SourceSettings& settings, TW_UINT16& twCondition) = 0;

    // Whether a CAP_XFERCOUNT value is taken as it is. False means the source set a count of its
    // own instead (the application then receives TWRC_CHECKSTATUS).
    virtual bool AcceptTransferCount(TW_INT16 nRequested, TW_INT16& nActual) = 0;

    // The page about to be transferred.
    virtual bool GetImageInfo(TW_IMAGEINFO& info) = 0;
    // Hands the page over as a packed DIB (BITMAPINFOHEADER, colour table, bottom-up rows) in a
    // block from AllocateImage, exactly as long as the DIB, when the result is Done.
    virtual TransferResult TransferImage(CImageBlock& dib) = 0;
    // The current page is finished (transferred, cancelled or skipped): move to the next one.
    // Returns the pages still to come, or -1 when the source cannot know.
    virtual int EndPage() = 0;
    // Drops every page still to come.
    virtual void DiscardPages() = 0;
};
