// The in-memory DLGTEMPLATE made from a dialog resource, read back the way the system reads it
// (no display needed: the display suite shows it).
#include "platform/ui/win32/Win32Dialog.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

// Reads the template's words in order, as the system does.
struct Reader {
    // Held by reference: the vector must outlive the reader.
    const std::vector<WORD>& words;
    std::size_t pos = 0;
    // Past the end it gives 0xDEAD and leaves pos alone, so a template that is too short fails a
    // comparison instead of reading beyond the vector.
    WORD Word() { return pos < words.size() ? words[pos++] : 0xDEAD; }
    DWORD Dword()
    {
        // Read in a statement of its own: the operands of | have no fixed order of evaluation, and
        // the low word comes first in the template.
        const DWORD lo = Word();
        return lo | (static_cast<DWORD>(Word()) << 16);
    }
    // Takes the terminating 0 as well, so pos is left on the first word after the text.
    std::string Text()
    {
        std::wstring text;
        for (WORD w = Word(); w != 0 && pos <= words.size(); w = Word()) {
            text += static_cast<wchar_t>(w);
        }
        return win32::Utf8(text);
    }
    // pos counts 16-bit words from the template's start, so a DWORD boundary is an even pos: 85
    // moves to 86, 86 stays.
    void AlignDword() { pos += pos % 2; }
};

struct ReadItem {
    DWORD dwStyle;
    WORD nID, nClass;
    short x, y, cx, cy;
    std::string strText;
};

// The first line gives the dialog's width and height before its title. A control's line gives its
// kind, id, x, y, width and height, then its text; "default" before the text makes the button
// BS_DEFPUSHBUTTON.
constexpr char kAbout[] = "dialog 151 81 About Zavo\n"
                          "static -1 38 27 80 11 Ledgro Desktop Client\n"
                          "button 1 57 60 32 14 default OK\n"
                          "button 2 95 60 32 14 Cancel\n"
                          "static 1000 93 42 45 8 Ver\n"
                          "picture -1 29 9 96 13 127\n";

}  // namespace

TEST(DialogTemplate, TheSystemsFormCarriesEveryControlOnItsBoundary)
{
    DialogTemplate dialog;
    std::string strError;
    ASSERT_TRUE(dialog.LoadFromText(kAbout, strError)) << strError;
    const std::vector<WORD> words = BuildDialogTemplate(dialog);
    Reader in{words};

    const DWORD dwStyle = in.Dword();
    EXPECT_EQ(dwStyle & (DS_SETFONT | WS_CAPTION | DS_MODALFRAME), DWORD(DS_SETFONT | WS_CAPTION | DS_MODALFRAME));
    EXPECT_EQ(dwStyle & WS_VISIBLE, 0u) << "shown once the program's dialog is ready";
    EXPECT_EQ(in.Dword(), 0u);  // extended style
    ASSERT_EQ(in.Word(), dialog.controls.size());
    // A braced list is evaluated from left to right, so the four reads come in the template's
    // order x, y, cx, cy. As plain function arguments they would have no fixed order.
    EXPECT_EQ(std::vector<WORD>({in.Word(), in.Word(), in.Word(), in.Word()}), std::vector<WORD>({0, 0, 151, 81}));
    EXPECT_EQ(in.Word(), 0);  // no menu
    EXPECT_EQ(in.Word(), 0);  // the system's dialog class
    EXPECT_EQ(in.Text(), "About Zavo");
    // The point size and the typeface are there only because DS_SETFONT is set; without that style
    // the items would follow the title.
    EXPECT_EQ(in.Word(), 8);  // point size
    EXPECT_EQ(in.Text(), "MS Shell Dlg");

    std::vector<ReadItem> items;
    for (std::size_t i = 0; i < dialog.controls.size(); ++i) {
        // The first item starts at word 36 and needs no padding. The second, "OK", runs from 70 to
        // 84, so the third is moved from 85 to 86.
        in.AlignDword();
        ReadItem item{};
        item.dwStyle = in.Dword();
        EXPECT_EQ(in.Dword(), 0u);
        item.x = static_cast<short>(in.Word());
        item.y = static_cast<short>(in.Word());
        item.cx = static_cast<short>(in.Word());
        item.cy = static_cast<short>(in.Word());
        item.nID = in.Word();
        // 0xFFFF says that the next word is a class number and not the start of a class name:
        // 0x0080 is a button, 0x0082 a static.
        EXPECT_EQ(in.Word(), 0xFFFF) << "class by ordinal";
        item.nClass = in.Word();
        item.strText = in.Text();
        EXPECT_EQ(in.Word(), 0) << "no creation data";
        items.push_back(item);
    }
    // The last item is not padded: with its empty text it runs from word 122 to 134, which makes
    // 135 words in all.
    EXPECT_EQ(in.pos, words.size()) << "nothing after the last control";

    struct Expected {
        WORD nID, nClass;
        DWORD dwKindStyle;
        short x, y, cx, cy;
        const char* pszText;
    };
    // An id of -1 becomes 0xFFFF in its 16 bits, except for the picture, which gets
    // kFirstPictureId so that it can be found in the dialog.
    const Expected expected[] = {
        {0xFFFF, 0x0082, SS_LEFT, 38, 27, 80, 11, "Ledgro Desktop Client"},
        {IDOK, 0x0080, BS_DEFPUSHBUTTON, 57, 60, 32, 14, "OK"},
        {IDCANCEL, 0x0080, BS_PUSHBUTTON, 95, 60, 32, 14, "Cancel"},
        {1000, 0x0082, SS_LEFT, 93, 42, 45, 8, "Ver"},
        {kFirstPictureId, 0x0082, SS_BITMAP, 29, 9, 96, 13, ""},
    };
    // Fatal, because the loop below uses one index for both lists.
    ASSERT_EQ(items.size(), std::size(expected));
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(expected[i].pszText);
        EXPECT_EQ(items[i].nID, expected[i].nID);
        EXPECT_EQ(items[i].nClass, expected[i].nClass);
        // The low four bits are enough for the kinds used here: BS_DEFPUSHBUTTON is 1 and
        // SS_BITMAP 14. BS_PUSHBUTTON and SS_LEFT are both 0, so only the class tells those two
        // apart.
        EXPECT_EQ(items[i].dwStyle & 0xF, expected[i].dwKindStyle);
        EXPECT_EQ(items[i].dwStyle & (WS_CHILD | WS_VISIBLE), DWORD(WS_CHILD | WS_VISIBLE));
        EXPECT_EQ(std::vector<short>({items[i].x, items[i].y, items[i].cx, items[i].cy}),
                  std::vector<short>({expected[i].x, expected[i].y, expected[i].cx, expected[i].cy}));
        EXPECT_EQ(items[i].strText, expected[i].pszText);
    }
    // Only buttons take the focus from Tab.
    EXPECT_TRUE(items[1].dwStyle & WS_TABSTOP);
    EXPECT_FALSE(items[0].dwStyle & WS_TABSTOP);
}

TEST(DialogTemplate, TextsOutsideAsciiArriveAsUtf16)
{
    DialogTemplate dialog;
    std::string strError;
    // The literals are split because a hex escape takes every hex digit that follows it: the b and
    // e of "ber" would become part of \x9C.
    ASSERT_TRUE(dialog.LoadFromText("dialog 50 20 \xC3\x9C"
                                    "ber\nstatic -1 1 1 10 8 Gr\xC3\xBC\xC3\x9F"
                                    "e\n",
                                    strError))
        << strError;
    const std::vector<WORD> words = BuildDialogTemplate(dialog);
    Reader in{words};
    // 2 + 2 + 1 + 4 + 1 + 1 = 11 words come before the title.
    in.pos = 11;  // style, extended style, count, rectangle, menu, class
    EXPECT_EQ(in.Text(), "\xC3\x9C"
                         "ber");
    EXPECT_EQ(words[11], 0x00DC);  // one UTF-16 unit for the two bytes of U+00DC
    // The title's four units are at 11 to 14 and its terminator at 15; Text() has stepped past it
    // to 16.
    EXPECT_EQ(words[in.pos - 1], 0);
}
