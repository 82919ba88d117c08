#pragma once

class QObject;
class QWidget;

// While the application is locked, what assistive technology (a screen reader, any AT-SPI
// client) can read of it is the lock cover alone. Qt's accessibility tree lists hidden widgets
// too, merely marked invisible, and keeps the interfaces it made for them, so hiding the content
// is not enough:
// - a covered window lists the cover as its only child;
// - every other widget of the application (the window's content, hidden sheets) answers as an
//   empty element with no name, value, text or children;
// - the interfaces made before the lock are dropped, so a client that kept a reference to one
//   (the open entry's text, say) reads nothing through it any more.
// Lifting the lock drops the empty elements again; the real ones are made afresh when asked for.
namespace ConcealedAccessibility {

// `window` is locked and `cover` lies over it. Until `reveal`, nothing outside a cover answers.
void conceal(QWidget* window, QWidget* cover);
void reveal(QWidget* window);
// Whether `object` answers as an empty element now.
bool isConcealed(const QObject* object);

} // namespace ConcealedAccessibility
