/*
 * Builds a PDF in one growing string while noting the byte offset at which each object starts.
 * AddJpegPage appends three objects per page, and Finish writes the page tree and catalogue, whose
 * numbers were reserved at the start, then the cross-reference table from the offsets. Pages must
 * be added before Finish, which moves the string away and so ends the document's use.
 */
#include "modules/scan/PdfDocument.h"

#include <cstdio>

namespace {

// Objects 1 and 2 are the catalogue and the page tree, written last; pages start at 3.
constexpr int kCatalogObject = 1;
// Fixed in advance because each page names its parent before the page tree is written.
constexpr int kPagesObject = 2;
// Far more than a page's objects and the trailer take, apart from the JPEG's bytes.
constexpr std::size_t kPageOverhead = 640;
constexpr std::size_t kFinishOverhead = 256;
constexpr std::size_t kReferenceLength = 16;  // " 123456 0 R" and the like, in the page tree
// The PDF format fixes this length, so that readers can jump straight to an entry.
constexpr std::size_t kXrefEntryLength = 20;

// Two decimals at most, without trailing zeros: 612.50 becomes 612.5 and 595.00 becomes 595. The
// format always writes a decimal mark, so the zeros of a whole number such as 600 are not
// stripped.
std::string Number(double dValue)
{
    char sz[32];
    std::snprintf(sz, sizeof sz, "%.2f", dValue);
    std::string s = sz;
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    return s;
}

}  // namespace

CPdfDocument::CPdfDocument()
{
    // The second line's bytes above 127 mark the file as binary for tools that guess.
    m_strBytes = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    // Holds the places of objects 1 and 2 until Finish fills them in, so the first object begun
    // gets number 3.
    m_offsets.assign(2, 0);
}

// The offset must be taken before the object's first byte is appended. The new size of the list is
// the object's number.
int CPdfDocument::BeginObject()
{
    m_offsets.push_back(m_strBytes.size());
    const int nObject = static_cast<int>(m_offsets.size());
    m_strBytes += std::to_string(nObject) + " 0 obj\n";
    return nObject;
}

void CPdfDocument::AddJpegPage(const std::uint8_t* pJpeg, std::size_t nLength, int nWidth, int nHeight, int nComponents,
                               double dWidthPoints, double dHeightPoints)
{
    const int nImage = BeginObject();
    m_strBytes += "<< /Type /XObject /Subtype /Image /Width " + std::to_string(nWidth) + " /Height " +
                  std::to_string(nHeight) + " /ColorSpace " + (nComponents == 1 ? "/DeviceGray" : "/DeviceRGB") +
                  " /BitsPerComponent 8 /Filter /DCTDecode /Length " + std::to_string(nLength) + " >>\nstream\n";
    m_strBytes.append(reinterpret_cast<const char*>(pJpeg), nLength);
    // The line break before endstream is not part of the stream, so Length leaves it out.
    m_strBytes += "\nendstream\nendobj\n";

    // A PDF image fills a unit square; the cm matrix stretches it to the page's width and height
    // in points.
    const std::string strContent =
        "q " + Number(dWidthPoints) + " 0 0 " + Number(dHeightPoints) + " 0 0 cm /Im0 Do Q\n";
    const int nContent = BeginObject();
    m_strBytes +=
        "<< /Length " + std::to_string(strContent.size()) + " >>\nstream\n" + strContent + "endstream\nendobj\n";

    const int nPage = BeginObject();
    m_strBytes += "<< /Type /Page /Parent " + std::to_string(kPagesObject) + " 0 R /MediaBox [0 0 " +
                  Number(dWidthPoints) + " " + Number(dHeightPoints) + "] /Resources << /XObject << /Im0 " +
                  std::to_string(nImage) + " 0 R >> >> /Contents " + std::to_string(nContent) + " 0 R >>\nendobj\n";
    m_pageObjects.push_back(nPage);
}

std::size_t CPdfDocument::FinishedLengthWith(std::size_t nJpegLength) const
{
    const std::size_t nPages = m_pageObjects.size() + 1;
    // One more page adds three objects: image, content and page. The extra table entry counted
    // below is the free object 0.
    const std::size_t nObjects = m_offsets.size() + 3;
    return m_strBytes.size() + nJpegLength + kPageOverhead + kFinishOverhead + nPages * kReferenceLength +
           (nObjects + 1) * kXrefEntryLength;
}

std::string CPdfDocument::Finish()
{
    m_offsets[kPagesObject - 1] = m_strBytes.size();
    m_strBytes += std::to_string(kPagesObject) + " 0 obj\n<< /Type /Pages /Kids [";
    for (std::size_t i = 0; i < m_pageObjects.size(); ++i) {
        m_strBytes += (i == 0 ? "" : " ") + std::to_string(m_pageObjects[i]) + " 0 R";
    }
    m_strBytes += "] /Count " + std::to_string(m_pageObjects.size()) + " >>\nendobj\n";
    m_offsets[kCatalogObject - 1] = m_strBytes.size();
    m_strBytes += std::to_string(kCatalogObject) + " 0 obj\n<< /Type /Catalog /Pages " + std::to_string(kPagesObject) +
                  " 0 R >>\nendobj\n";

    const std::size_t nXref = m_strBytes.size();
    // Object 0 heads the list of free objects, so the count is one above the offsets: a document
    // of one page has 5 objects and 6 entries.
    m_strBytes += "xref\n0 " + std::to_string(m_offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t nOffset : m_offsets) {
        char szEntry[kXrefEntryLength + 1];
        // 10 digits, 5 digits, the letter, the spaces and the line feed make exactly 20 bytes; the
        // buffer has one more for the terminator.
        std::snprintf(szEntry, sizeof szEntry, "%010zu 00000 n \n", nOffset);
        m_strBytes += szEntry;
    }
    // startxref gives the position of the table, from which a reader finds all the objects.
    m_strBytes += "trailer\n<< /Size " + std::to_string(m_offsets.size() + 1) + " /Root " +
                  std::to_string(kCatalogObject) + " 0 R >>\nstartxref\n" + std::to_string(nXref) + "\n%%EOF\n";
    return std::move(m_strBytes);
}
