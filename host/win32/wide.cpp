#include "host/win32/wide.h"

#include <windows.h>

wchar_t *utf8_to_wide(const char *text)
{
    if (text == nullptr)
        return nullptr;
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (n <= 0)
        return nullptr;
    wchar_t *out = static_cast<wchar_t *>(std::malloc((size_t)n * sizeof(wchar_t)));
    if (out == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out, n) != n) {
        std::free(out);
        return nullptr;
    }
    return out;
}

char *wide_to_utf8(const wchar_t *text)
{
    if (text == nullptr)
        return nullptr;
    int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return nullptr;
    char *out = static_cast<char *>(std::malloc((size_t)n));
    if (out == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, out, n, nullptr, nullptr) != n) {
        std::free(out);
        return nullptr;
    }
    return out;
}
