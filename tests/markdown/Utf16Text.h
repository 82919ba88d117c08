#pragma once

#include <QString>
#include <QStringView>

// A QString from a u"…" literal, taken unit for unit: fromUtf16 would drop a leading byte order
// mark and mend lone surrogates, which some tests need to keep.
inline QString u(const char16_t* text) {
    return QStringView(text).toString();
}
