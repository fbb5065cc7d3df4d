// Our data source through a manager no one of us wrote: the machine's own (Wine's twain_32.dll in
// the Windows suites), which finds zavo-virtual.ds where it looks for sources (scripts/windows/
// test.sh installs it and tests/twain/win32/zavo-twain.ini there). Real window messages, the
// system's movable memory, the application passing its messages with DAT_EVENT as 1.x does.
#include "twain/TwainTypes.h"

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// EnableAndWaitForTransfer passes the address of a system MSG, which the source reads as a
// TW_HOSTMESSAGE. The four offsets must agree; fields that follow them in MSG do no harm.
static_assert(offsetof(MSG, hwnd) == offsetof(TW_HOSTMESSAGE, hWnd) &&
                  offsetof(MSG, message) == offsetof(TW_HOSTMESSAGE, message) &&
                  offsetof(MSG, wParam) == offsetof(TW_HOSTMESSAGE, wParam) &&
                  offsetof(MSG, lParam) == offsetof(TW_HOSTMESSAGE, lParam),
              "the system's MSG begins as the message our sources read");

namespace {

// Longest wait for MSG_XFERREADY, so a silent source fails the test instead of hanging it.
constexpr DWORD kBoundMs = 10000;

// Holds one application session with the machine's manager. SetUp goes from window to library to
// open manager, and the handles and flags record how far it got, because TearDown runs even when
// an assertion ends SetUp early.
class MachineManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        // The class stays registered after the first test, so later registrations in the same
        // process fail. Their result is not looked at; whether the window can be created is what
        // counts.
        wc.lpszClassName = L"ZavoTwainTestParent";
        ::RegisterClassExW(&wc);
        // Message-only: Wine without a display makes no other windows.
        m_hWnd = ::CreateWindowExW(0, wc.lpszClassName, L"parent", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                                   nullptr);
        ASSERT_NE(m_hWnd, nullptr);
        m_hDsm = ::LoadLibraryW(L"twain_32.dll");
        ASSERT_NE(m_hDsm, nullptr) << "the machine has no TWAIN manager";
        // The entry point is looked up at run time, so a machine without the manager fails with a
        // message rather than keeping the program from starting.
        m_pfnEntry = reinterpret_cast<DSMENTRYPROC>(::GetProcAddress(m_hDsm, DSM_ENTRY_NAME));
        ASSERT_NE(m_pfnEntry, nullptr);
        m_app.Version.MajorNum = 1;
        m_app.Version.Language = TWLG_USA;
        m_app.Version.Country = TWCY_USA;
        std::strcpy(m_app.Version.Info, "1.0");
        // Protocol 1.9 announces a 1.x application: memory comes from the system's Global
        // functions and events through DAT_EVENT, without the entry points and callbacks of 2.x.
        m_app.ProtocolMajor = 1;
        m_app.ProtocolMinor = 9;
        m_app.SupportedGroups = DG_CONTROL | DG_IMAGE;
        std::strcpy(m_app.Manufacturer, "Ledgro");
        std::strcpy(m_app.ProductFamily, "Tests");
        std::strcpy(m_app.ProductName, "Zavo manager test");
        // The parent window is passed as a pointer to its handle. Opening gives m_app its Id, so
        // the later calls must use this same structure.
        ASSERT_EQ(Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &m_hWnd), TWRC_SUCCESS);
        m_bOpen = true;
    }

    void TearDown() override
    {
        // Undone in reverse: the source before its manager, and the manager before the library,
        // since m_pfnEntry points into it. The parent window goes last.
        if (m_bSourceOpen) {
            Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &m_src);
        }
        if (m_bOpen) {
            Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &m_hWnd);
        }
        if (m_hDsm != nullptr) {
            ::FreeLibrary(m_hDsm);
        }
        if (m_hWnd != nullptr) {
            ::DestroyWindow(m_hWnd);
        }
    }

    // A null pDest addresses the manager, &m_src the open source. The parameter MSG hides the
    // system's struct of that name inside this method.
    TW_UINT16 Call(TW_IDENTITY* pDest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData)
    {
        return m_pfnEntry(&m_app, pDest, DG, DAT, MSG, pData);
    }
    // Reading the condition also clears it, so it is asked once for each failure. If the call
    // itself fails, the zeroed status reads as TWCC_SUCCESS.
    TW_UINT16 SourceCondition()
    {
        TW_STATUS status{};
        Call(&m_src, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
        return status.ConditionCode;
    }

    std::vector<TW_IDENTITY> List()
    {
        std::vector<TW_IDENTITY> list;
        TW_IDENTITY identity{};
        // MSG_GETFIRST restarts the listing and MSG_GETNEXT carries it on. Any code but success
        // ends the loop, so an error looks like the end of the list.
        for (TW_UINT16 msg = MSG_GETFIRST; Call(nullptr, DG_CONTROL, DAT_IDENTITY, msg, &identity) == TWRC_SUCCESS;
             msg = MSG_GETNEXT) {
            list.push_back(identity);
            // Cleared so that nothing of the previous source can show through in the next entry.
            identity = TW_IDENTITY{};
        }
        return list;
    }

    // Finds the source by ProductName alone, as the rest of the identity is zeroed. pszName must
    // fit that field with its terminator. A failed open leaves m_bSourceOpen false, and TearDown
    // then closes no source.
    void Open(const char* pszName)
    {
        m_src = TW_IDENTITY{};
        std::strcpy(m_src.ProductName, pszName);
        ASSERT_EQ(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &m_src), TWRC_SUCCESS);
        m_bSourceOpen = true;
    }

    // nItem holds the raw bits of the value whatever its type: a TW_FIX32 goes through Fix32Bits,
    // a 16-bit -1 arrives as 0xFFFF.
    TW_UINT16 SetOne(TW_UINT16 nCap, TW_UINT16 nType, TW_UINT32 nItem)
    {
        // GHND gives movable, zeroed memory, so a pointer to it exists only while it is locked. It
        // is unlocked before the call, and the source locks the handle for itself.
        HGLOBAL h = ::GlobalAlloc(GHND, sizeof(TW_ONEVALUE));
        auto* p = static_cast<TW_ONEVALUE*>(::GlobalLock(h));
        p->ItemType = nType;
        p->Item = nItem;
        ::GlobalUnlock(h);
        TW_CAPABILITY cap{nCap, TWON_ONEVALUE, h};
        // The result is kept while the container is freed: on MSG_SET it stays the application's,
        // whether the source accepts the value or not.
        const TW_UINT16 rc = Call(&m_src, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap);
        ::GlobalFree(h);
        return rc;
    }

    // MSG_GETCURRENT of a one-value capability; the container is the system's memory, ours to free.
    TW_UINT32 Current(TW_UINT16 nCap)
    {
        TW_CAPABILITY cap{nCap, TWON_DONTCARE16, nullptr};
        EXPECT_EQ(Call(&m_src, DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &cap), TWRC_SUCCESS);
        EXPECT_EQ(cap.ConType, TWON_ONEVALUE);
        const auto* p = static_cast<const TW_ONEVALUE*>(::GlobalLock(cap.hContainer));
        // Without a container the lock gives null, and a value of all ones makes the caller's
        // comparison fail instead of the test crashing.
        const TW_UINT32 n = p != nullptr ? p->Item : 0xFFFFFFFFu;
        ::GlobalUnlock(cap.hContainer);
        ::GlobalFree(cap.hContainer);
        return n;
    }

    // Enables the source and hands it every message of this thread until it says a transfer is
    // ready (MSG_XFERREADY) or the bound passes.
    bool EnableAndWaitForTransfer()
    {
        // Asks for no user interface and no modal one, as nobody is there to press a button.
        TW_USERINTERFACE ui{0, 0, m_hWnd};
        if (Call(&m_src, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui) != TWRC_SUCCESS) {
            ADD_FAILURE() << "MSG_ENABLEDS failed, condition " << SourceCondition();
            return false;
        }
        const DWORD dwEnd = ::GetTickCount() + kBoundMs;
        for (;;) {
            MSG msg;
            // A null window takes the messages of the whole thread, so those sent to windows the
            // source may have made are seen too.
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TW_EVENT event{&msg, MSG_NULL};
                // A message the source claims must not be dispatched as well. Unless it brings
                // MSG_XFERREADY, the loop just goes on to the next.
                if (Call(&m_src, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event) == TWRC_DSEVENT) {
                    if (event.TWMessage == MSG_XFERREADY) {
                        return true;
                    }
                    continue;
                }
                ::DispatchMessageW(&msg);
            }
            const DWORD dwNow = ::GetTickCount();
            // Subtracting first and reading the difference as signed survives the tick counter's
            // wrap: with dwEnd = 0x10 and dwNow = 0xFFFFFFF0 the difference is 0x20, so 32 ms are
            // left.
            if (static_cast<LONG>(dwEnd - dwNow) <= 0) {
                return false;
            }
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, dwEnd - dwNow, QS_ALLINPUT);
        }
    }

    // One native transfer: the DIB's header, and whether the block held it all.
    TW_UINT16 Transfer(BITMAPINFOHEADER& header, SIZE_T& nBytes)
    {
        TW_HANDLE hImage = nullptr;
        const TW_UINT16 rc = Call(&m_src, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &hImage);
        // header and nBytes are written only for a finished transfer; with any other code they
        // keep the caller's values.
        if (rc == TWRC_XFERDONE) {
            nBytes = ::GlobalSize(hImage);
            std::memcpy(&header, ::GlobalLock(hImage), sizeof(header));
            ::GlobalUnlock(hImage);
            EXPECT_EQ(::GlobalFree(hImage), nullptr) << "the image is a block of the system's, freed by us";
        }
        return rc;
    }

    HWND m_hWnd = nullptr;
    HMODULE m_hDsm = nullptr;
    DSMENTRYPROC m_pfnEntry = nullptr;
    TW_IDENTITY m_app{};
    TW_IDENTITY m_src{};
    bool m_bOpen = false;
    bool m_bSourceOpen = false;
};

TEST_F(MachineManagerTest, ListsOurScanners)
{
    std::vector<std::string> ours;
    for (const TW_IDENTITY& identity : List()) {
        // The machine may have sources of other makers, so only ours are compared, and sorted,
        // since the order is up to the manager.
        if (std::string(identity.Manufacturer) == "Zavo") {
            ours.push_back(identity.ProductName);
        }
    }
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(ours, (std::vector<std::string>{"Zavo Feeder", "Zavo Flatbed", "Zavo Refusing"}))
        << "zavo-virtual.ds is not installed where the manager looks (see scripts/windows/test.sh)";
}

// Our structures are as long as the manager's: it writes nothing past them.
TEST_F(MachineManagerTest, WritesNoMoreThanOurStructuresHold)
{
    // An unsigned char needs no alignment, so guard begins right behind identity, and the first
    // byte written too far lands in it.
    struct Guarded {
        TW_IDENTITY identity;
        unsigned char guard[64];
    } guarded;
    // The fill covers both members and the identity is then cleared, which leaves the pattern in
    // the guard alone.
    std::memset(&guarded, 0xA5, sizeof(guarded));
    guarded.identity = TW_IDENTITY{};
    ASSERT_EQ(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &guarded.identity), TWRC_SUCCESS);
    for (unsigned char c : guarded.guard) {
        ASSERT_EQ(c, 0xA5) << "the manager's identity is longer than ours";
    }
}

TEST_F(MachineManagerTest, NegotiatesAndTransfersOnePageNatively)
{
    Open("Zavo Flatbed");
    EXPECT_EQ(std::string(m_src.Manufacturer), "Zavo");
    EXPECT_EQ(SetOne(ICAP_XRESOLUTION, TWTY_FIX32, Fix32Bits(ToFix32(50))), TWRC_SUCCESS);
    // 50 has no fraction, so it passes through TW_FIX32 unchanged and can be compared exactly.
    EXPECT_EQ(FromFix32(Fix32FromBits(Current(ICAP_XRESOLUTION))), 50.0);
    EXPECT_EQ(SetOne(ICAP_XRESOLUTION, TWTY_FIX32, Fix32Bits(ToFix32(75))), TWRC_FAILURE) << "not offered";
    EXPECT_EQ(SetOne(CAP_XFERCOUNT, TWTY_INT16, 1), TWRC_SUCCESS);
    ASSERT_TRUE(EnableAndWaitForTransfer());

    TW_IMAGEINFO info{};
    ASSERT_EQ(Call(&m_src, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    // The refused 75 left 50 dots per inch in force: 425 / 50 = 8.5 inches wide and 550 / 50 = 11
    // inches long.
    EXPECT_EQ(info.ImageWidth, 425);
    EXPECT_EQ(info.ImageLength, 550);
    EXPECT_EQ(info.BitsPerPixel, 24);
    BITMAPINFOHEADER header{};
    SIZE_T nBytes = 0;
    ASSERT_EQ(Transfer(header, nBytes), TWRC_XFERDONE);
    EXPECT_EQ(header.biSize, sizeof(BITMAPINFOHEADER));
    EXPECT_EQ(header.biWidth, 425);
    EXPECT_EQ(header.biHeight, 550);
    EXPECT_EQ(header.biBitCount, 24);
    // Rows are padded to 4 bytes: 425 * 3 = 1275 becomes 1276, times 550 is 701800, plus the
    // header of 40 is 701840. GlobalSize may report more than was asked for, hence at least.
    EXPECT_GE(nBytes, sizeof(header) + 550u * ((425u * 3 + 3) / 4 * 4));

    TW_PENDINGXFERS pending{};
    // Ends the page. With nothing pending the source falls back to merely enabled, the state from
    // which MSG_DISABLEDS is accepted.
    EXPECT_EQ(Call(&m_src, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    EXPECT_EQ(pending.Count, 0) << "one page was asked for";
    TW_USERINTERFACE ui{0, 0, m_hWnd};
    EXPECT_EQ(Call(&m_src, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
}

TEST_F(MachineManagerTest, FeederReadsBothSidesUntilItJams)
{
    Open("Zavo Feeder");
    EXPECT_EQ(SetOne(CAP_FEEDERENABLED, TWTY_BOOL, 1), TWRC_SUCCESS);
    EXPECT_EQ(SetOne(CAP_DUPLEXENABLED, TWTY_BOOL, 1), TWRC_SUCCESS);
    EXPECT_EQ(Current(CAP_DUPLEXENABLED), 1u);
    // Cast to 16 bits first, so the item is 0x0000FFFF, a TWTY_INT16 of -1 with its upper half
    // clear.
    EXPECT_EQ(SetOne(CAP_XFERCOUNT, TWTY_INT16, static_cast<TW_UINT16>(-1)), TWRC_SUCCESS);
    ASSERT_TRUE(EnableAndWaitForTransfer());
    int nPages = 0;
    TW_UINT16 rc = TWRC_XFERDONE;
    for (;;) {
        BITMAPINFOHEADER header{};
        SIZE_T nBytes = 0;
        rc = Transfer(header, nBytes);
        if (rc != TWRC_XFERDONE) {
            break;
        }
        ++nPages;
        EXPECT_EQ(header.biBitCount, 8);
        TW_PENDINGXFERS pending{};
        ASSERT_EQ(Call(&m_src, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
        // Also bounds the loop: once no page is pending the test stops here rather than asking for
        // another.
        ASSERT_NE(pending.Count, 0) << "three sheets, both sides: the jam comes first";
    }
    // Four pages are both sides of two sheets; the jam comes with the third, while pages are still
    // pending.
    EXPECT_EQ(nPages, 4);
    EXPECT_EQ(rc, TWRC_FAILURE);
    EXPECT_EQ(SourceCondition(), TWCC_PAPERJAM);
    TW_PENDINGXFERS pending{};
    // The failed transfer leaves pages pending, and MSG_RESET drops them all at once, where
    // MSG_ENDXFER would end only one.
    EXPECT_EQ(Call(&m_src, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
}

TEST_F(MachineManagerTest, ARefusingScannerSaysWhy)
{
    Open("Zavo Refusing");
    TW_USERINTERFACE ui{0, 0, m_hWnd};
    EXPECT_EQ(Call(&m_src, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_FAILURE);
    // The order matters: the first reading gives the reason, the second shows that it was cleared.
    EXPECT_EQ(SourceCondition(), TWCC_OPERATIONERROR);
    EXPECT_EQ(SourceCondition(), TWCC_SUCCESS) << "reading the status clears it";
}

TEST_F(MachineManagerTest, OneSourceOfTheFileAtATime)
{
    Open("Zavo Flatbed");
    // A second identity keeps m_src intact, as the open source is still needed below and in
    // TearDown.
    TW_IDENTITY other{};
    std::strcpy(other.ProductName, "Zavo Feeder");
    EXPECT_NE(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &other), TWRC_SUCCESS);
    TW_USERINTERFACE ui{0, 0, m_hWnd};
    // The refused open did not disturb the flatbed: it still answers, and with a sequence error of
    // its own.
    EXPECT_EQ(Call(&m_src, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_FAILURE);
    EXPECT_EQ(SourceCondition(), TWCC_SEQERROR) << "not enabled";
}

}  // namespace
