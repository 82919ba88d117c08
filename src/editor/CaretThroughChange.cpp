#include "editor/CaretThroughChange.h"

#include "editor/RawPlainText.h"

#include <QPlainTextEdit>
#include <QTextCursor>

#include <dtl/dtl.hpp>

#include <algorithm>
#include <string_view>

namespace {

// The diff takes time about (length × differences) of the stretch that changed: above this the
// change is taken as one replaced stretch (a body replaced whole has nothing to follow anyway).
constexpr double compareBudget = 4e7;

} // namespace

qsizetype CaretThroughChange::map(const QString& before, const QString& after, qsizetype index) {
    index = std::clamp<qsizetype>(index, 0, before.size());
    // Text put into an empty one is a text loaded, not an edit: it is read from its start.
    if (before.isEmpty())
        return 0;
    // What is unchanged at either end needs no diff.
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype prefix = 0;
    while (prefix < shorter && before.at(prefix) == after.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix &&
           before.at(before.size() - 1 - suffix) == after.at(after.size() - 1 - suffix))
        ++suffix;
    const qsizetype changedEnd = before.size() - suffix;
    if (index < prefix)
        return index;
    if (index >= changedEnd)
        return index + (after.size() - before.size());
    const qsizetype oldLength = changedEnd - prefix;
    const qsizetype newLength = after.size() - suffix - prefix;
    if (double(oldLength + newLength) * double(std::min(oldLength, newLength)) > compareBudget)
        return prefix + newLength;

    const std::u16string oldPart(reinterpret_cast<const char16_t*>(before.utf16()) + prefix,
                                 size_t(oldLength));
    const std::u16string newPart(reinterpret_cast<const char16_t*>(after.utf16()) + prefix,
                                 size_t(newLength));
    dtl::Diff<char16_t, std::u16string> diff(oldPart, newPart);
    diff.compose();
    const qsizetype target = index - prefix;
    // Two stretches with little in common are one replaced with the other: the few letters they
    // share by chance say nothing about where the caret's word went.
    const auto& steps = diff.getSes().getSequence();
    const auto common = std::count_if(steps.begin(), steps.end(),
                                      [](const auto& step) { return step.second.type == dtl::SES_COMMON; });
    if (2 * qsizetype(common) < std::min(oldLength, newLength))
        return prefix + std::min(target, newLength);
    qsizetype oldAt = 0;
    qsizetype newAt = 0;
    // The run of changes being walked: where it began in either text, and how far into its
    // removed characters the caret stood (-1: not in it).
    qsizetype runOld = 0;
    qsizetype runNew = 0;
    qsizetype caretInRun = -1;
    for (const auto& [unit, info] : steps) {
        Q_UNUSED(unit);
        if (info.type == dtl::SES_ADD) {
            ++newAt;
            continue;
        }
        if (info.type == dtl::SES_COMMON) {
            if (caretInRun >= 0) // at the same place in what replaced the run, if it is that long
                return prefix + runNew + std::min(caretInRun, newAt - runNew);
            if (oldAt == target)
                return prefix + newAt; // after what was inserted right before it
            ++oldAt;
            ++newAt;
            runOld = oldAt;
            runNew = newAt;
            continue;
        }
        if (oldAt == target)
            caretInRun = oldAt - runOld;
        ++oldAt;
    }
    return prefix + runNew + std::min(std::max<qsizetype>(caretInRun, 0), newAt - runNew);
}

void CaretThroughChange::replaceText(QPlainTextEdit& view, const QString& before, const QString& after,
                                     const std::function<void()>& put) {
    const QTextCursor old = view.textCursor();
    const qsizetype anchor = map(before, after, RawPlainText::textIndexOf(*view.document(), old.anchor()));
    const qsizetype position =
        map(before, after, RawPlainText::textIndexOf(*view.document(), old.position()));
    put();
    QTextCursor moved(view.document());
    moved.setPosition(RawPlainText::positionOfTextIndex(*view.document(), anchor));
    moved.setPosition(RawPlainText::positionOfTextIndex(*view.document(), position), QTextCursor::KeepAnchor);
    view.setTextCursor(moved);
}
