/*
 * Brings text to comparable forms with ICU. searchForm composes, folds case and composes again;
 * withoutAccents strips accents and then goes through searchForm. containsSearchForm compares
 * units as they stand, so both its arguments must already be in that form. Where ICU cannot supply
 * a normalizer or transliterator, a weaker form is returned and no error is reported.
 */
#include "platform/TextFolding.h"

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace TextFolding {

namespace {

icu::UnicodeString unicode(const QString& text) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

QString qstring(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

const icu::Normalizer2* nfc() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    return U_SUCCESS(status) ? normalizer : nullptr;
}

bool isMark(QChar c) {
    const QChar::Category category = c.category();
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

} // namespace

QString searchForm(const QString& text) {
    // Plain ASCII, the usual case, needs no normalisation and folds to lower case.
    bool ascii = true;
    bool lower = true;
    for (QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
        lower = lower && !(c.unicode() >= 'A' && c.unicode() <= 'Z');
    }
    if (ascii)
        return lower ? text : text.toLower();

    const icu::Normalizer2* normalizer = nfc();
    icu::UnicodeString value = unicode(text);
    UErrorCode status = U_ZERO_ERROR;
    if (normalizer) {
        value = normalizer->normalize(value, status);
        // Falls back to Qt's case folding, which leaves composed and decomposed spellings
        // different.
        if (U_FAILURE(status))
            return text.toCaseFolded();
    }
    value.foldCase(U_FOLD_CASE_DEFAULT);
    // Folding can leave a sequence that composes further ("İ" folds to i and a dot above).
    if (normalizer) {
        status = U_ZERO_ERROR;
        icu::UnicodeString composed = normalizer->normalize(value, status);
        if (U_SUCCESS(status))
            value = composed;
    }
    return qstring(value);
}

bool containsSearchForm(QStringView text, QStringView needle) {
    if (needle.isEmpty())
        return true;
    // A rejected match does not end the search. For "x" in "x", a combining acute, a space and
    // "x", the match at 0 is followed by a mark, so the search resumes at 1 and accepts the one at
    // 3.
    for (qsizetype from = text.indexOf(needle); from >= 0; from = text.indexOf(needle, from + 1)) {
        const qsizetype end = from + needle.size();
        if (end >= text.size() || !isMark(text.at(end)))
            return true;
    }
    return false;
}

QString withoutAccents(const QString& text) {
    // One transliterator per thread: they keep state while they work.
    thread_local std::unique_ptr<icu::Transliterator> latin = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> made(icu::Transliterator::createInstance(
            "NFD; [:Nonspacing Mark:] Remove; NFC; Latin-ASCII", UTRANS_FORWARD, status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    // A failed creation is kept for the thread's life, so its later calls also end here, with
    // accents left in place.
    if (!latin)
        return searchForm(text);
    icu::UnicodeString value = unicode(text);
    latin->transliterate(value);
    // The transliterator keeps case: "Łódź" comes out of it as "Lodz", and searchForm makes that
    // "lodz".
    return searchForm(qstring(value));
}

} // namespace TextFolding
