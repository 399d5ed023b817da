/*
 * Converts wide Windows texts to UTF-8 in buffers the caller owns, with a failed conversion
 * leaving an empty text. System messages are fetched wide, trimmed, then sent through the same
 * conversion.
 */
#include <windows.h>

#include <array>

#include "platform/wide_text_win.h"

namespace pellox::platform {

bool WideToUtf8(const wchar_t* wide, char* out, std::size_t cap) {
    if (out == nullptr || cap == 0) {
        return false;
    }
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, out,
                                      static_cast<int>(cap < 0x7FFFFFFF ? cap : 0x7FFFFFFF),
                                      nullptr, nullptr);
    // A buffer that is too small also gives 0 and may hold a partial text, hence the reset.
    if (n <= 0) {
        out[0] = '\0';
        return false;
    }
    return true;
}

bool SystemMessageUtf8(std::uint32_t code, char* out, std::size_t cap) {
    if (out == nullptr || cap == 0) {
        return false;
    }
    out[0] = '\0';
    std::array<wchar_t, 512> wide{};
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, wide.data(), static_cast<DWORD>(wide.size()), nullptr);
    // n leaves out the zero byte; the bound keeps wide[n] below inside the array.
    if (n >= wide.size()) {
        n = 0;
    }
    // The system's text ends with a line end.
    while (n > 0 && (wide[n - 1] == L'\n' || wide[n - 1] == L'\r' || wide[n - 1] == L' ')) {
        --n;
    }
    wide[n] = L'\0';
    return n > 0 && WideToUtf8(wide.data(), out, cap);
}

}  // namespace pellox::platform
