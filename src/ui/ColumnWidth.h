#pragma once

#include <QWidget>

#include <limits>

// The width a column view asks of the window's split view: at least `minimum`, `ideal` when the
// window has room, never more than `maximum`. The view carries it; the window reads it when the
// view comes into a column.
struct ColumnWidth {
    int minimum = 0;
    int ideal = 0;
    int maximum = QWIDGETSIZE_MAX;

    static constexpr int unbounded = QWIDGETSIZE_MAX;

    // Applies the bounds to the widget and remembers the ideal width on it.
    void applyTo(QWidget* widget) const {
        widget->setMinimumWidth(minimum);
        widget->setMaximumWidth(maximum);
        widget->setProperty("qnIdealColumnWidth", ideal);
    }
    // The ideal width a widget asked for, or `fallback` when it asked none.
    static int idealOf(const QWidget* widget, int fallback) {
        const QVariant ideal = widget ? widget->property("qnIdealColumnWidth") : QVariant();
        return ideal.isValid() ? ideal.toInt() : fallback;
    }
};
