/*
 * Reads the desktop's active window and the input focus over the X connection Qt already holds,
 * and turns matching X events into one queued signal. The constructor looks up the property's
 * atom, subscribes to the root window's property changes and only then installs the event filter;
 * without X11 or the atom it stops early and nothing is ever told. The static queries use no
 * object state: they ask the server afresh and block for the reply, so they work without an
 * instance.
 */
#include "platform/ActiveWindowWatch.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

// xcb allocates replies with malloc and leaves them to the caller, hence std::free; a null reply
// (a failed request) is simply not freed.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T> Reply<T> reply(T* value) {
    return Reply<T>(value, &std::free);
}

xcb_connection_t* x11Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Takes the first screen's root, whichever screen the connection prefers.
xcb_window_t rootWindow(xcb_connection_t* connection) {
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

xcb_atom_t activeWindowAtom(xcb_connection_t* connection) {
    static const QByteArray name("_NET_ACTIVE_WINDOW");
    // The 1 means "only if it exists": a name nobody has interned gives XCB_ATOM_NONE instead of a
    // new atom. The atom is not cached, so a later call can still find it.
    auto atom = reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData()), nullptr));
    return atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
}

bool isThisProgramsWindow(xcb_window_t id) {
    const auto windows = QGuiApplication::allWindows();
    // The handle is tested first because winId() would create a native window for a QWindow that
    // has none yet.
    return std::any_of(windows.begin(), windows.end(),
                       [id](const QWindow* window) { return window->handle() && window->winId() == id; });
}

} // namespace

ActiveWindowWatch::ActiveWindowWatch(QObject* parent) : QObject(parent) {
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return;
    m_atom = activeWindowAtom(connection);
    if (m_atom == XCB_ATOM_NONE)
        return;
    // The root's property changes come to this program as well (added to what it asked for).
    const xcb_window_t root = rootWindow(connection);
    auto attributes = reply(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, root), nullptr));
    if (attributes && !(attributes->your_event_mask & XCB_EVENT_MASK_PROPERTY_CHANGE)) {
        // Setting an event mask replaces this connection's whole mask on that window, so the bits
        // already selected must be carried over or Qt would stop receiving its own root events.
        const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection);
    }
    qApp->installNativeEventFilter(this);
}

ActiveWindowWatch::~ActiveWindowWatch() {
    // The application object may already be gone when this runs.
    if (qApp)
        qApp->removeNativeEventFilter(this);
}

ActiveWindowWatch::Holder ActiveWindowWatch::holder() {
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return Holder::unknown;
    const xcb_atom_t atom = activeWindowAtom(connection);
    if (atom == XCB_ATOM_NONE)
        return Holder::unknown;
    // Offset 0 and length 1 count 32-bit units, so at most one window id comes back. A root
    // without the property answers with type none, which gives unknown below, while a property of
    // the right type but shorter than 4 bytes gives none.
    auto property = reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, rootWindow(connection), atom, XCB_ATOM_WINDOW, 0, 1),
        nullptr));
    if (!property || property->type != XCB_ATOM_WINDOW)
        return Holder::unknown;
    if (xcb_get_property_value_length(property.get()) < int(sizeof(xcb_window_t)))
        return Holder::none;
    const xcb_window_t active = *static_cast<const xcb_window_t*>(xcb_get_property_value(property.get()));
    if (active == XCB_NONE)
        return Holder::none;
    // Tested before asking the server about the window, so the program's own windows cost no
    // further round trip.
    if (isThisProgramsWindow(active))
        return Holder::thisProgram;
    // A window destroyed since (one of this program's, it may be) is no one's.
    auto attributes = reply(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, active), nullptr));
    return attributes ? Holder::otherProgram : Holder::none;
}

std::optional<bool> ActiveWindowWatch::hasInputFocus(const QWindow* window) {
    xcb_connection_t* connection = x11Connection();
    if (!connection || !window || !window->handle())
        return std::nullopt;
    auto focus = reply(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    if (!focus)
        return std::nullopt;
    // An exact match: focus on a child window, on no window or following the pointer gives false,
    // not nullopt.
    return focus->focus == xcb_window_t(window->winId());
}

bool ActiveWindowWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (m_atom == 0 || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    bool told = false;
    // The top bit marks an event sent by another client, so it is masked off: 156 (128 + 28) is
    // still property notify, 28.
    switch (event->response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY:
        told = static_cast<const xcb_property_notify_event_t*>(message)->atom == m_atom;
        break;
    case XCB_FOCUS_OUT:
        // Not a focus that moves inside the window, nor one a keyboard grab takes for a while.
        told = static_cast<const xcb_focus_out_event_t*>(message)->detail != XCB_NOTIFY_DETAIL_INFERIOR &&
               static_cast<const xcb_focus_out_event_t*>(message)->mode == XCB_NOTIFY_MODE_NORMAL;
        break;
    default:
        break;
    }
    // Told after the event is handled: what reacts may ask the X server again.
    if (told)
        QMetaObject::invokeMethod(this, &ActiveWindowWatch::changed, Qt::QueuedConnection);
    // False lets Qt go on handling the event; the filter only listens.
    return false;
}
