#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

// The card that covers the window while a journal is exported or restored: a dimmed backdrop
// that takes every click, and a centred card with its title ("Exporting Journal..."), a bar
// and "p of n entries". It has no buttons: it goes when the job ends.
class ExportProgressCard : public QWidget {
    Q_OBJECT
public:
    // How long the card of a finished export stays, its count full, before it goes.
    static constexpr int finishedShownMs = 500;

    explicit ExportProgressCard(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    void setProgress(int done, int total);
    QString countText() const;
    QProgressBar* bar() const { return m_bar; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* m_card;
    QProgressBar* m_bar;
    QLabel* m_title;
    QLabel* m_count;
};
