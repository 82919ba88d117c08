#pragma once

#include "store/AppEvents.h"
#include "store/JournalEntry.h"

#include <QObject>

#include <functional>

// Counts the "journalEntryUpdated" posts made while it lives, checking that bulk jobs post
// none with an entry; `onPost` runs at each post (to look at the store at that moment).
class Announcements {
public:
    explicit Announcements(std::function<void()> onPost = {}) {
        m_connection = QObject::connect(&AppEvents::instance(), &AppEvents::journalEntryUpdated,
                                        [this, onPost](const std::shared_ptr<JournalEntry>& entry) {
                                            m_withEntry += entry != nullptr;
                                            ++m_count;
                                            if (onPost)
                                                onPost();
                                        });
    }
    ~Announcements() { QObject::disconnect(m_connection); }
    Announcements(const Announcements&) = delete;
    Announcements& operator=(const Announcements&) = delete;

    int count() const { return m_count; }
    int withEntry() const { return m_withEntry; }

private:
    QMetaObject::Connection m_connection;
    int m_count = 0;
    int m_withEntry = 0;
};
