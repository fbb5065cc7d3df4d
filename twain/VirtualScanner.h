#pragma once
// A scanner that exists only in software: it delivers the test picture (twain/TestPicture.h) in
// the size and bit depth of its declaration, a given number of pages per acquisition, and can
// act out the failures a real device shows, so the whole scan path can be tried on any machine.
#include "twain/DataSource.h"

#include <string>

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
    bool AcceptTransferCount(TW_INT16 nRequested, TW_INT16& nActual) override;
    bool GetImageInfo(TW_IMAGEINFO& info) override;
    TransferResult TransferImage(CImageBlock& dib) override;
    int EndPage() override;
    void DiscardPages() override;

    const VirtualScannerConfig& GetConfig() const { return m_config; }

private:
    VirtualScannerConfig m_config;
    IDataSourceEvents* m_pEvents = nullptr;  // from Enable to Disable
    int m_nPageIndex = 0;  // page of the current acquisition, from 0
    int m_nPagesLeft = 0;  // the current page included
};
