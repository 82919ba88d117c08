#pragma once

#include <QToolButton>

// A tool button that is only its icon: no panel, no frame and no padding in any state, the icon
// centred and drawn in the state's mode (disabled, or active under the pointer). It is drawn by
// the application's style without a style sheet, which would restyle it and everything below it.
class PlainSymbolButton : public QToolButton {
    Q_OBJECT
public:
    explicit PlainSymbolButton(QWidget* parent = nullptr);

    // The space kept clear around the icon on every side; none by default.
    void setLabelMargin(int margin);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_labelMargin = 0;
};
