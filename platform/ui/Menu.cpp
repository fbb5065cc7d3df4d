/*
 * Builds a menu tree from resource text and keeps track of default items. LoadMenu fetches the
 * text and LoadFromText parses it line by line, with a stack of the pop-ups still open; an error
 * at any depth empties the whole menu.
 */
#include "platform/ui/Menu.h"

#include "platform/ResourceText.h"
#include "platform/Resources.h"

bool CMenu::LoadMenu(unsigned nID)
{
    DestroyMenu();
    std::string_view bytes;
    std::string strError;
    return FindResourceBytes(RT_MENU, nID, bytes) && LoadFromText(bytes, strError);
}

bool CMenu::LoadFromText(std::string_view text, std::string& strError)
{
    DestroyMenu();
    // The last entry receives new items. The raw pointers survive growth of m_items because each
    // pop-up is a separate heap object held by its item.
    std::vector<CMenu*> stack{this};
    int nLine = 0;
    auto fail = [&](const char* why) {
        strError = "line " + std::to_string(nLine) + ": " + why;
        DestroyMenu();
        return false;
    };
    while (!text.empty()) {
        size_t eol = text.find('\n');
        std::string_view line = TrimResourceText(text.substr(0, eol));
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        // Blank and comment lines count too, so error messages match the text's own numbering.
        ++nLine;
        if (line.empty() || line.front() == '#') {
            continue;
        }
        std::string_view rest = line;
        std::string_view keyword = TakeResourceWord(rest);
        CMenu& current = *stack.back();
        if (keyword == "popup") {
            if (rest.empty()) return fail("pop-up without text");
            Item item;
            item.strText = std::string(rest);
            item.pPopup = std::make_unique<CMenu>();
            item.pPopup->m_bLoaded = true;
            current.m_items.push_back(std::move(item));
            stack.push_back(current.m_items.back().pPopup.get());
        } else if (keyword == "item") {
            Item item;
            // Zero is refused because it is the nID that pop-ups and separators keep.
            if (!TakeResourceNumber(rest, item.nID) || item.nID == 0) return fail("bad command id");
            if (rest.empty()) return fail("item without text");
            item.strText = std::string(rest);
            current.m_items.push_back(std::move(item));
        } else if (keyword == "separator") {
            Item item;
            item.bSeparator = true;
            current.m_items.push_back(std::move(item));
        } else if (keyword == "end") {
            if (stack.size() == 1) return fail("end without pop-up");
            stack.pop_back();
        } else {
            return fail("unknown keyword");
        }
    }
    if (stack.size() != 1) {
        ++nLine;
        return fail("pop-up without end");
    }
    m_bLoaded = true;
    return true;
}

CMenu* CMenu::GetSubMenu(int nPos)
{
    if (nPos < 0 || nPos >= GetMenuItemCount()) return nullptr;
    return m_items[nPos].pPopup.get();
}

const CMenu* CMenu::GetSubMenu(int nPos) const
{
    if (nPos < 0 || nPos >= GetMenuItemCount()) return nullptr;
    return m_items[nPos].pPopup.get();
}

bool CMenu::SetMenuDefaultItem(UINT uItem, bool bByPos)
{
    bool bFound = false;
    for (size_t i = 0; i < m_items.size(); ++i) {
        Item& item = m_items[i];
        // Every item is visited, even after a match, so the former default is cleared. Sub-menus
        // are not searched.
        item.bDefault = !item.bSeparator && (bByPos ? i == uItem : item.nID == uItem && !item.pPopup);
        bFound = bFound || item.bDefault;
    }
    return bFound;
}

int CMenu::GetMenuDefaultItem(bool bByPos, bool bGoIntoPopups) const
{
    for (size_t i = 0; i < m_items.size(); ++i) {
        const Item& item = m_items[i];
        if (!item.bDefault) {
            continue;
        }
        // Take a default pop-up at position 2 whose own default is its first item, command 101.
        // Going in gives 0 by position (counted inside the pop-up) or 101 by command; staying out
        // gives 2 or -1.
        if (item.pPopup && bGoIntoPopups) {
            int nInner = item.pPopup->GetMenuDefaultItem(bByPos, true);
            if (nInner != -1) {
                return nInner;
            }
        }
        if (bByPos) return static_cast<int>(i);
        return item.pPopup ? -1 : static_cast<int>(item.nID);
    }
    return -1;
}
