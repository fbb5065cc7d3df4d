/*
 * Gathers the bytes of one scanned page and hands them over as a single DIB. A page runs as
 * StartPage, then BeginFrame for each frame followed by pairs of NextPieces and Received, then
 * FinishPage. The first frame picks m_eMode, which steers what the later calls do with the bytes.
 * NextPieces lends out memory and the caller fills it before calling Received, so no copy is made
 * in between.
 */
#include "twain/sane/posix/SaneDibWriter.h"

#include <algorithm>
#include <cstring>

namespace {
// Kept frames reserve their announced size up to this much (a broken one may announce anything).
constexpr std::int64_t kMaxReserve = std::int64_t{1} << 30;
constexpr std::size_t kDiscardBytes = 64 * 1024;
}  // namespace

// Only the count m_nFrames goes back to zero: m_frames keeps its entries, so BeginFrame can reuse
// their buffers.
void CSaneDibWriter::StartPage(int nDotsPerInch)
{
    m_nDotsPerInch = nDotsPerInch;
    m_eMode = Mode::None;
    m_strError.clear();
    m_block.Free();
    m_nReceived = 0;
    m_nFinishedRows = 0;
    m_nFrames = 0;
}

// False is no error, so the reasons are dropped: BeginFrame then keeps the frame instead, even
// when the allocation failed. Members are set only after the last check, so a refusal leaves the
// writer as it was.
bool CSaneDibWriter::BeginInPlace(const SaneFrameParams& params)
{
    std::string strIgnored;
    SaneDibLayout layout;
    if (!CheckSaneFrameParams(params, strIgnored) || !CanFinishSaneRowsInPlace(params) || params.nLines <= 0 ||
        !MakeSaneDibLayout(params, params.nLines, layout, strIgnored)) {
        return false;
    }
    CImageBlock block = m_allocate(static_cast<std::size_t>(layout.GetSize()));
    if (!block.IsValid()) {
        return false;
    }
    WriteSaneDibHeader(layout, m_nDotsPerInch, block.GetData());
    m_params = params;
    m_layout = layout;
    m_block = std::move(block);
    m_nReceived = 0;
    m_nFinishedRows = 0;
    m_eMode = Mode::InPlace;
    return true;
}

void CSaneDibWriter::BeginFrame(const SaneFrameParams& params)
{
    switch (m_eMode) {
    case Mode::Discard: return;
    case Mode::InPlace:
        // The block is laid out for one frame and has no room for a second. The reason waits in
        // m_strError until FinishPage, while NextPieces goes on accepting the page's bytes.
        m_strError = "a single-frame format arrived with other frames";
        m_block.Free();
        m_eMode = Mode::Discard;
        return;
    case Mode::None:
        if (BeginInPlace(params)) {
            return;
        }
        break;
    case Mode::Kept: break;
    }
    // m_frames may be longer than m_nFrames after an earlier page; a new entry is needed only when
    // all are in use.
    if (m_nFrames == m_frames.size()) {
        m_frames.emplace_back();
    }
    SaneFrame& frame = m_frames[m_nFrames++];
    frame.params = params;
    frame.data.clear();  // the buffer stays for this page's data
    // Multiplied in 64 bits: 70000 lines of 40000 bytes are 2800000000, more than an int holds. A
    // frame announcing too much gets no reserve at all and grows as it is filled.
    const std::int64_t nAnnounced = std::int64_t{params.nLines} * params.nBytesPerLine;
    if (params.nLines > 0 && params.nBytesPerLine > 0 && nAnnounced < kMaxReserve) {
        frame.data.reserve(static_cast<std::size_t>(nAnnounced));
    }
    m_eMode = Mode::Kept;
}

// Returns how many bytes the pieces cover, which may be fewer than nBytes, so callers loop until
// nothing is left.
std::size_t CSaneDibWriter::NextPieces(std::size_t nBytes, ChannelPiece* pPieces, std::size_t nMaxPieces,
                                       std::size_t& nPieces)
{
    nPieces = 0;
    if (m_eMode == Mode::Kept) {
        // Grows as the data comes, for a frame whose line count SANE does not know.
        std::vector<std::uint8_t>& data = m_frames[m_nFrames - 1].data;
        const std::size_t nAt = data.size();
        // The frame already counts these bytes before they arrive, which is why Received does
        // nothing in this mode. The next resize may move the buffer, so a piece has to be filled
        // before the next call.
        data.resize(nAt + nBytes);
        pPieces[nPieces++] = ChannelPiece{data.data() + nAt, nBytes};
        return nBytes;
    }
    std::size_t nGiven = 0;
    if (m_eMode == Mode::InPlace) {
        // Each SANE row goes into its own DIB row, bottom-up.
        const std::int64_t nStride = m_params.nBytesPerLine;
        std::int64_t nAt = m_nReceived;
        // With rows of 100 bytes, 250 received and 120 wanted, row 2 takes 50 bytes from offset 50
        // and row 3 takes the other 70 from its start.
        while (nGiven < nBytes && nPieces < nMaxPieces && nAt / nStride < m_layout.nHeight) {
            const std::int64_t y = nAt / nStride;
            const std::int64_t nInRow = nAt % nStride;
            const std::size_t n = std::min(static_cast<std::size_t>(nStride - nInRow), nBytes - nGiven);
            pPieces[nPieces++] = ChannelPiece{m_block.GetData() + m_layout.RowAt(static_cast<int>(y)) + nInRow, n};
            nGiven += n;
            nAt += static_cast<std::int64_t>(n);
        }
        // A request that runs past the last row is cut there; the next call finds no row and falls
        // through to the discard buffer.
        if (nPieces > 0) {
            return nGiven;
        }
    }
    // Bytes past the announced lines, or of a page that makes no image: read and dropped.
    m_discard.resize(kDiscardBytes);
    const std::size_t n = std::min(nBytes, kDiscardBytes);
    pPieces[nPieces++] = ChannelPiece{m_discard.data(), n};
    return n;
}

void CSaneDibWriter::Received(std::size_t nBytes)
{
    if (m_eMode != Mode::InPlace) {
        return;
    }
    // Dropped bytes count too, which keeps NextPieces beyond the last row once the image is full.
    m_nReceived += static_cast<std::int64_t>(nBytes);
    const int nComplete = SaneFrameLines(m_params, m_nReceived);
    // One receive may complete several rows or none; m_nFinishedRows makes sure that each is
    // finished just once.
    for (; m_nFinishedRows < nComplete; ++m_nFinishedRows) {
        FinishSaneRowInPlace(m_layout, m_block.GetData() + m_layout.RowAt(m_nFinishedRows));
    }
}

bool CSaneDibWriter::FinishInPlace(CImageBlock& dib, SanePageInfo& info, std::string& strError)
{
    const int nLines = SaneFrameLines(m_params, m_nReceived);
    if (nLines <= 0) {
        strError = "the image has no lines";
        return false;
    }
    if (nLines < m_layout.nHeight) {
        // A short frame: the lines that came make a DIB of their own size.
        SaneDibLayout layout;
        // Rows lie bottom-up, so missing last lines leave their gap at the start of the pixels.
        // Cutting the block's end would lose the wrong rows, hence a second block with its own
        // header.
        MakeSaneDibLayout(m_params, nLines, layout, strError);
        CImageBlock block = m_allocate(static_cast<std::size_t>(layout.GetSize()));
        if (!block.IsValid()) {
            strError = "no memory for the image";
            return false;
        }
        WriteSaneDibHeader(layout, m_nDotsPerInch, block.GetData());
        for (int y = 0; y < nLines; ++y) {
            std::memcpy(block.GetData() + layout.RowAt(y), m_block.GetData() + m_layout.RowAt(y),
                        static_cast<std::size_t>(layout.nRowBytes));
        }
        m_block = std::move(block);
        m_layout = layout;
    }
    info = DescribeSaneDib(m_layout);
    dib = std::move(m_block);
    return true;
}

// Whatever the outcome, the writer is back in Mode::None afterwards, so a second call without a
// new frame reports "no frame".
bool CSaneDibWriter::FinishPage(CImageBlock& dib, SanePageInfo& info, std::string& strError)
{
    info = SanePageInfo{};
    dib.Free();
    bool bBuilt = false;
    switch (m_eMode) {
    case Mode::InPlace: bBuilt = FinishInPlace(dib, info, strError); break;
    case Mode::Kept:
        // Drops entries left from a page with more frames: after three frames and then one, the
        // old two must not be converted again.
        m_frames.resize(m_nFrames);
        bBuilt = BuildDibFromSaneFrames(
            m_frames, m_nDotsPerInch,
            [this](std::size_t n) {
                // The builder gets only a raw pointer, so m_block owns the memory until the DIB is
                // complete.
                m_block = m_allocate(n);
                return m_block.GetData();
            },
            info, strError);
        if (bBuilt) {
            dib = std::move(m_block);
        }
        break;
    case Mode::Discard: strError = m_strError; break;
    case Mode::None: strError = "no frame"; break;
    }
    m_block.Free();
    m_eMode = Mode::None;
    return bBuilt;
}

bool CSaneDibWriter::ReleaseBuffers()
{
    // Asked before anything is cleared. A DIB block still being built is freed as well but does
    // not count as a kept buffer.
    const bool bHadBuffers = !m_frames.empty() || !m_discard.empty();
    StartPage(m_nDotsPerInch);
    m_frames.clear();
    m_frames.shrink_to_fit();
    m_discard.clear();
    m_discard.shrink_to_fit();
    return bHadBuffers;
}
