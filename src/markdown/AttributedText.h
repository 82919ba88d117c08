#pragma once

#include <QExplicitlySharedDataPointer>
#include <QFlags>
#include <QList>
#include <QSharedData>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <span>

// Text styles of the inline Markdown marks. Several may hold at once (strong inside a link).
enum class InlineStyle : quint8 {
    Emphasis = 1 << 0,      // *a* or _a_
    Strong = 1 << 1,        // **a** or __a__
    Code = 1 << 2,          // `a`
    Strikethrough = 1 << 3, // ~~a~~
    Highlight = 1 << 4,     // ==a==, written by the toolbar's "Highlight"
    Underline = 1 << 5,     // <u>a</u>, written by the toolbar's "Underline"
};
Q_DECLARE_FLAGS(InlineStyles, InlineStyle)
Q_DECLARE_OPERATORS_FOR_FLAGS(InlineStyles)

// One stretch of AttributedText::text() that carries attributes. Positions are UTF-16 offsets.
struct TextRun {
    qsizetype start = 0;
    qsizetype length = 0;
    InlineStyles styles;
    // The innermost link around the run and the innermost image whose description the run
    // belongs to, as indexes for AttributedText::link() and image(); -1 when there is none.
    qint32 link = -1;
    qint32 image = -1;

    bool hasSameAttributes(const TextRun& other) const {
        return styles == other.styles && link == other.link && image == other.image;
    }
};
Q_DECLARE_TYPEINFO(TextRun, Q_PRIMITIVE_TYPE);

// Where the characters and runs of AttributedText values live. All texts converted in one parse
// of a body share one storage, so a long body costs a few allocations rather than several per
// block. It only grows while its parse runs and never changes afterwards.
struct AttributedTextStorage : QSharedData {
    QString source;     // the body itself: texts that need no conversion are slices of it
    QString characters; // converted texts
    QList<TextRun> runs;
    QStringList destinations; // of links and images
};

// Text after inline Markdown conversion: the visible characters (every space and line break of
// the source kept) and the attributed runs over them, in order, not overlapping, never empty and
// never two neighbours with the same attributes. Text outside every run is plain.
// A plain value: cheap to copy and safe to hand from a worker thread to the main thread. The
// views it gives are valid as long as the value (or a copy of it) lives.
class AttributedText {
public:
    AttributedText() = default;
    explicit AttributedText(const QString& text);

    QStringView text() const {
        if (!m_storage)
            return {};
        return QStringView(m_inSource ? m_storage->source : m_storage->characters).sliced(m_offset, m_length);
    }
    std::span<const TextRun> runs() const {
        return m_storage
                   ? std::span<const TextRun>(m_storage->runs.constData() + m_firstRun, size_t(m_runCount))
                   : std::span<const TextRun>();
    }
    bool isEmpty() const { return m_length == 0; }

    // The destination of the run's link, or empty when it is in no link.
    QString link(const TextRun& run) const { return destination(run.link); }
    // The source of the image the run describes, or empty. Images are never fetched from here:
    // only attachments are shown as pictures.
    QString image(const TextRun& run) const { return destination(run.image); }

    // The text as an HTML fragment for rich-text widgets: every character of the body is escaped,
    // spaces and line breaks are kept, links keep their escaped destination, image references
    // show only their description.
    QString toHtml() const;

    bool operator==(const AttributedText& other) const;

private:
    friend class InlineMarkdownParser;
    QString destination(qint32 index) const {
        return index >= 0 && m_storage ? m_storage->destinations.value(index) : QString();
    }

    AttributedText(const QExplicitlySharedDataPointer<AttributedTextStorage>& storage, bool inSource,
                   qsizetype offset, qsizetype length, qsizetype firstRun, qsizetype runCount)
        : m_storage(storage), m_offset(offset), m_length(length), m_firstRun(firstRun), m_runCount(runCount),
          m_inSource(inSource) {}

    QExplicitlySharedDataPointer<AttributedTextStorage> m_storage;
    qsizetype m_offset = 0;
    qsizetype m_length = 0;
    qsizetype m_firstRun = 0;
    qsizetype m_runCount = 0;
    bool m_inSource = false;
};
