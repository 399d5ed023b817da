#include "tools/tokentrace/trace_line.h"

#include <array>
#include <cstring>

#include "common/bytes.h"
#include "common/result.h"
#include "platform/log_file.h"
#include "tools/tokentrace/trace_log.h"

namespace pellox::trace {

namespace {

// Civil date of a count of days since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(std::int64_t days, std::int64_t* year, unsigned* month, unsigned* day) {
    // Moves day 0 to 0000-03-01, so that a leap day ends its counted year. For 1970-01-01, days
    // becomes 719468: era 4, day 135080 of the era, year 369, day of year 306, month index 10.
    days += 719468;
    // Integer division truncates toward zero, so negative counts are lowered first to round down:
    // -1 gives era -1, not 0.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March as 0, so indexes 10 and 11 are January and February, which belong to
    // the next civil year.
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    *day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    *month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    *year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (*month <= 2 ? 1 : 0);
}

// The multiplication wraps modulo 2^64 by design. With n of 0 the bytes are not read and the
// starting value is returned.
std::uint64_t Fnv1a64(const std::uint8_t* bytes, std::size_t n) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (std::size_t i = 0; i < n; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001B3ull;
    }
    return hash;
}

}  // namespace

// The steady clock times the call, so setting the system clock cannot distort the duration; the
// system clock serves only the printed moment.
TraceLine::TraceLine(const char* operation) : start_(std::chrono::steady_clock::now()) {
    const auto now =
        std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    const std::int64_t micros = now.time_since_epoch().count();
    constexpr std::int64_t kPerDay = 86400000000ll;
    std::int64_t days = micros / kPerDay;
    std::int64_t inDay = micros % kPerDay;
    // Before 1970 the remainder is negative: -1 microsecond becomes day -1 with 86399999999 left,
    // printed as 23:59:59.999999.
    if (inDay < 0) {
        inDay += kPerDay;
        --days;
    }
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    CivilFromDays(days, &year, &month, &day);
    const std::int64_t seconds = inDay / 1000000;
    std::array<char, 128> head{};
    FormatText(head.data(), head.size(),
               "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%06lldZ pid=%u tid=%u %s",
               static_cast<long long>(year), month, day, static_cast<long long>(seconds / 3600),
               static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60),
               static_cast<long long>(inDay % 1000000), platform::CurrentProcessId(),
               platform::CurrentThreadId(), operation);
    Text(head.data());
}

void TraceLine::Text(const char* text) {
    text_.Append(text, std::strlen(text));
}

void TraceLine::Field(const char* name, std::uint32_t value) {
    std::array<char, 96> field{};
    FormatText(field.data(), field.size(), " %s=%u", name, value);
    Text(field.data());
}

void TraceLine::HexField(const char* name, std::uint32_t value) {
    std::array<char, 96> field{};
    FormatText(field.data(), field.size(), " %s=0x%X", name, value);
    Text(field.data());
}

void TraceLine::Count(const char* name, const std::uint32_t* value) {
    if (value == nullptr) {
        Text(" ");
        Text(name);
        Text("=null");
        return;
    }
    Field(name, *value);
}

void TraceLine::Pointer(const char* name, const void* pointer) {
    Text(" ");
    Text(name);
    Text(pointer != nullptr ? "=set" : "=null");
}

void TraceLine::Quoted(const char* name, std::string_view outside) {
    Text(" ");
    Text(name);
    text_.Append("=\"", 2);
    for (const char c : outside) {
        // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and
        // print as more than two digits.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            text_.Append('\\');
            text_.Append(c);
        } else if (byte >= 0x20 && byte < 0x7F) {
            text_.Append(c);
        } else {
            std::array<char, 8> escaped{};
            FormatText(escaped.data(), escaped.size(), "\\x%02X", byte);
            // An escape is exactly four characters, so byte 0x0A is appended as \x0A.
            text_.Append(escaped.data(), 4);
        }
    }
    text_.Append('"');
}

void TraceLine::Bytes(const char* name, const std::uint8_t* bytes, std::size_t n, bool withBytes) {
    std::array<char, 160> field{};
    FormatText(field.data(), field.size(), " %s=%llu fnv=%016llX", name,
               static_cast<unsigned long long>(n),
               static_cast<unsigned long long>(Fnv1a64(bytes, n)));
    Text(field.data());
    if (!withBytes) {
        return;
    }
    Text(" hex=");
    std::array<char, 2 * 64 + 1> hex{};
    // Converts in pieces of 64 bytes to keep the stack buffer fixed: 150 bytes go as 64, 64 and
    // 22, giving 128, 128 and 44 digits.
    for (std::size_t i = 0; i < n; i += 64) {
        const std::size_t step = n - i < 64 ? n - i : 64;
        BytesToHex(bytes + i, static_cast<std::uint32_t>(step), hex.data());
        text_.Append(hex.data(), 2 * step);
    }
}

void TraceLine::Returned(std::uint32_t result) {
    // Taken first, so that formatting the result and adding outputs is not counted in the call's
    // time.
    took_ = std::chrono::steady_clock::now() - start_;
    returned_ = true;
    std::array<char, 96> field{};
    const char* name = ResultName(result);
    if (name != nullptr) {
        FormatText(field.data(), field.size(), " -> 0x%08X (%s)", result, name);
    } else {
        FormatText(field.data(), field.size(), " -> 0x%08X", result);
    }
    Text(field.data());
}

void TraceLine::Write() {
    // A line without Returned, such as the sink's own note, carries no duration.
    if (returned_) {
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(took_).count();
        std::array<char, 64> field{};
        FormatText(field.data(), field.size(), " took=%lldus", static_cast<long long>(micros));
        Text(field.data());
    }
    text_.Append('\n');
    // The builder's state is checked once here, after every append; a failed line is replaced
    // whole by a fixed text that needs no allocation.
    if (text_.ok()) {
        LogWrite(text_.data(), text_.size());
    } else {
        constexpr char kLost[] = "tokentrace: a line was lost (out of memory)\n";
        LogWrite(kLost, sizeof kLost - 1);
    }
}

}  // namespace pellox::trace
