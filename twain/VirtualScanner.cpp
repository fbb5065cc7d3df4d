#include "twain/VirtualScanner.h"

#include "twain/TestPicture.h"
#include "twain/TwainIdentity.h"

#include <algorithm>
#include <cstring>

CVirtualScanner::CVirtualScanner(VirtualScannerConfig config) : m_config(std::move(config)) { }

void CVirtualScanner::Describe(TW_IDENTITY& identity) const
{
    FillTwainIdentity(identity, {1, 0, "1.0", 9, "Zavo", "Virtual Scanner", m_config.strName});
}

bool CVirtualScanner::Open(TW_UINT16& twCondition)
{
    if (m_config.eFail == VirtualFailure::Open) {
        twCondition = TWCC_OPERATIONERROR;
        return false;
    }
    return true;
}

void CVirtualScanner::Close() { }

bool CVirtualScanner::Enable(IDataSourceEvents& events, TW_INT16 nTransferCount, TW_UINT16& twCondition)
{
    if (m_config.eFail == VirtualFailure::Enable) {
        twCondition = TWCC_OPERATIONERROR;
        return false;
    }
    m_pEvents = &events;
    m_nPageIndex = 0;
    m_nPagesLeft = nTransferCount > 0 ? std::min<int>(nTransferCount, m_config.nPages) : m_config.nPages;
    switch (m_config.eFail) {
    case VirtualFailure::NoImage: break;
    case VirtualFailure::Close: events.CloseRequest(); break;
    default: events.TransferReady(); break;
    }
    return true;
}

void CVirtualScanner::Disable()
{
    m_nPagesLeft = 0;
    m_pEvents = nullptr;
}

bool CVirtualScanner::AcceptTransferCount(TW_INT16 nRequested, TW_INT16& nActual)
{
    if (m_config.bRefuseAnyCount && nRequested == -1) {
        nActual = static_cast<TW_INT16>(m_config.nPages);
        return false;
    }
    nActual = nRequested;
    return true;
}

bool CVirtualScanner::GetImageInfo(TW_IMAGEINFO& info)
{
    if (m_nPagesLeft <= 0) {
        return false;
    }
    std::memset(&info, 0, sizeof(info));
    info.XResolution.Whole = static_cast<TW_INT16>(m_config.nDotsPerInch);
    info.YResolution.Whole = static_cast<TW_INT16>(m_config.nDotsPerInch);
    info.ImageWidth = m_config.nWidth;
    info.ImageLength = m_config.nHeight;
    const bool bColour = m_config.nBitsPerPixel == 24;
    info.SamplesPerPixel = bColour ? 3 : 1;
    for (int i = 0; i < info.SamplesPerPixel; ++i) {
        info.BitsPerSample[i] = static_cast<TW_INT16>(bColour ? 8 : m_config.nBitsPerPixel);
    }
    info.BitsPerPixel = static_cast<TW_INT16>(m_config.nBitsPerPixel);
    info.Planar = 0;
    switch (m_config.nBitsPerPixel) {
    case 24: info.PixelType = TWPT_RGB; break;
    case 8: info.PixelType = TWPT_GRAY; break;
    case 4: info.PixelType = TWPT_PALETTE; break;
    default: info.PixelType = TWPT_BW; break;
    }
    info.Compression = TWCP_NONE;
    return true;
}

TransferResult CVirtualScanner::TransferImage(CImageBlock& dib)
{
    if (m_nPagesLeft <= 0 || m_pEvents == nullptr || m_config.eFail == VirtualFailure::Transfer) {
        return TransferResult::Failed;
    }
    if (m_config.eFail == VirtualFailure::Cancel) {
        return TransferResult::Cancelled;
    }
    const std::size_t nBytes = TestPictureBytes(m_config.nWidth, m_config.nHeight, m_config.nBitsPerPixel);
    dib = m_pEvents->AllocateImage(nBytes);
    if (nBytes == 0 || !dib.IsValid()) {
        return TransferResult::Failed;
    }
    DrawTestPicture(m_config.nWidth, m_config.nHeight, m_config.nBitsPerPixel, m_nPageIndex, m_config.nDotsPerInch,
                    dib.GetData());
    return TransferResult::Done;
}

int CVirtualScanner::EndPage()
{
    if (m_nPagesLeft > 0) {
        --m_nPagesLeft;
        ++m_nPageIndex;
    }
    return m_nPagesLeft;
}

void CVirtualScanner::DiscardPages()
{
    m_nPagesLeft = 0;
}
