#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <optional>

class QWindow;

// Which window the desktop's window manager holds active (on X11, the root window's
// _NET_ACTIVE_WINDOW), told each time it changes. A window manager goes on naming a window of
// the program active when the X input focus has fallen elsewhere (to a window of its own, say,
// once the active window was hidden): the program then has to ask for the keyboard again, while
// a window of another program that is active keeps it.
class ActiveWindowWatch : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    enum class Holder {
        unknown,      // not X11, or no window manager that says
        none,         // no window active (or one that no longer exists)
        thisProgram,  // one of this program's windows, shown or hidden
        otherProgram, // another program's window
    };

    explicit ActiveWindowWatch(QObject* parent = nullptr);
    ~ActiveWindowWatch() override;

    // Asks the X server now.
    static Holder holder();
    // Whether the X input focus is in `window` now (nullopt where that cannot be told: not X11).
    // Qt tells a focus that left the program only a while later.
    static std::optional<bool> hasInputFocus(const QWindow* window);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    // The window manager named another window active, or the X focus left one of the program's
    // windows.
    void changed();

private:
    unsigned m_atom = 0;
};
