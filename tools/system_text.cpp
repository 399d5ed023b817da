#include "tools/system_text.h"

namespace keyassist {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::string FillSystemInserts(std::string_view text, std::string_view subject) {
    std::string out;
    out.reserve(text.size() + subject.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '%' || i + 1 >= text.size()) {
            out += c;
            ++i;
            continue;
        }
        if (text[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        if (!IsDigit(text[i + 1]) || text[i + 1] == '0') {
            out += c;
            ++i;
            continue;
        }
        // %N or %NN, then an optional !format!.
        std::size_t end = i + 2;
        if (end < text.size() && IsDigit(text[end])) {
            ++end;
        }
        const std::string_view number = text.substr(i + 1, end - i - 1);
        if (end < text.size() && text[end] == '!') {
            const std::size_t close = text.find('!', end + 1);
            if (close != std::string_view::npos) {
                end = close + 1;
            }
        }
        if (number == "1") {
            out += subject;
        }
        i = end;
    }
    return out;
}

}  // namespace keyassist
