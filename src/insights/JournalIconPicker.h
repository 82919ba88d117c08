#pragma once

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

class QToolButton;

// The content of the journal icon picker: "Choose Journal Icon" over a 4 × 4 grid of the
// available symbols; the journal's current icon is filled with the journal's colour. A click
// hands the cell's symbol name to `onSelect`.
class JournalIconPicker : public QWidget {
    Q_OBJECT
public:
    JournalIconPicker(const std::optional<QString>& currentIcon, const QColor& journalColor,
                      std::function<void(const QString&)> onSelect, QWidget* parent = nullptr);

    QToolButton* cell(const QString& symbolName) const;
    // The cell drawn as the current icon, if any.
    QString highlightedIcon() const { return m_current.value_or(QString()); }

private:
    std::optional<QString> m_current;
};
