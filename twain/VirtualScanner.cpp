/*
 * Plays a scanner by drawing a picture for each page. The constructor completes the config, Open
 * resets the settings and ApplySettings replaces them; page size and depth are worked out from
 * both whenever asked for. Enable sets the page count and, unless a failure is being acted out,
 * announces the images. Each page then goes through TransferImage and EndPage: only EndPage moves
 * on, so a transfer without it would deliver the same page again.
 */
#include "twain/VirtualScanner.h"

#include "twain/TestPicture.h"
#include "twain/TwainIdentity.h"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

// The inverse of PageBitsPerPixel for depths 1, 4, 8 and 24; change the two together.
TW_UINT16 PixelTypeOfDepth(int nBitsPerPixel)
{
    switch (nBitsPerPixel) {
    case 24: return TWPT_RGB;
    case 8: return TWPT_GRAY;
    case 4: return TWPT_PALETTE;
    default: return TWPT_BW;
    }
}

}  // namespace

CVirtualScanner::CVirtualScanner(VirtualScannerConfig config) : m_config(std::move(config))
{
    // Both lists must have an entry before DefaultSettings runs, as it falls back to their first
    // element.
    if (m_config.resolutions.empty()) {
        m_config.resolutions.push_back(m_config.nDotsPerInch);
    }
    if (m_config.pixelTypes.empty()) {
        m_config.pixelTypes.push_back(PixelTypeOfDepth(m_config.nBitsPerPixel));
    }
    m_settings = DefaultSettings();
}

SourceSettings CVirtualScanner::DefaultSettings() const
{
    SourceSettings settings;
    const auto& r = m_config.resolutions;
    // A declared value that is not offered gives way to the first offered one: 300 dpi with 75 and
    // 150 on offer starts at 75.
    settings.dResolution =
        std::find(r.begin(), r.end(), m_config.nDotsPerInch) != r.end() ? m_config.nDotsPerInch : r[0];
    const auto& t = m_config.pixelTypes;
    const TW_UINT16 nDeclared = PixelTypeOfDepth(m_config.nBitsPerPixel);
    settings.nPixelType = std::find(t.begin(), t.end(), nDeclared) != t.end() ? nDeclared : t[0];
    settings.bFeeder = !m_config.bFlatbed && m_config.nFeederSheets > 0;
    settings.bDuplex = false;
    return settings;
}

// Goes through inches to scale the page: 2550 pixels at 300 dpi are 8.5 inches, which at 75 dpi
// make 637.5, rounded to 638. The lower bound of 1 keeps a tiny frame from giving an empty
// picture.
int CVirtualScanner::PageWidth() const
{
    const double dInches = m_settings.bFrame ? m_settings.frame.dRight - m_settings.frame.dLeft
                                             : static_cast<double>(m_config.nWidth) / m_config.nDotsPerInch;
    return std::max(1, static_cast<int>(std::lround(dInches * m_settings.dResolution)));
}

int CVirtualScanner::PageHeight() const
{
    const double dInches = m_settings.bFrame ? m_settings.frame.dBottom - m_settings.frame.dTop
                                             : static_cast<double>(m_config.nHeight) / m_config.nDotsPerInch;
    return std::max(1, static_cast<int>(std::lround(dInches * m_settings.dResolution)));
}

int CVirtualScanner::PageBitsPerPixel() const
{
    switch (m_settings.nPixelType) {
    case TWPT_RGB: return 24;
    case TWPT_GRAY: return 8;
    case TWPT_PALETTE: return 4;
    default: return 1;
    }
}

bool CVirtualScanner::GetCapabilities(SourceCapabilities& caps, TW_UINT16&)
{
    caps = SourceCapabilities();
    caps.resolutions.assign(m_config.resolutions.begin(), m_config.resolutions.end());
    caps.pixelTypes = m_config.pixelTypes;
    caps.bFeeder = m_config.nFeederSheets > 0;
    // With no feeder the flatbed is reported whatever the config says, so there is at least one
    // paper source.
    caps.bFlatbed = m_config.bFlatbed || !caps.bFeeder;
    caps.bDuplex = caps.bFeeder && m_config.bDuplex;
    caps.dPhysicalWidth = static_cast<double>(m_config.nWidth) / m_config.nDotsPerInch;
    caps.dPhysicalHeight = static_cast<double>(m_config.nHeight) / m_config.nDotsPerInch;
    caps.dFrameWidth = m_settings.bFrame ? m_settings.frame.dRight - m_settings.frame.dLeft : caps.dPhysicalWidth;
    caps.dFrameHeight = m_settings.bFrame ? m_settings.frame.dBottom - m_settings.frame.dTop : caps.dPhysicalHeight;
    caps.current = m_settings;
    caps.defaults = DefaultSettings();
    caps.unreported = m_config.unreported;
    return true;
}

bool CVirtualScanner::ApplySettings(const SourceSettings& settings, TW_UINT16&)
{
    m_settings = settings;
    return true;
}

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
    m_settings = DefaultSettings();
    return true;
}

void CVirtualScanner::Close() { }

bool CVirtualScanner::Enable(IDataSourceEvents& events, TW_INT16 nTransferCount, TW_UINT16& twCondition)
{
    if (m_config.eFail == VirtualFailure::Enable) {
        twCondition = TWCC_OPERATIONERROR;
        return false;
    }
    // The page state is set before the switch below sends an event, so a receiver that asks for
    // the image at once finds it ready.
    m_pEvents = &events;
    m_nPageIndex = 0;
    // Ten sheets read on both sides make 20 pages; a count of 5 cuts them to 5, while 0 or -1
    // leaves all 20.
    const int nPages = m_settings.bFeeder ? m_config.nFeederSheets * (m_settings.bDuplex ? 2 : 1) : m_config.nPages;
    m_nPagesLeft = nTransferCount > 0 && !m_config.bEndless ? std::min<int>(nTransferCount, nPages) : nPages;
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
    // Only -1 is refused, so asking again with the number returned here succeeds.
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
    info.XResolution = ToFix32(m_settings.dResolution);
    info.YResolution = info.XResolution;
    info.ImageWidth = PageWidth();
    info.ImageLength = PageHeight();
    const int nBitsPerPixel = PageBitsPerPixel();
    const bool bColour = nBitsPerPixel == 24;
    info.SamplesPerPixel = bColour ? 3 : 1;
    for (int i = 0; i < info.SamplesPerPixel; ++i) {
        // 24 bits are three samples of 8; any other depth is one sample holding all the bits.
        info.BitsPerSample[i] = static_cast<TW_INT16>(bColour ? 8 : nBitsPerPixel);
    }
    info.BitsPerPixel = static_cast<TW_INT16>(nBitsPerPixel);
    info.Planar = 0;
    info.PixelType = static_cast<TW_INT16>(m_settings.nPixelType);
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
    // The index starts at 0, so with nJamAfter 3 pages 0 to 2 come through and the fourth jams.
    // The flatbed never does.
    if (m_settings.bFeeder && m_config.nJamAfter > 0 && m_nPageIndex >= m_config.nJamAfter) {
        return TransferResult::Jammed;
    }
    if (m_config.nPageDelayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(m_config.nPageDelayMs));
    }
    const int nWidth = PageWidth(), nHeight = PageHeight(), nBitsPerPixel = PageBitsPerPixel();
    const std::size_t nBytes = TestPictureBytes(nWidth, nHeight, nBitsPerPixel);
    // The memory comes from the event receiver. If it yields no valid block the transfer fails,
    // and the page stays pending.
    dib = m_pEvents->AllocateImage(nBytes);
    if (nBytes == 0 || !dib.IsValid()) {
        return TransferResult::Failed;
    }
    DrawTestPicture(nWidth, nHeight, nBitsPerPixel, m_nPageIndex, static_cast<int>(std::lround(m_settings.dResolution)),
                    dib.GetData());
    return TransferResult::Done;
}

// Returns the pages still to come: three pages give 2, 1, 0, and further calls stay at 0. An
// endless run returns -1 without counting down, until DiscardPages or Disable clears the count.
int CVirtualScanner::EndPage()
{
    if (m_config.bEndless && m_nPagesLeft > 0) {
        ++m_nPageIndex;
        return -1;
    }
    if (m_nPagesLeft > 0) {
        --m_nPagesLeft;
        ++m_nPageIndex;
    }
    return m_nPagesLeft;
}

// Unlike Disable, keeps the event receiver; the source stays enabled with nothing left to
// transfer.
void CVirtualScanner::DiscardPages()
{
    m_nPagesLeft = 0;
}
