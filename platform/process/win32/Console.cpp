// A windowed program gets no console from the system: it joins its parent's console, and the
// C runtime's streams that were left without a handle are opened on it, so printf and
// std::cout reach it (std::cout writes through stdio).
#include "platform/process/Console.h"

#include "platform/win32/Win32.h"

#include <cstdio>

namespace {
// A standard handle the parent gave (a pipe, a file, its console) stays the stream's target.
bool HasHandle(DWORD dwStdHandle)
{
    HANDLE h = ::GetStdHandle(dwStdHandle);
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}

// The runtime read the handles at start-up, before there was a console: such a stream has no
// file behind it and is opened anew on the console's device.
void OpenOnConsole(std::FILE* stream, const wchar_t* pszDevice, const wchar_t* pszMode, int nBuffering)
{
    std::FILE* reopened = nullptr;
    if (::_wfreopen_s(&reopened, pszDevice, pszMode, stream) == 0) {
        std::setvbuf(stream, nullptr, nBuffering, 0);
    }
}
}  // namespace

bool AttachParentConsole()
{
    // Which handles were given must be known before joining, which fills in the missing ones.
    const bool bIn = HasHandle(STD_INPUT_HANDLE);
    const bool bOut = HasHandle(STD_OUTPUT_HANDLE);
    const bool bErr = HasHandle(STD_ERROR_HANDLE);
    if (!::AttachConsole(ATTACH_PARENT_PROCESS)) {
        return false;
    }
    if (!bIn) {
        OpenOnConsole(stdin, L"CONIN$", L"r", _IONBF);
    }
    if (!bOut) {
        OpenOnConsole(stdout, L"CONOUT$", L"w", _IOLBF);
    }
    if (!bErr) {
        OpenOnConsole(stderr, L"CONOUT$", L"w", _IONBF);
    }
    return true;
}
