/*
 * Passes each note to pfnLog as a C string, or prints it prefixed on stderr.
 */
#include "twain/posix/ManagerNote.h"

#include <cstdio>

void WriteManagerNote(TW_LOGPROC pfnLog, const std::string& strText)
{
    if (pfnLog != nullptr) {
        pfnLog(strText.c_str());
    } else {
        std::fprintf(stderr, "zavo-twain: %s\n", strText.c_str());
    }
}
