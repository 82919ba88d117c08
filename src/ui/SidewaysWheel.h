#pragma once

class QAbstractScrollArea;

// A strip that scrolls only sideways (a row of chips or tag pills whose scroll bars are hidden):
// a vertical mouse wheel over it scrolls it sideways, so a plain wheel mouse reaches every item.
// Tilts and touchpads keep scrolling it as before. A strip that fits leaves the wheel to its
// parents.
namespace SidewaysWheel {

void install(QAbstractScrollArea* strip);

} // namespace SidewaysWheel
