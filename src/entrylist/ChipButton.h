#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

// A capsule-shaped button of the entry column's toolbar and tag strip: an optional symbol and
// an optional label on a tinted background. The label is shown as plain text: an "&" in it is
// a character, never a keyboard mnemonic.
class ChipButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ChipButton(QWidget* parent = nullptr);

    QString label() const { return m_label; }
    void setLabel(const QString& label);
    QString symbolName() const { return m_symbolName; }
    void setSymbolName(const QString& name);
    // A shorter label shown when the whole one does not fit the width the chip is given (the
    // count alone, say). With one, the chip yields width down to its symbol alone: the whole
    // label, else the short one, else the symbol, never a label cut off or drawn past the chip.
    void setShortLabel(const QString& label);
    // The label as drawn at the chip's present width.
    QString shownLabel() const;
    // The symbol after the label instead of before it.
    void setSymbolTrailing(bool trailing);
    QColor foreground() const { return m_foreground; }
    void setForeground(const QColor& color);
    QColor background() const { return m_background; }
    void setBackground(const QColor& color);
    void setPadding(int horizontal, int vertical);
    void setSymbolSize(int pixels);

    // The text a button shows for a label: "&" doubled so it is not read as a mnemonic.
    static QString escapedMnemonic(const QString& label);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_label;
    QString m_shortLabel;
    QString m_symbolName;
    bool m_symbolTrailing = false;
    QColor m_foreground;
    QColor m_background;
    int m_paddingH = 8;
    int m_paddingV = 4;
    int m_symbolSize = 14;
};
