/*
 * Lays out a fixed-size guide dialog from a constant table of texts. The constructor stacks a
 * header, a scroll area and a footer, and fills the scroll area by calling helpSection() for each
 * section, which in turn calls helpRow() for each of its rows. A new tip therefore needs only a
 * new entry in the table. Colours and symbol pixmaps are worked out once, while the widgets are
 * built. The close button and the footer button both end in closeAction(), which accepts the
 * dialog.
 */
#include "window/AppHelpSheet.h"

#include "platform/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The window's text colour at 60 percent opacity, so it stays a softer version of the text on a
// light or a dark palette.
QColor secondary(const QPalette& palette) {
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.6f);
    return color;
}

// The size is relative to the label's inherited font, so the guide follows the application's font:
// at 10 points a scale of 1.35 gives 13.5. This relies on a font sized in points, as pointSizeF()
// is -1 for one sized in pixels.
QLabel* plain(const QString& text, QWidget* parent, qreal scale = 1.0, QFont::Weight weight = QFont::Normal) {
    auto* label = new QLabel(parent);
    // Needed for texts such as the one with <u>underline</u>: left to guess, QLabel could take the
    // tags for rich text and hide them.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

// Changes the palette and not the font, so it can follow plain() without undoing its size and
// weight.
void muted(QLabel* label) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondary(palette));
    label->setPalette(palette);
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    // A plain frame draws a flat line in the foreground colour, which the style sheet below takes
    // from the palette's mid tone.
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: palette(mid);"));
    return line;
}

} // namespace

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. Sections and rows appear in the order written here. Mind the order of the strings:
// a section starts with its title and then its symbol, while a row starts with its icon and then
// its name and description.
const QList<AppHelpSheet::Section>& AppHelpSheet::sections() {
    static const QList<Section> all{
        {QStringLiteral("Tips & Highlights"),
         QStringLiteral("sparkles"),
         {
             {QStringLiteral("book.closed.fill"), QStringLiteral("Multiple Journals"),
              QStringLiteral(
                  "Organize entries into distinct journals. Right-click any journal in the sidebar to "
                  "change its color, export it, or reorder them.")},
             {QStringLiteral("arrow.up.arrow.down"), QStringLiteral("Lightning Navigation"),
              QStringLiteral(
                  "Click any entry, or hold the Up or Down arrow keys to fly through thousands of entries "
                  "with zero lag.")},
             {QStringLiteral("photo.stack.fill"), QStringLiteral("Rich Media & Formatting"),
              QStringLiteral(
                  "Embed photos, videos, and PDFs directly into entries using Markdown or the formatting "
                  "toolbar.")},
             {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("Lossless Backup & Restore"),
              QStringLiteral(
                  "Export full journal backups with original media intact, and restore them anytime using "
                  "the cloud restore button in the sidebar.")},
         }},
        {QStringLiteral("Navigation & Sidebar Views"),
         QStringLiteral("sidebar.left"),
         {
             {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("This Day in History"),
              QStringLiteral("Filter and view memories created on today's date across previous years.")},
             {QStringLiteral("chart.bar.fill"), QStringLiteral("Journal Insights"),
              QStringLiteral("View total words, writing habits, streaks, and year-by-year progress.")},
             {QStringLiteral("square.grid.3x3.fill"), QStringLiteral("Mood Dot Review"),
              QStringLiteral("Visual grid overview mapping mood tracking colors over time.")},
             {QStringLiteral("sparkles"), QStringLiteral("Fortunix Engine"),
              QStringLiteral("AI-powered prompt and reflection generator for entry inspiration.")},
             {QStringLiteral("trash"), QStringLiteral("Trash"),
              QStringLiteral("Safely hold deleted entries before permanent deletion.")},
         }},
        {QStringLiteral("Middle Column Modes"),
         QStringLiteral("list.bullet.below.rectangle"),
         {
             {QStringLiteral("list.bullet"), QStringLiteral("List View"),
              QStringLiteral("Chronological list grouped by month sections with instant tag filtering.")},
             {QStringLiteral("calendar"), QStringLiteral("Calendar View"),
              QStringLiteral("Grid view highlighting entry dates for quick historical jumps.")},
             {QStringLiteral("photo.on.rectangle.angled"), QStringLiteral("Media Gallery"),
              QStringLiteral("Visual thumbnail grid of all attached photos and videos.")},
             {QStringLiteral("map"), QStringLiteral("Map Toggle"),
              QStringLiteral("Switch middle column view mode to inspect geotagged entries on a map.")},
         }},
        {QStringLiteral("Editor & Formatting Toolbar"),
         QStringLiteral("square.and.pencil"),
         {
             {QStringLiteral("square.split.2x1"), QStringLiteral("Edit vs. Preview"),
              QStringLiteral("Toggle between raw Markdown editor and rich rendered preview mode.")},
             {QStringLiteral("bold"), QStringLiteral("Text Formatting"),
              QStringLiteral("Apply **bold**, *italic*, ==highlights==, or <u>underline</u> syntax.")},
             {QStringLiteral("list.bullet"), QStringLiteral("Lists & Checkboxes"),
              QStringLiteral(
                  "Format unordered bullets (`- `), numbered lists (`1. `), or task checklists (`- [ ]`).")},
             {QStringLiteral("photo.badge.plus"), QStringLiteral("Media Inserter"),
              QStringLiteral("Insert direct inline Markdown tags (`![](filename)`) for attached photos.")},
         }},
        {QStringLiteral("Sidebar Utilities"),
         QStringLiteral("wrench.and.screwdriver"),
         {
             {QStringLiteral("wrench.and.screwdriver"), QStringLiteral("Repair & Cleanup Tool"),
              QStringLiteral(
                  "Repair missing photo links or clean raw image tags out of imported entry titles.")},
             {QStringLiteral("tag"), QStringLiteral("Tag Manager"),
              QStringLiteral("Rename, cleanup, or delete global tags across all journal entries.")},
             {QStringLiteral("square.and.arrow.down"), QStringLiteral("Day One Import"),
              QStringLiteral("Import native Day One `journal.json` archives directly.")},
         }},
    };
    return all;
}

// Builds everything up front, so showing the sheet does no further work here. The outer layout has
// no margins or spacing, which lets the dividers run from edge to edge; header, content and footer
// bring their own margins.
AppHelpSheet::AppHelpSheet(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AppHelpSheet"));
    setWindowTitle(QStringLiteral("Quillnest Guide & Tips"));
    setFixedSize(560, 600);
    const QColor accent = palette().color(QPalette::Highlight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(20, 20, 20, 20);
    auto* symbol = new QLabel(header);
    // Passing the device pixel ratio lets the symbol be made for the screen's real resolution.
    symbol->setPixmap(
        SymbolIcon::pixmap(QStringLiteral("questionmark.circle.fill"), 28, accent, devicePixelRatioF()));
    headerLayout->addWidget(symbol);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(plain(QStringLiteral("Quillnest Guide & Tips"), header, 1.35, QFont::Bold));
    auto* subtitle =
        plain(QStringLiteral("Everything you need to know about navigating and writing"), header, 0.9);
    muted(subtitle);
    titles->addWidget(subtitle);
    headerLayout->addLayout(titles);
    headerLayout->addStretch(1);
    auto* close = new QToolButton(header);
    close->setObjectName(QStringLiteral("helpCloseButton"));
    close->setAutoRaise(true);
    close->setToolTip(QStringLiteral("Close"));
    close->setIcon(SymbolIcon::icon(QStringLiteral("xmark.circle.fill"), secondary(palette())));
    close->setIconSize(QSize(20, 20));
    // Ends with the same accepted result as the footer button, so a caller can't tell the two
    // apart.
    connect(close, &QToolButton::clicked, this, &AppHelpSheet::closeAction);
    headerLayout->addWidget(close);
    layout->addWidget(header);
    layout->addWidget(divider(this));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("helpScrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Makes the content as wide as the viewport. The descriptions need this to wrap, and with the
    // horizontal bar switched off anything wider could not be reached by a scroll bar.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always there keeps the viewport's width, and so the line breaks, independent
    // of the content's height.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget(scroll);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(20, 20, 20, 20);
    contentLayout->setSpacing(20);
    for (const Section& section : sections())
        contentLayout->addWidget(helpSection(section, content));
    // Takes up spare height, so the sections keep to the top instead of spreading out.
    contentLayout->addStretch(1);
    // Called once the content has its layout and children, as QScrollArea expects; the scroll area
    // owns the content from here on.
    scroll->setWidget(content);
    // The stretch gives the scroll area the height that header and footer leave, so those two stay
    // in place while the tips scroll.
    layout->addWidget(scroll, 1);
    layout->addWidget(divider(this));

    auto* footer = new QWidget(this);
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(16, 16, 16, 16);
    footerLayout->addStretch(1);
    auto* gotIt = new QPushButton(QStringLiteral("Got it!"), footer);
    gotIt->setObjectName(QStringLiteral("gotItButton"));
    // Enter closes the sheet through this button.
    gotIt->setDefault(true);
    connect(gotIt, &QPushButton::clicked, this, &AppHelpSheet::closeAction);
    footerLayout->addWidget(gotIt);
    layout->addWidget(footer);
    // Asked for last, so the keyboard starts on this button and not on the close button or the
    // scroll area, which were created earlier.
    gotIt->setFocus();
}

// Returns a heading above a rounded card with the section's rows. The box belongs to the parent
// passed in, and the caller still has to add it to a layout.
QWidget* AppHelpSheet::helpSection(const Section& section, QWidget* parent) {
    const QColor accent = palette().color(QPalette::Highlight);
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    auto* symbol = new QLabel(box);
    symbol->setPixmap(SymbolIcon::pixmap(section.symbol, 16, accent, devicePixelRatioF()));
    heading->addWidget(symbol);
    auto* title = plain(section.title, box, 1.05, QFont::Bold);
    title->setObjectName(QStringLiteral("helpSectionTitle"));
    // From here on the local variable hides the palette() method, which is why the accent colour
    // is read at the top.
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, accent);
    title->setPalette(palette);
    heading->addWidget(title);
    heading->addStretch(1);
    layout->addLayout(heading);

    auto* card = new QFrame(box);
    card->setObjectName(QStringLiteral("helpCard"));
    // The #helpCard selector must match the object name above. It keeps the background and the
    // rounded corners on the card itself; without a selector the labels inside would take them on
    // too.
    card->setStyleSheet(
        QStringLiteral("#helpCard { background: rgba(128,128,128,0.08); border-radius: 8px; }"));
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(12, 12, 12, 12);
    cardLayout->setSpacing(10);
    for (const Row& row : section.rows)
        cardLayout->addWidget(helpRow(row, card));
    layout->addWidget(card);
    return box;
}

// Puts the symbol in a narrow column beside the name and its description. Before the scroll bar is
// taken off, the text has 560 - 40 (content margins) - 24 (card margins) - 20 (symbol) - 10
// (spacing) = 466 pixels.
QWidget* AppHelpSheet::helpRow(const Row& row, QWidget* parent) {
    auto* widget = new QWidget(parent);
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* symbol = new QLabel(widget);
    // A fixed column lines up the names of all rows, whatever the width of their symbols.
    symbol->setFixedWidth(20);
    symbol->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Lowers the symbol by 2 pixels, towards the middle of the name's line.
    symbol->setContentsMargins(0, 2, 0, 0);
    symbol->setPixmap(SymbolIcon::pixmap(row.icon, 14, secondary(palette()), devicePixelRatioF()));
    layout->addWidget(symbol, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = plain(row.name, widget, 0.95, QFont::DemiBold);
    name->setObjectName(QStringLiteral("helpRowName"));
    texts->addWidget(name);
    auto* desc = plain(row.desc, widget, 0.88);
    desc->setObjectName(QStringLiteral("helpRowDesc"));
    // Without wrapping, a long description would ask for its full length on one line and widen the
    // content past the viewport.
    desc->setWordWrap(true);
    muted(desc);
    texts->addWidget(desc);
    // The texts take the remaining width, so the symbol column does not grow.
    layout->addLayout(texts, 1);
    return widget;
}
