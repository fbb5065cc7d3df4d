#pragma once
// A PDF document made of JPEG pages, written object by object as the pages come: each page is
// one image whose bytes are the JPEG file as it is (the DCTDecode filter: no decoding and no
// encoding again), drawn over the whole page at its physical size in points.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CPdfDocument {
public:
    CPdfDocument();

    // nComponents: 1 for a grey JPEG, 3 for a colour one. The page measures dWidthPoints x
    // dHeightPoints (1/72 inch).
    void AddJpegPage(const std::uint8_t* pJpeg, std::size_t nLength, int nWidth, int nHeight, int nComponents,
                     double dWidthPoints, double dHeightPoints);
    int GetPageCount() const { return static_cast<int>(m_pageObjects.size()); }
    // The finished document's length, at most, with one more page of nJpegLength bytes.
    std::size_t FinishedLengthWith(std::size_t nJpegLength) const;
    // Adds the page tree, catalogue, cross-reference table and trailer; the document is moved out.
    std::string Finish();

private:
    int BeginObject();

    std::string m_strBytes;
    std::vector<std::size_t> m_offsets;  // of object n at n - 1
    std::vector<int> m_pageObjects;
};
