/*
 * Shows a warning while the keeper has a failure to describe and hides itself otherwise. The
 * constructor builds the label and button once; showFailure then reads the keeper's state anew at
 * each failedSavesChanged, so the banner keeps no failure of its own. Try Again only calls the
 * keeper, and the text changes when the keeper signals.
 */
#include "editor/UnsavedWritingBanner.h"

#include "editor/DraftKeeper.h"
#include "ui/EditorStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

UnsavedWritingBanner::UnsavedWritingBanner(DraftKeeper& keeper, QWidget* parent)
    : QWidget(parent), m_keeper(keeper) {
    setObjectName(QStringLiteral("saveFailureBanner"));
    // A QWidget subclass does not paint a style sheet's background and border without this
    // attribute.
    setAttribute(Qt::WA_StyledBackground);
    const QColor red = EditorStyle::red();
    setStyleSheet(
        QStringLiteral(
            "QWidget#saveFailureBanner { background: %1; border: 1px solid %2; border-radius: 8px; }")
            .arg(EditorStyle::withAlpha(red, 0.12).name(QColor::HexArgb),
                 EditorStyle::withAlpha(red, 0.5).name(QColor::HexArgb)));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 8, 8);
    layout->setSpacing(12);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("saveFailureText"));
    // The failure texts are put in as they come, so characters such as "<" must not be read as
    // markup.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_text, 1);
    m_tryAgain = new QPushButton(QStringLiteral("Try Again"), this);
    m_tryAgain->setObjectName(QStringLiteral("tryAgainButton"));
    connect(m_tryAgain, &QPushButton::clicked, this, [this] { m_keeper.writeAllDrafts(); });
    layout->addWidget(m_tryAgain, 0, Qt::AlignVCenter);
    connect(&m_keeper, &DraftKeeper::failedSavesChanged, this, &UnsavedWritingBanner::showFailure);
    // The signal tells of later changes only: a failure that stands already is read here, after
    // the label exists.
    showFailure();
}

void UnsavedWritingBanner::showFailure() {
    const QString description = m_keeper.failureDescription();
    if (description.isEmpty()) {
        hide();
        return;
    }
    // What happens to the writing meanwhile, as it is: a recovery file that could not be written
    // either keeps nothing.
    const QString fileFailure = m_keeper.fileFailure();
    m_text->setText(
        description + QLatin1Char('\n') +
        (fileFailure.isEmpty()
             ? QStringLiteral("What you wrote is kept and is saved as soon as saving works again.")
             : QStringLiteral("It could not be kept in a recovery file either (%1): it is only in "
                              "this window until it can be saved.")
                   .arg(fileFailure)));
    show();
}
