#pragma once

#include <QWidget>

class DraftKeeper;
class QLabel;
class QPushButton;

// The window's sign that writing is waiting for its save: what could not be saved and why,
// whether it is safe in a recovery file meanwhile, and "Try Again". It follows the store's
// DraftKeeper, so it shows wherever the user is (an entry open or not) and hides once everything
// is saved.
class UnsavedWritingBanner : public QWidget {
    Q_OBJECT
public:
    explicit UnsavedWritingBanner(DraftKeeper& keeper, QWidget* parent = nullptr);

    QLabel* textLabel() const { return m_text; }
    QPushButton* tryAgainButton() const { return m_tryAgain; }

private:
    void showFailure();

    DraftKeeper& m_keeper;
    QLabel* m_text;
    QPushButton* m_tryAgain;
};
