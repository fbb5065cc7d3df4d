#pragma once
// Menus built from the program's menu resources. A menu resource is a small text of our own:
//   popup TEXT        starts a pop-up (sub-menu) that runs to its "end"
//   item ID TEXT      a command item ("&" marks the mnemonic letter)
//   separator
//   end
// Blank lines and lines starting with "#" are ignored.
#include "platform/Types.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CMenu {
public:
    struct Item {
        std::string strText;
        UINT nID = 0;
        bool bSeparator = false;
        bool bDefault = false;
        std::unique_ptr<CMenu> pPopup;  // set for a pop-up item
    };

    CMenu() = default;
    CMenu(CMenu&&) = default;
    CMenu& operator=(CMenu&&) = default;

    // Loads menu resource nID; false (and an empty menu) when it is missing or malformed.
    bool LoadMenu(unsigned nID);
    // Parses the text format above; on failure strError names the line.
    bool LoadFromText(std::string_view text, std::string& strError);
    void DestroyMenu()
    {
        m_items.clear();
        m_bLoaded = false;
    }
    bool IsLoaded() const { return m_bLoaded; }

    int GetMenuItemCount() const { return static_cast<int>(m_items.size()); }
    const std::vector<Item>& GetItems() const { return m_items; }
    CMenu* GetSubMenu(int nPos);
    const CMenu* GetSubMenu(int nPos) const;

    // Makes one item the default (shown bold); by position or by command. An item that does not
    // exist clears the default and returns false.
    bool SetMenuDefaultItem(UINT uItem, bool bByPos);
    // The default item by position or by command; with bGoIntoPopups a default pop-up gives its
    // own default item. -1 when there is none.
    int GetMenuDefaultItem(bool bByPos, bool bGoIntoPopups) const;

private:
    std::vector<Item> m_items;
    bool m_bLoaded = false;
};
