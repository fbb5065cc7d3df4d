/*
 * Looks options up by name on an open SANE device and turns each into text: its current value and
 * the values its constraint allows. Every lookup walks the device's descriptors afresh, reads the
 * value through sane_control_option and formats words by the option's type. Values and constraints
 * share one formatting, so they can be compared as strings.
 */
#include "twain/sane/helper/posix/SaneOptionDescriptors.h"

#include <cstdio>
#include <cstring>
#include <sane/sane.h>

namespace {

// SANE_Fixed has 16 fraction bits, so the word 98304 becomes "1.5"; "%g" drops trailing zeros and
// keeps six significant digits.
std::string WordText(SANE_Value_Type type, SANE_Word w)
{
    char sz[64];
    if (type == SANE_TYPE_FIXED) {
        std::snprintf(sz, sizeof sz, "%g", SANE_UNFIX(w));
    } else if (type == SANE_TYPE_BOOL) {
        return w != SANE_FALSE ? "yes" : "no";
    } else {
        std::snprintf(sz, sizeof sz, "%d", static_cast<int>(w));
    }
    return sz;
}

SaneOptionInfo Describe(SANE_Handle h, const std::string& strName)
{
    SaneOptionInfo info;
    info.strName = strName;
    // Option 0 holds the number of options, so the search starts at 1; the null descriptor past
    // the last option ends it, with bFound still false.
    for (SANE_Int i = 1;; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, i);
        if (d == nullptr) {
            return info;
        }
        if (d->name == nullptr || strName != d->name) {
            continue;
        }
        info.bFound = true;
        info.bSettable = SANE_OPTION_IS_ACTIVE(d->cap) && SANE_OPTION_IS_SETTABLE(d->cap);
        info.nUnit = d->unit;
        const bool bWord = d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED || d->type == SANE_TYPE_BOOL;
        // Buttons and groups have no value to read, and an inactive option's value is not asked
        // for. The buffer's extra zeroed word ends a string that fills its whole size and keeps
        // the copy of a word within bounds.
        if (SANE_OPTION_IS_ACTIVE(d->cap) && d->size > 0 && (bWord || d->type == SANE_TYPE_STRING)) {
            // An array option's first word stands for it.
            std::vector<char> value(static_cast<std::size_t>(d->size) + sizeof(SANE_Word), '\0');
            // A failed read leaves strValue empty, yet the constraint below is still reported.
            if (sane_control_option(h, i, SANE_ACTION_GET_VALUE, value.data(), nullptr) == SANE_STATUS_GOOD) {
                if (bWord) {
                    SANE_Word w = 0;
                    std::memcpy(&w, value.data(), sizeof w);
                    info.strValue = WordText(d->type, w);
                } else {
                    info.strValue = value.data();
                }
            }
        }
        switch (d->constraint_type) {
        case SANE_CONSTRAINT_RANGE:
            info.eConstraint = SaneConstraint::Range;
            // The order is minimum, maximum, step; readers of a Range pick them by index.
            info.values = {WordText(d->type, d->constraint.range->min), WordText(d->type, d->constraint.range->max),
                           WordText(d->type, d->constraint.range->quant)};
            break;
        case SANE_CONSTRAINT_WORD_LIST:
            info.eConstraint = SaneConstraint::List;
            // Element 0 is the count: the list 3, 75, 150, 300 gives "75", "150" and "300".
            for (SANE_Int k = 1; k <= d->constraint.word_list[0]; ++k) {
                info.values.push_back(WordText(d->type, d->constraint.word_list[k]));
            }
            break;
        case SANE_CONSTRAINT_STRING_LIST:
            info.eConstraint = SaneConstraint::List;
            for (const SANE_String_Const* p = d->constraint.string_list; *p != nullptr; ++p) {
                info.values.emplace_back(*p);
            }
            break;
        default: break;
        }
        return info;
    }
}

}  // namespace

std::vector<SaneOptionInfo> DescribeSaneOptions(void* hDevice, const std::vector<std::string>& names)
{
    std::vector<SaneOptionInfo> infos;
    for (const std::string& strName : names) {
        infos.push_back(Describe(static_cast<SANE_Handle>(hDevice), strName));
    }
    return infos;
}
