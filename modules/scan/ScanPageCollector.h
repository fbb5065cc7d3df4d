#pragma once
// The pages of one scanWithSettings or scanDocument acquisition, gathered as they arrive: the scan
// dialog's thread hands each transferred page over, which is encoded at once (the raw page goes
// back right after), and the module's worker reads what was gathered when the acquisition has
// ended or its time has run out. A document's pages go into its PDF one by one, until the answer
// would pass its bound.
#include "modules/scan/PageEncoding.h"
#include "modules/scan/PdfDocument.h"

#include <mutex>
#include <string>

class CScanPageCollector {
public:
    // bDocument: pages into a PDF; otherwise the first page alone.
    CScanPageCollector(const PageEncodingOptions& options, bool bDocument, std::size_t nMaxAnswerBytes);

    // Dialog thread: one page, scanned at dResolution dots per inch. False when no further page is
    // wanted (the first of a single page, a document that is full, closed, or failed).
    bool AddPage(const CDIB& dib, double dResolution);
    // The acquisition ended early: strStopped is the reason's name, strMessage says it to a person.
    // The first reason stays; nothing is taken afterwards.
    void Stop(const std::string& strStopped, const std::string& strMessage);

    // Any thread: no further page is taken (the page is in, or the acquisition stopped).
    bool IsClosed() const;

    // Module: the pages so far, and why the acquisition stopped early (empty: it did not).
    int GetPageCount() const;
    std::string GetStopMessage() const;
    // The single page (empty bytes when none came).
    EncodedPage TakePage();
    // The document's answer: the finished PDF with its count and any stop reason.
    std::string TakeDocumentAnswer();

private:
    const PageEncodingOptions m_options;
    const bool m_bDocument;
    const std::size_t m_nMaxAnswerBytes;
    mutable std::mutex m_lock;
    bool m_bClosed = false;
    int m_nPages = 0;
    EncodedPage m_page;
    CPdfDocument m_document;
    std::string m_strStopped;
    std::string m_strMessage;
};
