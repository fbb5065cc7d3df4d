#pragma once
// A scanner that exists only in software: it delivers the test picture (twain/TestPicture.h) in
// the size and bit depth of its declaration, a given number of pages per acquisition, and can
// act out the failures a real device shows, so the whole scan path can be tried on any machine.
// It offers resolutions, colour modes, a document feeder (with both sides) as a real one does;
// every opening starts from its declared settings.
#include "twain/DataSource.h"

#include <string>
#include <vector>

enum class VirtualFailure {
    None,
    Open,  // the source will not open
    Enable,  // the source refuses to be enabled
    Transfer,  // every native transfer fails
    Cancel,  // every transfer is cancelled by the source
    NoImage,  // enabled, but the source never reports anything
    Close,  // instead of images the source asks to be closed
};

struct VirtualScannerConfig {
    std::string strName;
    int nWidth = 2550;
    int nHeight = 3300;
    int nBitsPerPixel = 24;
    int nPages = 1;
    int nDotsPerInch = 300;
    VirtualFailure eFail = VirtualFailure::None;
    // Answers CAP_XFERCOUNT -1 with TWRC_CHECKSTATUS and its own page count, as some feeders do.
    bool bRefuseAnyCount = false;
    // Ignores CAP_XFERCOUNT and reports an unknown number (-1) of pending pages after every one,
    // as a flatbed of Wine's SANE source does: only the application can end the run.
    bool bEndless = false;
    // Capabilities it does not report (ICAP_XRESOLUTION and ICAP_YRESOLUTION, ICAP_PIXELTYPE).
    std::vector<TW_UINT16> unreported;
    // What it offers. Empty lists: nDotsPerInch alone, the pixel type of nBitsPerPixel alone.
    // Width and height are the page at nDotsPerInch; other resolutions scale it.
    std::vector<int> resolutions;
    std::vector<TW_UINT16> pixelTypes;
    bool bFlatbed = true;
    int nFeederSheets = 0;  // 0: no feeder; else the sheets it holds at every acquisition
    bool bDuplex = false;  // the feeder reads both sides: two pages a sheet
    int nJamAfter = 0;  // the feeder jams after this many pages (0: never)
    int nPageDelayMs = 0;  // each page takes this long to scan, as a real device's do
};

class CVirtualScanner : public IDataSource {
public:
    explicit CVirtualScanner(VirtualScannerConfig config);

    void Describe(TW_IDENTITY& identity) const override;
    std::string GetProductName() const override { return m_config.strName; }
    bool Open(TW_UINT16& twCondition) override;
    void Close() override;
    bool Enable(IDataSourceEvents& events, TW_INT16 nTransferCount, TW_UINT16& twCondition) override;
    void Disable() override;
    bool GetCapabilities(SourceCapabilities& caps, TW_UINT16& twCondition) override;
    bool ApplySettings(const SourceSettings& settings, TW_UINT16& twCondition) override;
    bool AcceptTransferCount(TW_INT16 nRequested, TW_INT16& nActual) override;
    bool GetImageInfo(TW_IMAGEINFO& info) override;
    TransferResult TransferImage(CImageBlock& dib) override;
    int EndPage() override;
    void DiscardPages() override;

    const VirtualScannerConfig& GetConfig() const { return m_config; }

    // The settings a new opening starts from.
    SourceSettings DefaultSettings() const;

private:
    // The page at the current settings.
    int PageWidth() const;
    int PageHeight() const;
    int PageBitsPerPixel() const;

    VirtualScannerConfig m_config;
    SourceSettings m_settings;
    IDataSourceEvents* m_pEvents = nullptr;  // from Enable to Disable
    int m_nPageIndex = 0;  // page of the current acquisition, from 0
    int m_nPagesLeft = 0;  // the current page included
};
