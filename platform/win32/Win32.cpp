/*
 * Converts text between UTF-8 and UTF-16 and turns system error codes into UTF-8 text. Each
 * conversion calls the system twice, first for the length and then to fill a string of that size.
 */
#include "platform/win32/Win32.h"

namespace win32 {

std::wstring Wide(const std::string& strText)
{
    // The system call rejects a length of zero, so empty text is answered before it.
    if (strText.empty()) {
        return std::wstring();
    }
    // With the length passed in, n counts no terminating null; a failure gives 0 and so an empty
    // result.
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, strText.data(), static_cast<int>(strText.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) {
        ::MultiByteToWideChar(CP_UTF8, 0, strText.data(), static_cast<int>(strText.size()), wide.data(), n);
    }
    return wide;
}

std::string Utf8(const std::wstring& strText)
{
    if (strText.empty()) {
        return std::string();
    }
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, strText.data(), static_cast<int>(strText.size()), nullptr, 0,
                                        nullptr, nullptr);
    std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, strText.data(), static_cast<int>(strText.size()), text.data(), n, nullptr,
                              nullptr);
    }
    return text;
}

std::string ErrorMessage(DWORD dwError)
{
    wchar_t* pText = nullptr;
    // Inserts such as %1 stay in the text, as there are no arguments to fill them.
    const DWORD n =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, dwError, 0, reinterpret_cast<wchar_t*>(&pText), 0, nullptr);
    std::wstring text = n > 0 && pText != nullptr ? std::wstring(pText, n) : std::wstring();
    // The system allocated this buffer; it is freed once copied.
    if (pText != nullptr) {
        ::LocalFree(pText);
    }
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.pop_back();
    }
    return Utf8(text);
}

}  // namespace win32
