#pragma once
// Builds one page's DIB while the helper's frames arrive. A single 8-bit or line-art frame of a
// known line count goes straight into the block the page will be handed over in: each row is
// received into its bottom-up DIB row and finished there (twain/sane/posix/SaneImage.h) as soon as it
// is complete, so the page is ready when its last byte has come. Other frames (16 bits, three
// passes, an unknown line count) are kept as they come and converted when the page ends; their
// buffers serve the acquisition's next page too and are given back by ReleaseBuffers.
#include "twain/ImageBlock.h"
#include "twain/sane/posix/SaneHelperClient.h"
#include "twain/sane/posix/SaneImage.h"

#include <functional>
#include <string>
#include <vector>

class CSaneDibWriter : public ISaneFrameSink {
public:
    // Memory for a DIB, as IDataSourceEvents::AllocateImage gives it.
    using Allocator = std::function<CImageBlock(std::size_t)>;
    explicit CSaneDibWriter(Allocator allocate) : m_allocate(std::move(allocate)) { }

    // A new page begins; whatever the last one left is dropped.
    void StartPage(int nDotsPerInch);
    void BeginFrame(const SaneFrameParams& params) override;
    std::size_t NextPieces(std::size_t nBytes, ChannelPiece* pPieces, std::size_t nMaxPieces,
                           std::size_t& nPieces) override;
    void Received(std::size_t nBytes) override;
    // The page's DIB, in a block exactly as long as the DIB; false, with the reason, when its
    // frames make no image.
    bool FinishPage(CImageBlock& dib, SanePageInfo& info, std::string& strError);
    // Drops the page being built and the buffers kept for the next one; true when there were
    // kept buffers (heap memory) to drop.
    bool ReleaseBuffers();

private:
    bool BeginInPlace(const SaneFrameParams& params);
    bool FinishInPlace(CImageBlock& dib, SanePageInfo& info, std::string& strError);

    enum class Mode {
        None,  // no frame yet
        InPlace,  // one frame, received into its DIB rows
        Kept,  // frames kept as they came, converted at the end
        Discard,  // the page cannot become an image any more (m_strError says why)
    };

    Allocator m_allocate;
    int m_nDotsPerInch = 0;
    Mode m_eMode = Mode::None;
    std::string m_strError;

    // A frame received in place.
    SaneFrameParams m_params;
    SaneDibLayout m_layout;
    CImageBlock m_block;
    std::int64_t m_nReceived = 0;  // bytes of the frame so far
    int m_nFinishedRows = 0;
    std::vector<std::uint8_t> m_discard;  // takes bytes past the announced lines

    // Frames kept as they came: the first m_nFrames of m_frames.
    std::vector<SaneFrame> m_frames;
    std::size_t m_nFrames = 0;
};
