/*
 * Plays the application's side of a TWAIN conversation. FakeHost is one shared object whose
 * callbacks record posts and notes and count memory blocks; AppSession hands those callbacks to
 * the manager when it opens it, then wraps the triplets a test sends. A session opens the manager
 * first and then a source, because OpenSource fills the identity that later source calls pass
 * along. Blocks received from a transfer or a capability query go back through the same binding,
 * which keeps the count balanced.
 */
#pragma once
// A stand-in application for the manager tests: the host functions of TW_HOSTBINDING record what
// the manager posts and logs and count the memory blocks it hands over, and a session object sends
// triplets with the application's identity.
#include "twain/TwainTypes.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace twaintest {

// The four arguments of one PostMessage call, kept so that ProcessEvent can hand the same message
// back.
struct Posted {
    TW_UINTPTR hWnd;
    TW_UINT32 message;
    TW_UINTPTR wParam;
    TW_UINTPTR lParam;
};

class FakeHost {
public:
    // One instance for the whole process, so what one test leaves behind is visible to the next
    // until Reset is called.
    static FakeHost& Get()
    {
        static FakeHost host;
        return host;
    }
    // Sets the block count to zero without freeing anything. A block still held at this point
    // would take the count below zero when it is freed later.
    void Reset()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_posted.clear();
        m_logged.clear();
        m_nLiveBlocks = 0;
    }
    // The notes the manager wrote to the application's log.
    std::vector<std::string> Logged()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_logged;
    }
    // Takes and empties the list under one lock, so a message posted meanwhile is neither lost nor
    // returned twice.
    std::vector<Posted> TakePosted()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<Posted> posted;
        posted.swap(m_posted);
        return posted;
    }
    int LiveBlocks()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_nLiveBlocks;
    }

    // The lambdas capture nothing and reach the shared state through Get(), so each binding made
    // here reports to the same host. Those that touch that state take the lock, which allows calls
    // from several threads.
    TW_HOSTBINDING Binding(TW_UINTPTR hWnd = 0x4242)
    {
        TW_HOSTBINDING b{};
        b.hWnd = hWnd;
        b.PostMessage = [](TW_UINTPTR h, TW_UINT32 m, TW_UINTPTR w, TW_UINTPTR l) -> TW_BOOL {
            std::lock_guard<std::mutex> guard(Get().m_lock);
            Get().m_posted.push_back({h, m, w, l});
            return 1;
        };
        b.MemAllocate = [](TW_UINT32 n) -> TW_HANDLE {
            std::lock_guard<std::mutex> guard(Get().m_lock);
            ++Get().m_nLiveBlocks;
            // Asks for at least one byte, because calloc may return null for size zero and that
            // would look like a failure. The memory starts zeroed.
            return std::calloc(1, n == 0 ? 1 : n);
        };
        b.MemFree = [](TW_HANDLE h) {
            std::lock_guard<std::mutex> guard(Get().m_lock);
            --Get().m_nLiveBlocks;
            std::free(h);
        };
        // A handle is the pointer itself, so locking returns it as it is and unlocking has nothing
        // to do.
        b.MemLock = [](TW_HANDLE h) -> TW_MEMREF { return h; };
        b.MemUnlock = [](TW_HANDLE) {};
        b.Log = [](const char* pszText) {
            std::lock_guard<std::mutex> guard(Get().m_lock);
            Get().m_logged.emplace_back(pszText);
        };
        return b;
    }

private:
    std::mutex m_lock;
    std::vector<Posted> m_posted;
    std::vector<std::string> m_logged;
    int m_nLiveBlocks = 0;
};

using EntryFunction = std::function<TW_UINT16(TW_IDENTITY*, TW_IDENTITY*, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF)>;

// One application talking to a manager.
class AppSession {
public:
    // Only prepares the identity and the binding; nothing is sent until OpenManager is called.
    explicit AppSession(EntryFunction entry) : m_entry(std::move(entry))
    {
        std::strcpy(m_app.ProductName, "Manager Test");
        std::strcpy(m_app.Manufacturer, "Ledgro");
        m_app.SupportedGroups = DG_CONTROL | DG_IMAGE;
        m_host = FakeHost::Get().Binding();
    }

    // The null destination addresses the manager itself and not a source.
    TW_UINT16 Manager(TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
    {
        return m_entry(&m_app, nullptr, DG_CONTROL, dat, msg, data);
    }
    TW_UINT16 Source(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
    {
        return m_entry(&m_app, &m_src, dg, dat, msg, data);
    }
    // The triplet's own return code is dropped; the status starts zeroed, so a call that fills in
    // nothing yields 0.
    TW_UINT16 ManagerCondition()
    {
        TW_STATUS status{};
        m_entry(&m_app, nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
        return status.ConditionCode;
    }
    TW_UINT16 SourceCondition()
    {
        TW_STATUS status{};
        m_entry(&m_app, &m_src, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
        return status.ConditionCode;
    }

    // Before OpenManager: the binding's options (TWHB_DEFEROPEN ...).
    void SetHostOptions(TW_UINT32 nOptions) { m_host.Options = nOptions; }
    TW_UINT16 OpenManager() { return Manager(DAT_PARENT, MSG_OPENDSM, &m_host); }
    TW_UINT16 CloseManager() { return Manager(DAT_PARENT, MSG_CLOSEDSM, &m_host); }
    // Opens the source by name; an empty name opens the default source.
    TW_UINT16 OpenSource(const std::string& name = "")
    {
        std::memset(&m_src, 0, sizeof(m_src));
        // Copies one byte less than the field into zeroed memory, so a name that is too long is
        // cut but still terminated.
        std::strncpy(m_src.ProductName, name.c_str(), sizeof(m_src.ProductName) - 1);
        return Manager(DAT_IDENTITY, MSG_OPENDS, &m_src);
    }
    TW_UINT16 CloseSource() { return Manager(DAT_IDENTITY, MSG_CLOSEDS, &m_src); }

    std::vector<std::string> ListNames()
    {
        std::vector<std::string> names;
        TW_IDENTITY id{};
        TW_UINT16 rc = Manager(DAT_IDENTITY, MSG_GETFIRST, &id);
        while (rc == TWRC_SUCCESS) {
            names.emplace_back(id.ProductName);
            // Cleared so that no part of the previous name can pass for the next answer.
            std::memset(&id, 0, sizeof(id));
            rc = Manager(DAT_IDENTITY, MSG_GETNEXT, &id);
        }
        // Keeps the code that ended the loop, so a test can tell the end of the list from an
        // error.
        m_nListEnd = rc;
        return names;
    }

    TW_UINT16 SetCount(int count, TW_UINT16 itemType = TWTY_INT16)
    {
        // Only the low 16 bits are sent: -1 becomes 0x0000FFFF. The item type can be changed to
        // try one the capability does not take.
        TW_ONEVALUE value{itemType, static_cast<TW_UINT32>(count) & 0xFFFF};
        // The container is a local variable, which works as a handle because this host's handles
        // are plain pointers. It is valid only during the call.
        TW_CAPABILITY cap{CAP_XFERCOUNT, TWON_ONEVALUE, &value};
        return Source(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap);
    }
    // The answer's block comes from the other side and is freed here after reading. On failure the
    // item is left untouched.
    TW_UINT16 GetCount(TW_UINT32& item)
    {
        TW_CAPABILITY cap{CAP_XFERCOUNT, TWON_DONTCARE16, nullptr};
        TW_UINT16 rc = Source(DG_CONTROL, DAT_CAPABILITY, MSG_GET, &cap);
        if (rc == TWRC_SUCCESS) {
            item = static_cast<TW_ONEVALUE*>(cap.hContainer)->Item;
            m_host.MemFree(cap.hContainer);
        }
        return rc;
    }
    TW_UINT16 Enable()
    {
        TW_USERINTERFACE ui{0, 0, reinterpret_cast<TW_HANDLE>(m_host.hWnd)};
        return Source(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
    }
    TW_UINT16 Disable()
    {
        TW_USERINTERFACE ui{};
        return Source(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
    }
    // Hands a posted message back; twMessage receives the event found in it.
    TW_UINT16 ProcessEvent(const Posted& posted, TW_UINT16& twMessage)
    {
        TW_HOSTMESSAGE msg{posted.hWnd, posted.message, posted.wParam, posted.lParam};
        // Starts as MSG_NULL, so the caller gets that value when no event is written into it.
        TW_EVENT event{&msg, MSG_NULL};
        TW_UINT16 rc = Source(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
        twMessage = event.TWMessage;
        return rc;
    }
    TW_UINT16 ImageInfo(TW_IMAGEINFO& info) { return Source(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info); }
    // A native transfer; the DIB (if any) is copied out and its block freed.
    TW_UINT16 Transfer(std::vector<std::uint8_t>& dib)
    {
        TW_HANDLE h = nullptr;
        TW_UINT16 rc = Source(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &h);
        // Emptied even when no image arrives, so a test cannot mistake an earlier picture for a
        // new one.
        dib.clear();
        if (h != nullptr) {
            // The block is the DIB and nothing else: its size is what the header announces.
            const auto* p = static_cast<const std::uint8_t*>(h);
            std::uint32_t width, height;
            std::uint16_t bits;
            std::memcpy(&width, p + 4, 4);
            std::memcpy(&height, p + 8, 4);
            std::memcpy(&bits, p + 14, 2);
            std::size_t colours = bits == 24 ? 0 : (1u << bits);
            // Rows are padded to 4 bytes: 10 pixels at 24 bits take 32 bytes. The copy below
            // therefore reads exactly what width, height and depth announce.
            std::size_t rowBytes = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
            dib.assign(p, p + 40 + 4 * colours + rowBytes * height);
            m_host.MemFree(h);
        }
        return rc;
    }
    TW_UINT16 EndTransfer(TW_UINT16& count)
    {
        TW_PENDINGXFERS pending{};
        TW_UINT16 rc = Source(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
        count = pending.Count;
        return rc;
    }
    TW_UINT16 Reset(TW_UINT16& count)
    {
        // The count starts at 1, so a result of 0 must have been written by the call.
        TW_PENDINGXFERS pending{1, 0};
        TW_UINT16 rc = Source(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
        count = pending.Count;
        return rc;
    }

    TW_IDENTITY m_app{};
    TW_IDENTITY m_src{};
    TW_HOSTBINDING m_host{};
    TW_UINT16 m_nListEnd = 0;

private:
    EntryFunction m_entry;
};

inline void WriteFile(const std::string& path, const std::string& text)
{
    // Replaces any file of that name. Binary mode keeps line ends as given, and the unnamed stream
    // closes the file before the function returns.
    std::ofstream(path, std::ios::binary) << text;
}

// Colour (blue, green, red) of pixel x, y counted from the top of a 24-bit packed DIB.
inline void PixelBgr(const std::vector<std::uint8_t>& dib, int x, int y, std::uint8_t bgr[3])
{
    std::int32_t width, height;
    std::memcpy(&width, dib.data() + 4, 4);
    std::memcpy(&height, dib.data() + 8, 4);
    std::size_t rowBytes = ((static_cast<std::size_t>(width) * 24 + 31) / 32) * 4;
    // Rows are stored bottom-up: at height 100, y 0 is stored row 99. The height must be positive
    // and x and y inside the picture, as nothing here checks them.
    const std::uint8_t* row = dib.data() + 40 + rowBytes * static_cast<std::size_t>(height - 1 - y);
    std::memcpy(bgr, row + 3 * x, 3);
}

}  // namespace twaintest
