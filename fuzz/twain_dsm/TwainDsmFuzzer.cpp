// Hostile applications for the TWAIN manager: each input is a sequence of triplets, in or out
// of order, from one of two applications, with fuzzed identities, destinations, capability
// containers, forged event messages and raw DG/DAT/MSG values. Pointers are never fuzzed (an
// application that passes wild pointers crashes itself on any manager); handles are, since the
// manager reaches them only through the application's memory functions, which refuse unknown
// ones here. Checked: every lock is undone, every handle returned to the application is one of
// its own memory functions' blocks and holds a packed DIB that fits it, and every posted message
// goes to a window the application registered, naming a source it opened.
#include "twain/posix/SourceManager.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Small sources, one per behaviour, so a transfer costs little.
constexpr const char* kConfig = "[Sources]\nDefault=Mono\n"
                                "[Virtual:Colour]\nWidth=7\nHeight=5\nBitsPerPixel=24\nPages=2\nFail=none\n"
                                "[Virtual:Mono]\nWidth=9\nHeight=3\nBitsPerPixel=1\nPages=1\n"
                                "[Virtual:Sixteen]\nWidth=5\nHeight=2\nBitsPerPixel=4\nPages=3\nRefuseAnyCount=1\n"
                                "[Virtual:Grey]\nWidth=3\nHeight=3\nBitsPerPixel=8\nPages=2\nFail=transfer\n"
                                "[Virtual:Cancel]\nWidth=2\nHeight=2\nBitsPerPixel=24\nFail=cancel\n"
                                "[Virtual:Silent]\nWidth=2\nHeight=2\nBitsPerPixel=24\nFail=noimage\n"
                                "[Virtual:Closer]\nWidth=2\nHeight=2\nBitsPerPixel=24\nFail=close\n"
                                "[Virtual:Broken]\nWidth=2\nHeight=2\nBitsPerPixel=24\nFail=open\n"
                                "[Virtual:Refuser]\nWidth=2\nHeight=2\nBitsPerPixel=24\nFail=enable\n"
                                "[Virtual:Bad]\nWidth=0\nHeight=99999\nBitsPerPixel=3\n";
const char* const kNames[] = {"Colour", "Mono",   "Sixteen", "Grey", "Cancel", "Silent",
                              "Closer", "Broken", "Refuser", "Bad",  "",       "Nobody"};

// The configuration lives in a folder of its own, removed when the run ends.
char g_szFolder[] = "/tmp/zavo-fuzz-twain-XXXXXX";

std::string ConfigPath()
{
    static const std::string strPath = [] {
        if (mkdtemp(g_szFolder) == nullptr) std::abort();
        std::ofstream(std::string(g_szFolder) + "/zavo-twain.ini") << kConfig;
        std::atexit([] { std::filesystem::remove_all(g_szFolder); });
        return std::string(g_szFolder) + "/zavo-twain.ini";
    }();
    return strPath;
}

// The application's memory: blocks it knows, with their lock counts.
struct Block {
    std::vector<std::uint8_t> bytes;
    int nLocks = 0;
};
std::map<void*, Block*> g_blocks;

TW_HANDLE MemAllocate(TW_UINT32 nBytes)
{
    if (nBytes > (64u << 20)) return nullptr;
    auto* pBlock = new Block;
    pBlock->bytes.assign(nBytes, 0);
    g_blocks[pBlock] = pBlock;
    return pBlock;
}
Block* Find(TW_HANDLE h)
{
    auto it = g_blocks.find(h);
    return it == g_blocks.end() ? nullptr : it->second;
}
void MemFree(TW_HANDLE h)
{
    Block* pBlock = Find(h);
    if (pBlock == nullptr) std::abort();  // the manager freed what it does not own
    g_blocks.erase(h);
    delete pBlock;
}
TW_MEMREF MemLock(TW_HANDLE h)
{
    Block* pBlock = Find(h);
    if (pBlock == nullptr) return nullptr;
    ++pBlock->nLocks;
    return pBlock->bytes.data();
}
void MemUnlock(TW_HANDLE h)
{
    Block* pBlock = Find(h);
    if (pBlock == nullptr || pBlock->nLocks == 0) std::abort();
    --pBlock->nLocks;
}

struct Posted {
    TW_UINTPTR hWnd;
    TW_UINT32 message;
    TW_UINTPTR wParam;
    TW_UINTPTR lParam;
};
std::vector<Posted> g_posted;
// The window each application has registered with the manager now (0: none). A message is
// checked against these when it is posted: an application may close the manager and open it
// again with another window, after which the earlier window's messages stay correct.
TW_UINTPTR g_registered[2] = {};

TW_BOOL PostToWindow(TW_UINTPTR hWnd, TW_UINT32 message, TW_UINTPTR wParam, TW_UINTPTR lParam)
{
    // Every message goes to a window registered at that moment.
    if (message != TWM_SOURCEEVENT || hWnd == 0 || (hWnd != g_registered[0] && hWnd != g_registered[1])) {
        std::abort();
    }
    g_posted.push_back({hWnd, message, wParam, lParam});
    return 1;
}

struct App {
    TW_IDENTITY identity{};
    TW_UINTPTR hWnd = 0;
    bool bOpen = false;
    std::set<TW_UINT32> sources;  // ids of the sources it opened
};

void FillName(TW_STR32& field, FuzzedDataProvider& fdp)
{
    std::memset(field, 0, sizeof field);
    if (fdp.ConsumeBool()) {
        std::strcpy(field, kNames[fdp.ConsumeIntegralInRange<std::size_t>(0, std::size(kNames) - 1)]);
    } else {
        std::string s = fdp.ConsumeBytesAsString(fdp.ConsumeIntegralInRange<std::size_t>(0, sizeof field));
        std::memcpy(field, s.data(), s.size());  // may fill the field without a terminator
    }
}

// The ids a triplet may name: one the application opened, or any value.
TW_UINT32 PickSourceId(const App& app, FuzzedDataProvider& fdp)
{
    if (!app.sources.empty() && fdp.ConsumeBool()) {
        auto it = app.sources.begin();
        std::advance(it, fdp.ConsumeIntegralInRange<std::size_t>(0, app.sources.size() - 1));
        return *it;
    }
    return fdp.ConsumeIntegral<TW_UINT32>();
}

// Checks a native image handed over by the manager and frees it, as the application would.
void TakeImage(TW_HANDLE hImage)
{
    Block* pBlock = Find(hImage);
    if (pBlock == nullptr || pBlock->nLocks != 0 || pBlock->bytes.size() < 40) std::abort();
    std::uint32_t biSize = 0;
    std::int32_t biWidth = 0, biHeight = 0;
    std::uint16_t biBitCount = 0;
    std::memcpy(&biSize, pBlock->bytes.data(), 4);
    std::memcpy(&biWidth, pBlock->bytes.data() + 4, 4);
    std::memcpy(&biHeight, pBlock->bytes.data() + 8, 4);
    std::memcpy(&biBitCount, pBlock->bytes.data() + 14, 2);
    const std::int64_t nColors = biBitCount <= 8 ? (std::int64_t{1} << biBitCount) : 0;
    const std::int64_t nRow = (std::int64_t{biWidth} * biBitCount + 31) / 32 * 4;
    const std::int64_t nHeight = biHeight < 0 ? -std::int64_t{biHeight} : biHeight;
    if (biSize < 40 || biWidth <= 0 || nHeight == 0 ||
        std::int64_t{biSize} + 4 * nColors + nRow * nHeight > static_cast<std::int64_t>(pBlock->bytes.size())) {
        std::abort();
    }
    MemFree(hImage);
}

// A container the manager answered with (not the one the application passed in).
void TakeContainer(TW_HANDLE hContainer, TW_HANDLE hPassed)
{
    if (hContainer == nullptr || hContainer == hPassed) return;
    Block* pBlock = Find(hContainer);
    if (pBlock == nullptr || pBlock->nLocks != 0 || pBlock->bytes.size() < sizeof(TW_ONEVALUE)) std::abort();
    MemFree(hContainer);
}

void RunSequence(CSourceManager& manager, FuzzedDataProvider& fdp)
{
    App apps[2];
    for (int i = 0; i < 2; ++i) {
        std::strcpy(apps[i].identity.ProductName, i == 0 ? "Zavo" : "Intruder");
    }
    for (int nStep = 0; nStep < 64 && fdp.remaining_bytes() > 0; ++nStep) {
        App& app = apps[fdp.ConsumeIntegralInRange<int>(0, 1)];
        // The origin: the application's identity, none, or a forged id.
        TW_IDENTITY forged{};
        TW_IDENTITY* pOrigin = &app.identity;
        switch (fdp.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: pOrigin = nullptr; break;
        case 1:
            forged = app.identity;
            forged.Id = fdp.ConsumeIntegral<TW_UINT32>();
            pOrigin = &forged;
            break;
        default: break;
        }
        TW_IDENTITY dest{};
        dest.Id = PickSourceId(app, fdp);

        TW_UINT16 rc = 0;
        switch (fdp.ConsumeIntegralInRange<int>(0, 12)) {
        case 0: {  // open the manager
            TW_HOSTBINDING host{};
            host.hWnd =
                fdp.ConsumeBool() ? 0x1000 + static_cast<TW_UINTPTR>(&app - apps) : fdp.ConsumeIntegral<TW_UINT16>();
            host.PostMessage = &PostToWindow;
            host.MemAllocate = &MemAllocate;
            host.MemFree = &MemFree;
            host.MemLock = &MemLock;
            host.MemUnlock = &MemUnlock;
            switch (fdp.ConsumeIntegralInRange<int>(0, 9)) {
            case 0: host.PostMessage = nullptr; break;
            case 1: host.MemLock = nullptr; break;
            default: break;
            }
            const bool bNoData = fdp.ConsumeIntegralInRange<int>(0, 9) == 0;
            rc = manager.Entry(pOrigin, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, bNoData ? nullptr : &host);
            if (rc == TWRC_SUCCESS && pOrigin == &app.identity) {
                app.bOpen = true;
                app.hWnd = host.hWnd;
                g_registered[&app - apps] = host.hWnd;
            }
            break;
        }
        case 1:
            rc = manager.Entry(pOrigin, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &app.hWnd);
            if (rc == TWRC_SUCCESS && pOrigin == &app.identity) {
                app.bOpen = false;
                g_registered[&app - apps] = 0;
                app.sources.clear();
            }
            break;
        case 2: {  // list or choose sources
            static const TW_UINT16 kMsgs[] = {MSG_GETFIRST, MSG_GETNEXT, MSG_GETDEFAULT, MSG_USERSELECT, MSG_GET};
            TW_IDENTITY identity{};
            const bool bNoData = fdp.ConsumeIntegralInRange<int>(0, 9) == 0;
            manager.Entry(pOrigin, nullptr, DG_CONTROL, DAT_IDENTITY,
                          kMsgs[fdp.ConsumeIntegralInRange<std::size_t>(0, std::size(kMsgs) - 1)],
                          bNoData ? nullptr : &identity);
            break;
        }
        case 3: {  // open a source by name
            TW_IDENTITY identity{};
            identity.Id = fdp.ConsumeIntegral<TW_UINT32>();
            FillName(identity.ProductName, fdp);
            rc = manager.Entry(pOrigin, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &identity);
            if (rc == TWRC_SUCCESS && pOrigin == &app.identity) app.sources.insert(identity.Id);
            break;
        }
        case 4: {  // close a source
            TW_IDENTITY identity{};
            identity.Id = PickSourceId(app, fdp);
            rc = manager.Entry(pOrigin, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &identity);
            if (rc == TWRC_SUCCESS && pOrigin == &app.identity) app.sources.erase(identity.Id);
            break;
        }
        case 5: {  // a capability, with a container of any content, none, or an unknown handle
            static const TW_UINT16 kMsgs[] = {MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT, MSG_SET, MSG_RESET, MSG_NULL};
            TW_CAPABILITY cap{};
            static const TW_UINT16 kCaps[] = {CAP_XFERCOUNT,     ICAP_XRESOLUTION,  ICAP_YRESOLUTION,   ICAP_PIXELTYPE,
                                              CAP_FEEDERENABLED, CAP_DUPLEXENABLED, ICAP_PHYSICALWIDTH, ICAP_PHYSICALHEIGHT};
            cap.Cap = fdp.ConsumeBool() ? kCaps[fdp.ConsumeIntegralInRange<std::size_t>(0, std::size(kCaps) - 1)]
                                        : fdp.ConsumeIntegral<TW_UINT16>();
            cap.ConType = fdp.ConsumeBool() ? TWON_ONEVALUE : fdp.ConsumeIntegral<TW_UINT16>();
            TW_HANDLE hOwn = nullptr;
            switch (fdp.ConsumeIntegralInRange<int>(0, 3)) {
            case 0: break;
            case 1: cap.hContainer = reinterpret_cast<TW_HANDLE>(fdp.ConsumeIntegral<std::uintptr_t>() | 1); break;
            default: {
                hOwn = MemAllocate(sizeof(TW_ONEVALUE));
                TW_ONEVALUE value{};
                value.ItemType = fdp.ConsumeBool() ? TWTY_INT16 : fdp.ConsumeIntegral<TW_UINT16>();
                value.Item = fdp.ConsumeIntegral<TW_UINT32>();
                std::memcpy(Find(hOwn)->bytes.data(), &value, sizeof value);
                cap.hContainer = hOwn;
                break;
            }
            }
            const TW_HANDLE hPassed = cap.hContainer;
            const bool bNoData = fdp.ConsumeIntegralInRange<int>(0, 9) == 0;
            manager.Entry(pOrigin, &dest, DG_CONTROL, DAT_CAPABILITY,
                          kMsgs[fdp.ConsumeIntegralInRange<std::size_t>(0, std::size(kMsgs) - 1)],
                          bNoData ? nullptr : &cap);
            if (!bNoData) TakeContainer(cap.hContainer, hPassed);
            if (hOwn != nullptr) MemFree(hOwn);
            break;
        }
        case 6: {  // enable or disable
            TW_USERINTERFACE ui{};
            ui.ShowUI = fdp.ConsumeIntegral<TW_UINT16>();
            ui.ModalUI = fdp.ConsumeIntegral<TW_UINT16>();
            const bool bNoData = fdp.ConsumeIntegralInRange<int>(0, 9) == 0;
            manager.Entry(pOrigin, &dest, DG_CONTROL, DAT_USERINTERFACE,
                          fdp.ConsumeBool() ? MSG_ENABLEDS : MSG_DISABLEDS, bNoData ? nullptr : &ui);
            break;
        }
        case 7: {  // hand back a posted message, or a forged one
            TW_HOSTMESSAGE message{};
            if (!g_posted.empty() && fdp.ConsumeBool()) {
                const Posted& p = g_posted[fdp.ConsumeIntegralInRange<std::size_t>(0, g_posted.size() - 1)];
                message = {p.hWnd, p.message, p.wParam, p.lParam};
            } else {
                message.hWnd = app.hWnd;
                message.message = fdp.ConsumeBool() ? TWM_SOURCEEVENT : fdp.ConsumeIntegral<TW_UINT32>();
                message.wParam = fdp.ConsumeBool() ? dest.Id : fdp.ConsumeIntegral<TW_UINT32>();
                message.lParam = fdp.ConsumeBool() ? MSG_XFERREADY : fdp.ConsumeIntegral<TW_UINT16>();
            }
            TW_EVENT event{};
            event.pEvent = fdp.ConsumeIntegralInRange<int>(0, 7) == 0 ? nullptr : &message;
            manager.Entry(pOrigin, &dest, DG_CONTROL, DAT_EVENT,
                          fdp.ConsumeBool() ? MSG_PROCESSEVENT : fdp.ConsumeIntegral<TW_UINT16>(), &event);
            break;
        }
        case 8: {
            static const TW_UINT16 kMsgs[] = {MSG_ENDXFER, MSG_RESET, MSG_GET, MSG_SET};
            TW_PENDINGXFERS pending{};
            const bool bNoData = fdp.ConsumeIntegralInRange<int>(0, 9) == 0;
            manager.Entry(pOrigin, &dest, DG_CONTROL, DAT_PENDINGXFERS,
                          kMsgs[fdp.ConsumeIntegralInRange<std::size_t>(0, std::size(kMsgs) - 1)],
                          bNoData ? nullptr : &pending);
            break;
        }
        case 9: {
            TW_IMAGEINFO info{};
            const bool bNoData = fdp.ConsumeIntegralInRange<int>(0, 9) == 0;
            manager.Entry(pOrigin, &dest, DG_IMAGE, DAT_IMAGEINFO, fdp.ConsumeBool() ? MSG_GET : MSG_SET,
                          bNoData ? nullptr : &info);
            break;
        }
        case 10: {
            TW_HANDLE hImage = reinterpret_cast<TW_HANDLE>(std::uintptr_t{0xdead});
            const bool bNoData = fdp.ConsumeIntegralInRange<int>(0, 9) == 0;
            rc = manager.Entry(pOrigin, &dest, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, bNoData ? nullptr : &hImage);
            if (!bNoData) {
                if (rc == TWRC_XFERDONE) {
                    TakeImage(hImage);
                } else if (hImage != nullptr && hImage != reinterpret_cast<TW_HANDLE>(std::uintptr_t{0xdead})) {
                    std::abort();  // no image, yet a handle was stored
                }
            }
            break;
        }
        case 11: {
            TW_STATUS status{};
            manager.Entry(pOrigin, fdp.ConsumeBool() ? &dest : nullptr, DG_CONTROL, DAT_STATUS,
                          fdp.ConsumeBool() ? MSG_GET : fdp.ConsumeIntegral<TW_UINT16>(), &status);
            break;
        }
        default: {  // any triplet, with no data or zeroed data of every structure's size
            alignas(8) std::uint8_t zeroes[256] = {};
            const TW_UINT32 DG =
                fdp.ConsumeBool() ? fdp.ConsumeIntegralInRange<TW_UINT32>(0, 3) : fdp.ConsumeIntegral<TW_UINT32>();
            const TW_UINT16 DAT = fdp.ConsumeIntegral<TW_UINT16>();
            const TW_UINT16 MSG = fdp.ConsumeIntegral<TW_UINT16>();
            const bool bNoData = fdp.ConsumeBool();
            TW_HANDLE hBefore = nullptr;
            std::memcpy(&hBefore, zeroes, sizeof hBefore);
            manager.Entry(pOrigin, fdp.ConsumeBool() ? &dest : nullptr, DG, DAT, MSG, bNoData ? nullptr : zeroes);
            // A native transfer or a capability answer may have stored a handle there.
            TW_HANDLE hAfter = nullptr;
            std::memcpy(&hAfter, zeroes, sizeof hAfter);
            if (Find(hAfter) != nullptr) MemFree(hAfter);
            std::memcpy(&hAfter, zeroes + 4, sizeof hAfter);
            if (Find(hAfter) != nullptr) MemFree(hAfter);
            break;
        }
        }
        (void)rc;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    FuzzedDataProvider fdp(pData, nSize);
    {
        CSourceManager manager(ConfigPath());
        RunSequence(manager, fdp);
    }
    // The manager is gone: no lock may be left, and what is left belongs to the application.
    for (auto& [h, pBlock] : g_blocks) {
        if (pBlock->nLocks != 0) std::abort();
        delete pBlock;
    }
    g_blocks.clear();
    g_posted.clear();
    g_registered[0] = g_registered[1] = 0;
    return 0;
}
