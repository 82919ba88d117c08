#pragma once

#include <QToolButton>

#include <functional>

// A small selectable circle: a filled ring in the accent colour when selected, an empty circle in
// the secondary colour otherwise. Clicking it runs its action; whether it shows as selected is
// the owner's business (set it from the state the action changes).
class RadioButton : public QToolButton {
    Q_OBJECT
public:
    RadioButton(bool isSelected, std::function<void()> action, QWidget* parent = nullptr);

    bool isSelected() const { return m_isSelected; }
    void setIsSelected(bool value);

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateSymbol();

    bool m_isSelected;
    std::function<void()> m_action;
};
