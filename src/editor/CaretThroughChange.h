#pragma once

#include <QString>

#include <functional>

class QPlainTextEdit;

// Where the caret goes when the text under it is replaced from outside (a repair, a sync, a
// merge): to the same place in the text the user sees, found through a diff of the old and the
// new text, so what the user types next never lands inside another word because something
// before it got longer or shorter.
namespace CaretThroughChange {

// The index in `after` of what stood at `index` in `before`. Text inserted right at it lands
// before it; inside a replaced stretch (or right before one) it keeps its distance from the
// stretch's start, within what replaced it (so too in a stretch replaced by one with little in
// common). Texts too different to compare in good time keep what is unchanged around the change
// and put it at the change's end. In a text that was empty it is at the start.
qsizetype map(const QString& before, const QString& after, qsizetype index);

// Replaces a raw plain-text view's whole text, `before`, with `after`: `put` puts it into the
// document; the selection (both ends) is then where it was in the text.
void replaceText(QPlainTextEdit& view, const QString& before, const QString& after,
                 const std::function<void()>& put);

} // namespace CaretThroughChange
