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
// fetched) and are computed on a worker; only the newest run delivers, so figures of older rows
// never replace newer ones. One page serves every journal selected in turn.
class JournalStatsView : public QWidget {
    Q_OBJECT
public:
    JournalStatsView(std::shared_ptr<Journal> journal, EntryListRows dtos, MainWindowState* window,
                     QWidget* parent = nullptr);
    ~JournalStatsView() override;

    std::shared_ptr<Journal> journal() const { return m_journal; }
    void setJournal(std::shared_ptr<Journal> journal);
    const EntryListRows& dtos() const { return m_dtos; }
    void setDtos(EntryListRows dtos);

    const JournalStatistics::Figures& figures() const { return m_figures; }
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
    void computeStats();
    // The journal's own look (icon, name, colour, creation date), then the rows' part.
    void showJournal();
    // What the rows decide in the header and tiles: the date range, the count, the latest date.
    void showRows();
    void showFigures();
    QColor journalColor() const;

    std::shared_ptr<Journal> m_journal;
    EntryListRows m_dtos;
    MainWindowState* m_window;
    JournalStatistics::Figures m_figures;
    std::optional<QString> m_dateRange; // of the rows the figures were found over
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
