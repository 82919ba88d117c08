#pragma once

#include "entrylist/EntryRowBuilder.h"
#include "platform/Cancellation.h"

#include <QFuture>
#include <QObject>
#include <QUuid>

#include <memory>
#include <optional>

class ModelContainer;
class NavigationState;

// The newest rows of the journal a window is about to show, read while the window is still being
// built: the entry column that then shows that journal takes this read instead of starting its
// own, and its first frame can show the rows.
//
// A read ahead lives with the window's navigation state and is taken at most once. It is let go,
// never to be used, as soon as any entry or tag change is announced before it is taken (its rows
// could miss it), or when another journal or store asks for it; the read itself is bounded (one
// first page) and stops when let go.
class FirstPageAhead : public QObject {
    Q_OBJECT

public:
    using Page = QFuture<std::optional<EntryRowBuilder::JournalRows>>;

    // Starts reading the first `count` rows of `journalID` for the window of `navState`, in place
    // of an earlier read ahead of that window.
    static void start(NavigationState* navState, const std::shared_ptr<ModelContainer>& container,
                      const QUuid& journalID, int count);
    // The read ahead of this window for exactly this store, journal and count, taken; none when
    // there is none for them (or it was let go). Whatever is taken or not, none is left behind.
    static std::optional<Page> take(NavigationState* navState, const ModelContainer& container,
                                    const QUuid& journalID, int count);

    ~FirstPageAhead() override;

private:
    FirstPageAhead(NavigationState* navState, const std::shared_ptr<ModelContainer>& container,
                   const QUuid& journalID, int count);
    static FirstPageAhead* of(NavigationState* navState);
    void letGo();

    const ModelContainer* m_container;
    QUuid m_journalID;
    int m_count;
    CancellationToken m_stop;
    Page m_page;
};
