/*
 * Gathers scanned pages from one thread while another may stop the gathering or collect the
 * result, either a single page or a PDF answer. One lock guards everything that changes. m_bClosed
 * only ever goes from false to true, and once it is set no page is added.
 */
#include "modules/scan/ScanPageCollector.h"

#include "modules/scan/ScanAnswers.h"

CScanPageCollector::CScanPageCollector(const PageEncodingOptions& options, bool bDocument, std::size_t nMaxAnswerBytes)
    : m_options(options), m_bDocument(bDocument), m_nMaxAnswerBytes(nMaxAnswerBytes)
{ }

bool CScanPageCollector::AddPage(const CDIB& dib, double dResolution)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_bClosed) return false;
    }
    // Encoded outside the lock: the module may give up meanwhile and must not wait for it.
    EncodedPage page;
    const bool bEncoded = EncodePage(dib, m_options, page);
    std::lock_guard<std::mutex> guard(m_lock);
    // Asked again because Stop or one of the Take methods may have closed the collector during the
    // encoding; the page is then dropped.
    if (m_bClosed) return false;
    if (!bEncoded) {
        m_bClosed = true;
        m_strStopped = "failed";
        m_strMessage = "page " + std::to_string(m_nPages + 1) + " could not be encoded";
        return false;
    }
    if (!m_bDocument) {
        m_page = std::move(page);
        m_nPages = 1;
        m_bClosed = true;
        return false;
    }
    const std::size_t nPdf = m_document.FinishedLengthWith(page.bytes.size());
    // The answer carries the PDF as base64, four characters for every three bytes begun: 1000
    // bytes become 334 * 4 = 1336. The check comes before the page is added, so the document keeps
    // its earlier pages.
    if ((nPdf + 2) / 3 * 4 + DocumentAnswerOverhead() > m_nMaxAnswerBytes) {
        m_bClosed = true;
        m_strStopped = "sizeLimit";
        m_strMessage = "page " + std::to_string(m_nPages + 1) + " would make the answer larger than " +
                       std::to_string(m_nMaxAnswerBytes >> 20) + " MiB";
        return false;
    }
    // The page's physical size comes from the scan, whatever it was reduced to.
    const double dPointsPerPixel = dResolution > 0 ? 72.0 / dResolution : 1.0;
    // A page 2480 pixels wide at 300 dpi becomes 595.2 points; without a resolution, one pixel
    // counts as one point.
    m_document.AddJpegPage(page.bytes.data(), page.bytes.size(), page.nWidth, page.nHeight, page.nComponents,
                           page.nScannedWidth * dPointsPerPixel, page.nScannedHeight * dPointsPerPixel);
    ++m_nPages;
    return true;
}

void CScanPageCollector::Stop(const std::string& strStopped, const std::string& strMessage)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A single page closes the collector without a reason, so a later Stop can still record one.
    if (m_strStopped.empty()) {
        m_strStopped = strStopped;
        m_strMessage = strMessage;
    }
    m_bClosed = true;
}

bool CScanPageCollector::IsClosed() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bClosed;
}

int CScanPageCollector::GetPageCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nPages;
}

std::string CScanPageCollector::GetStopMessage() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_strMessage;
}

EncodedPage CScanPageCollector::TakePage()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_bClosed = true;
    return std::move(m_page);
}

std::string CScanPageCollector::TakeDocumentAnswer()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_bClosed = true;
    // Without pages the PDF is not finished at all and the answer gets an empty string.
    const std::string strPdf = m_nPages > 0 ? m_document.Finish() : std::string();
    return DocumentAnswer(strPdf, m_nPages, m_strStopped, m_strMessage);
}
