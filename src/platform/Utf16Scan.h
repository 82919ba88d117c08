#pragma once

#include <QtGlobal>

#include <bit>
#include <cstdint>
#include <cstring>

// Skipping over long runs of ordinary UTF-16 text eight units at a time. Parsers of entry bodies
// spend most of their time looking for the next character that means something; the compiler's
// vector extensions (SSE2 on x86-64, NEON on ARM) make that search several times faster than a
// loop over single units.
namespace Utf16Scan {

using Lanes = std::uint16_t __attribute__((vector_size(16)));

// The first position at or after `position` where `ordinary` is false, or where fewer than
// eight units are left; the caller finishes unit by unit from there. `ordinary` takes Lanes and
// returns a lane mask (the result of lane comparisons).
template <typename Ordinary>
inline qsizetype skipOrdinary(const char16_t* units, qsizetype position, qsizetype size, Ordinary ordinary) {
    while (position + 8 <= size) {
        Lanes lanes;
        std::memcpy(&lanes, units + position, sizeof lanes);
        const auto mask = ordinary(lanes);
        std::uint64_t low;
        std::uint64_t high;
        std::memcpy(&low, &mask, 8);
        std::memcpy(&high, reinterpret_cast<const char*>(&mask) + 8, 8);
        if (low != ~std::uint64_t(0))
            return position + std::countr_zero(~low) / 16;
        if (high != ~std::uint64_t(0))
            return position + 4 + std::countr_zero(~high) / 16;
        position += 8;
    }
    return position;
}

} // namespace Utf16Scan
