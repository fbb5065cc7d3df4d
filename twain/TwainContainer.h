#pragma once
// A capability's container (one value, enumeration or range) as plain values, and its bytes:
// the manager's sources write containers into the application's memory and the application reads
// them, so both sides share this one layout. Items are kept as their 32-bit fields (a TW_FIX32 as
// Fix32Bits, a TW_BOOL as 0 or 1).
#include "twain/TwainTypes.h"

#include <cstddef>
#include <cstring>
#include <vector>

struct TwainContainer {
    TW_UINT16 ConType = TWON_ONEVALUE;
    TW_UINT16 ItemType = TWTY_UINT16;
    // One value: one item. Enumeration: the items, with the current and default index.
    std::vector<TW_UINT32> items;
    TW_UINT32 CurrentIndex = 0;
    TW_UINT32 DefaultIndex = 0;
    // Range.
    TW_UINT32 MinValue = 0;
    TW_UINT32 MaxValue = 0;
    TW_UINT32 StepSize = 0;
    TW_UINT32 DefaultValue = 0;
    TW_UINT32 CurrentValue = 0;

    static TwainContainer OneValue(TW_UINT16 nItemType, TW_UINT32 nItem)
    {
        TwainContainer c;
        c.ConType = TWON_ONEVALUE;
        c.ItemType = nItemType;
        c.items = {nItem};
        return c;
    }
};

namespace twaincontainer {

inline TW_UINT32 ReadItem(const TW_UINT8* p, std::size_t nSize)
{
    switch (nSize) {
    case 1: return *p;
    case 2: {
        TW_UINT16 n;
        std::memcpy(&n, p, 2);
        return n;
    }
    default: {
        TW_UINT32 n;
        std::memcpy(&n, p, 4);
        return n;
    }
    }
}

inline void WriteItem(TW_UINT8* p, std::size_t nSize, TW_UINT32 nItem)
{
    if (nSize == 1) {
        *p = static_cast<TW_UINT8>(nItem);
    } else if (nSize == 2) {
        const auto n = static_cast<TW_UINT16>(nItem);
        std::memcpy(p, &n, 2);
    } else {
        std::memcpy(p, &nItem, 4);
    }
}

}  // namespace twaincontainer

// Bytes the container needs; 0 when it cannot be written (unknown type, empty one value).
inline std::size_t TwainContainerSize(const TwainContainer& c)
{
    const std::size_t nItem = TwainItemSize(c.ItemType);
    if (nItem == 0) {
        return 0;
    }
    switch (c.ConType) {
    case TWON_ONEVALUE: return c.items.size() == 1 ? sizeof(TW_ONEVALUE) : 0;
    case TWON_ENUMERATION: return offsetof(TW_ENUMERATION, ItemList) + nItem * c.items.size();
    case TWON_RANGE: return sizeof(TW_RANGE);
    default: return 0;
    }
}

// Writes the container into p, which holds TwainContainerSize bytes.
inline void WriteTwainContainer(const TwainContainer& c, void* p)
{
    auto* pBytes = static_cast<TW_UINT8*>(p);
    switch (c.ConType) {
    case TWON_ONEVALUE: {
        TW_ONEVALUE one{c.ItemType, c.items.front()};
        std::memcpy(pBytes, &one, sizeof one);
        break;
    }
    case TWON_ENUMERATION: {
        TW_ENUMERATION head{};
        head.ItemType = c.ItemType;
        head.NumItems = static_cast<TW_UINT32>(c.items.size());
        head.CurrentIndex = c.CurrentIndex;
        head.DefaultIndex = c.DefaultIndex;
        std::memcpy(pBytes, &head, offsetof(TW_ENUMERATION, ItemList));
        const std::size_t nItem = TwainItemSize(c.ItemType);
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            twaincontainer::WriteItem(pBytes + offsetof(TW_ENUMERATION, ItemList) + i * nItem, nItem, c.items[i]);
        }
        break;
    }
    case TWON_RANGE: {
        TW_RANGE range{c.ItemType, c.MinValue, c.MaxValue, c.StepSize, c.DefaultValue, c.CurrentValue};
        std::memcpy(pBytes, &range, sizeof range);
        break;
    }
    default: break;
    }
}

// Reads a container of nSize bytes; false when its type or length does not fit what it says.
inline bool ReadTwainContainer(TW_UINT16 nConType, const void* p, std::size_t nSize, TwainContainer& c)
{
    const auto* pBytes = static_cast<const TW_UINT8*>(p);
    c = TwainContainer();
    c.ConType = nConType;
    if (p == nullptr || nSize < sizeof(TW_UINT16)) {
        return false;
    }
    std::memcpy(&c.ItemType, pBytes, sizeof(TW_UINT16));
    const std::size_t nItem = TwainItemSize(c.ItemType);
    if (nItem == 0) {
        return false;
    }
    switch (nConType) {
    case TWON_ONEVALUE: {
        if (nSize < sizeof(TW_ONEVALUE)) {
            return false;
        }
        TW_ONEVALUE one;
        std::memcpy(&one, pBytes, sizeof one);
        // The item sits in a 32-bit field; a narrow type uses its low bits only.
        c.items = {nItem == 4 ? one.Item : one.Item & ((TW_UINT32{1} << (8 * nItem)) - 1)};
        return true;
    }
    case TWON_ENUMERATION: {
        constexpr std::size_t nHead = offsetof(TW_ENUMERATION, ItemList);
        if (nSize < nHead) {
            return false;
        }
        TW_ENUMERATION head;
        std::memcpy(&head, pBytes, nHead);
        if (head.NumItems > (nSize - nHead) / nItem) {
            return false;
        }
        c.CurrentIndex = head.CurrentIndex;
        c.DefaultIndex = head.DefaultIndex;
        for (TW_UINT32 i = 0; i < head.NumItems; ++i) {
            c.items.push_back(twaincontainer::ReadItem(pBytes + nHead + i * nItem, nItem));
        }
        return true;
    }
    case TWON_RANGE: {
        if (nSize < sizeof(TW_RANGE)) {
            return false;
        }
        TW_RANGE range;
        std::memcpy(&range, pBytes, sizeof range);
        c.MinValue = range.MinValue;
        c.MaxValue = range.MaxValue;
        c.StepSize = range.StepSize;
        c.DefaultValue = range.DefaultValue;
        c.CurrentValue = range.CurrentValue;
        return true;
    }
    default: return false;
    }
}
