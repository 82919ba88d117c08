/*
 * Builds plain AttributedText values, compares them, and writes them out as HTML. toHtml() walks
 * the runs in order, copying the plain text between them and wrapping each run in its link and
 * style tags. Body text and link destinations both pass through appendEscaped(), so neither can
 * add markup of its own.
 */
#include "markdown/AttributedText.h"

#include <algorithm>

namespace {

void appendEscaped(QString& html, QStringView text) {
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '<':
            html += QLatin1String("&lt;");
            break;
        case '>':
            html += QLatin1String("&gt;");
            break;
        case '&':
            html += QLatin1String("&amp;");
            break;
        case '"':
            html += QLatin1String("&quot;");
            break;
        case '\'':
            html += QLatin1String("&#39;");
            break;
        case '\n':
            html += QLatin1String("<br>");
            break;
        default:
            html += c;
        }
    }
}

struct Tag {
    InlineStyle style;
    const char* open;
    const char* close;
};

// The order sets the nesting: earlier entries open first and so lie outside later ones.
constexpr Tag tags[] = {
    {InlineStyle::Strong, "<b>", "</b>"},
    {InlineStyle::Emphasis, "<i>", "</i>"},
    {InlineStyle::Code, "<code>", "</code>"},
    {InlineStyle::Strikethrough, "<s>", "</s>"},
    {InlineStyle::Underline, "<u>", "</u>"},
    {InlineStyle::Highlight, "<span style=\"background-color: #fff59d;\">", "</span>"},
};

} // namespace

// The text is stored as converted characters with no runs, so all of it is plain.
AttributedText::AttributedText(const QString& text)
    : m_storage(new AttributedTextStorage{{}, {}, text, {}, {}}), m_length(text.size()) {}

bool AttributedText::operator==(const AttributedText& other) const {
    // Links and images are compared by destination, not by index, as two storages may number the
    // same destination differently.
    const auto same = [this, &other](const TextRun& a, const TextRun& b) {
        return a.start == b.start && a.length == b.length && a.styles == b.styles &&
               link(a) == other.link(b) && image(a) == other.image(b);
    };
    return text() == other.text() && std::ranges::equal(runs(), other.runs(), same);
}

QString AttributedText::toHtml() const {
    const QStringView text = this->text();
    QString html;
    html.reserve(text.size() + 64 + qsizetype(runs().size()) * 32);
    html += QLatin1String("<span style=\"white-space: pre-wrap;\">");
    // The end of the text written so far. Runs are in order and do not overlap, so the slice from
    // here to the next run never has a negative length.
    qsizetype position = 0;
    for (const TextRun& run : runs()) {
        appendEscaped(html, text.sliced(position, run.start - position));
        const QString href = link(run);
        if (!href.isEmpty()) {
            html += QLatin1String("<a href=\"");
            appendEscaped(html, href);
            html += QLatin1String("\">");
        }
        for (const Tag& tag : tags) {
            if (run.styles.testFlag(tag.style))
                html += QLatin1String(tag.open);
        }
        appendEscaped(html, text.sliced(run.start, run.length));
        // Closed in reverse order to nest properly: strong and emphasis together give
        // <b><i>text</i></b>.
        for (auto it = std::rbegin(tags); it != std::rend(tags); ++it) {
            if (run.styles.testFlag(it->style))
                html += QLatin1String(it->close);
        }
        if (!href.isEmpty())
            html += QLatin1String("</a>");
        position = run.start + run.length;
    }
    // The plain text after the last run, or the whole text when there are no runs.
    appendEscaped(html, text.sliced(position));
    html += QLatin1String("</span>");
    return html;
}
