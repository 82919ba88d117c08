#pragma once

#include "WindowTestSupport.h"
#include "platform/BackgroundWork.h"
#include "store/AppEvents.h"
#include "store/ImageDecodeQueue.h"
#include "store/JournalEntry.h"
#include "store/ThumbnailCache.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTextDocument>
#include <QThreadPool>
#include <QWidget>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

// Readable failures: texts print as text.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

// Helpers for the sidebar and list tests: letting background work finish, finding the popup
// menu and alert a click opened, and recording "journalEntryUpdated" posts.
namespace WidgetTestHelpers {

// Lets every background job finish and delivers its result, also the jobs that a delivered
// result starts (a count that waited for another).
inline void settle() {
    EventLoopWait::settle();
}

// Lets the decodes still queued finish (they land in the shared thumbnail cache), delivers
// their results, then empties the cache, so the next test starts without pictures.
inline void finishThumbnailWork() {
    ImageDecodeQueue::shared().waitUntilAllOperationsAreFinished(EventLoopWait::patienceMs);
    settle();
    ThumbnailCache::shared().removeAllObjects();
}

// The action of the open popup menu with this text, or null.
inline QAction* menuAction(const QString& text) {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu)
        return nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// The texts of the open popup menu, separators as "---".
inline QStringList menuTexts() {
    QStringList texts;
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        for (QAction* action : menu->actions())
            texts << (action->isSeparator() ? QStringLiteral("---") : action->text());
    }
    return texts;
}

inline void closePopups() {
    while (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
}

// The open message box that is a child of `owner`.
inline QMessageBox* openAlert(QWidget* owner) {
    for (QMessageBox* box : owner->findChildren<QMessageBox*>()) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

// The informative text of a message box as the user reads it (markup rendered, if the label
// treats its text as markup).
inline QString shownInformativeText(QMessageBox* box) {
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    const QString text = label ? label->text() : box->informativeText();
    const bool rich = label ? label->textFormat() == Qt::RichText ||
                                  (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text))
                            : Qt::mightBeRichText(text);
    if (!rich)
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

inline QAbstractButton* alertButton(QMessageBox* box, const QString& text) {
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Every "journalEntryUpdated" while it lives, with what the listener could check at that moment.
// `posts` holds each announcement's one entry (none for a change of several or of any), `changes`
// the announcements whole.
class PostRecorder {
public:
    explicit PostRecorder(std::function<void(const std::shared_ptr<JournalEntry>&)> onPost = {}) {
        m_connection = QObject::connect(&AppEvents::instance(), &AppEvents::journalEntryUpdated,
                                        [this, onPost](const EntryChange& change) {
                                            posts.push_back(change.entry());
                                            changes.push_back(change);
                                            if (onPost)
                                                onPost(change.entry());
                                        });
    }
    ~PostRecorder() { QObject::disconnect(m_connection); }
    // Every entry the announcements listed, in order.
    std::vector<std::shared_ptr<JournalEntry>> listedEntries() const {
        std::vector<std::shared_ptr<JournalEntry>> all;
        for (const EntryChange& change : changes)
            all.insert(all.end(), change.entries().begin(), change.entries().end());
        return all;
    }
    std::vector<std::shared_ptr<JournalEntry>> posts;
    std::vector<EntryChange> changes;

private:
    QMetaObject::Connection m_connection;
};

} // namespace WidgetTestHelpers
