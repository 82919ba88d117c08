#pragma once

#include "insights/JournalStatistics.h"
#include "navigation/EntryListDTO.h"
#include "platform/LatestOnly.h"
#include "platform/Popover.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>

class WrapAnywhereLabel;
class Journal;
class JournalIconButton;
class MainWindowState;
class ModelContext;
class QLabel;
class QVBoxLayout;
class StatCardView;
class TagCloudView;

// The statistics page of the selected journal, in the detail column while no entry is selected:
// on a dark page lit by the journal's colour, its icon (a button that opens the icon picker), its
// name and the span of its entries' dates, six tiles and a cloud of its most used tags.
//
// The figures come from the journal's cached entry-list rows (handed in through setDtos, never
// fetched). New rows that differ from the rows shown in up to tens of thousands of places (an
// edit, a sync's new entries) change the figures at once, by those rows alone, in the turn the
// rows change, as the list and the sidebar do; other rows (another journal, a
// reload) are counted on a worker, one count at a time, the last one brought to the newest rows
// when it delivers, so figures of older rows never replace newer ones. One page serves every
// journal selected in turn.
//
// Every figure on the page belongs to the same rows. New rows of the journal shown keep the
// figures of its previous rows until their own run delivers, then all of them change together;
// another journal, or rows not read yet, show each figure not known yet ("—") as such, never a
// value of other rows. The rows are newest first, so the count, the newest date and the date
// range are read from them at once; the rest comes with the run.
class JournalStatsView : public QWidget {
    Q_OBJECT
public:
    // No rows (nullopt): the journal's rows are not read yet.
    JournalStatsView(std::shared_ptr<Journal> journal, std::optional<EntryListRows> dtos,
                     MainWindowState* window, QWidget* parent = nullptr);
    ~JournalStatsView() override;

    std::shared_ptr<Journal> journal() const { return m_journal; }
    void setJournal(std::shared_ptr<Journal> journal);
    // The rows last handed in; empty while they are not known.
    const EntryListRows& dtos() const { return m_dtos; }
    bool hasDtos() const { return m_hasDtos; }
    // The journal's rows, or nullopt while they are not read yet (the page then keeps what it
    // shows of this journal, or shows it as not known).
    void setDtos(std::optional<EntryListRows> dtos);
    void setDtos(EntryListRows dtos) { setDtos(std::optional<EntryListRows>(std::move(dtos))); }

    // The figures shown, of the rows shown; zeros while none are shown.
    const JournalStatistics::Figures& figures() const { return m_figures; }
    // Whether the page shows figures of rows (all of them of the same rows).
    bool showsFigures() const { return m_shown.has_value(); }
    // Whether the figures shown are those of the rows last handed in.
    bool showsFiguresOfDtos() const;
    bool isShowingIconPicker() const { return m_iconPicker != nullptr; }
    QWidget* iconButton() const;
    Popover* iconPicker() const { return m_iconPicker; }

    void showIconPicker();
    // Makes the symbol the journal's icon, saves it at once and closes the picker.
    void selectIcon(const QString& symbolName);

signals:
    // A run of the figures delivered.
    void statsComputed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Counts the rows handed in on a worker, unless a count runs already.
    void computeStats();
    // Shows the figures of the rows handed in, made from `tally`, the tally of the rows `from`,
    // when the two lists differ in few enough rows; false (nothing changed) otherwise. The tally
    // is patched where it is (the one kept, or one just counted), never copied: a copy of a large
    // journal's tally is a copy of its every day.
    bool followRows(const EntryListRows& from, JournalStatistics::Tally& tally);
    // Today, or the time zone, changed: the figures are made again for it.
    void followToday();
    // Nothing of the journal's rows is known: what is shown goes, and runs under way are dropped.
    void forgetRows();
    // The journal's own look (icon, name, colour), then what is known of its rows.
    void showJournal();
    // What is known of the rows in the header, the tiles and the tag cloud.
    void showRows();
    QColor journalColor() const;

    std::shared_ptr<Journal> m_journal;
    EntryListRows m_dtos;
    bool m_hasDtos = false;
    MainWindowState* m_window;
    // The rows whose figures are shown, once a run over them has delivered.
    std::optional<EntryListRows> m_shown;
    JournalStatistics::Figures m_figures;
    // What the figures shown are made of, kept to follow a change of a few rows.
    std::optional<JournalStatistics::Tally> m_tally;
    bool m_runInFlight = false;
    QColor m_styledColor; // the colour the style sheets were last made for
    LatestOnly m_runs;
    QWidget* m_topSpacer;
    JournalIconButton* m_iconButton;
    WrapAnywhereLabel* m_name;
    QWidget* m_rangeBadge;
    QLabel* m_rangeText;
    QLabel* m_created;
    StatCardView* m_tiles[6];
    QWidget* m_tagsPanel;
    QLabel* m_tagsHeadingSymbol;
    TagCloudView* m_tagCloud;
    QPointer<Popover> m_iconPicker;
};
