/*
 * Builds random Markdown for benchmarks from a fixed word list. makeBody first makes twelve
 * attachments, then has a Writer append whole blocks until the text is long enough in UTF-8;
 * makeBodies takes only the attachments of such a body and cuts each of its texts to a UTF-16
 * length. A Writer draws its choices from one generator, so adding, removing or reordering a pick
 * changes the text that follows for a given seed.
 */
#include "support/MarkdownBodyGenerator.h"

#include <random>

namespace MarkdownBodyGenerator {

namespace {

// Some words are not ASCII, so UTF-8 and UTF-16 lengths differ: 夏 is three bytes but one UTF-16
// unit. No word needs a surrogate pair, so makeBodies can cut anywhere without splitting a
// character.
const char* const words[] = {
    "the",      "morning", "coffee", "walked",  "river",    "quiet", "today",  "wrote",    "friends",
    "evening",  "light",   "rain",   "garden",  "notes",    "café",  "über",   "naïve",    "train",
    "window",   "letter",  "mother", "laughed", "mountain", "bread", "slowly", "city",     "book",
    "remember", "summer",  "tired",  "happy",   "because",  "again", "夏",     "tomorrow", "music",
};

class Writer {
public:
    Writer(quint32 seed, const QList<AttachmentSnapshot>& attachments)
        : m_random(seed), m_attachments(attachments) {}

    // Gives 0 to bound - 1, both included. The bound must be at least 1, so callers check a list
    // for emptiness before picking from it.
    int pick(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(m_random); }

    QString word() { return QString::fromUtf8(words[pick(int(std::size(words)))]); }

    QString sentence() {
        QString s;
        // 6 to 17 words. Six of the 24 cases below add markup, so about one word in four is
        // marked.
        const int count = 6 + pick(12);
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                s += u' ';
            const QString w = word();
            switch (pick(24)) {
            case 0:
                s += QStringLiteral("**") + w + QStringLiteral("**");
                break;
            case 1:
                s += u'*' + w + u'*';
                break;
            case 2:
                s += u'_' + w + u'_';
                break;
            case 3:
                s += u'`' + w + u'`';
                break;
            case 4:
                s += QStringLiteral("[") + w + QStringLiteral("](https://example.com/") + w + u')';
                break;
            case 5:
                s += QStringLiteral("~~") + w + QStringLiteral("~~");
                break;
            default:
                s += w;
            }
        }
        s += pick(5) == 0 ? u'!' : u'.';
        return s;
    }

    QString mediaReference() {
        // With attachments, about two references in three name a real one; the others name a file
        // that no attachment has, so the lookup that fails is exercised too.
        if (!m_attachments.isEmpty() && pick(3) != 0) {
            const AttachmentSnapshot& a = m_attachments[pick(int(m_attachments.size()))];
            return QStringLiteral("![](") +
                   (a.typeRaw == u"video" ? QStringLiteral("video:") : QStringLiteral("photo:")) +
                   a.filename + u')';
        }
        return QStringLiteral("![](photo:MISSING-%1.jpg)").arg(pick(1000));
    }

    void appendBlock(QString& text) {
        // The bounds below are running totals out of 100: 38 paragraphs, 14 bullet lists, 7
        // numbered lists, 5 task lists, 7 quotes, 7 headings, 5 code fences, 12 media references
        // and 5 rules. A kind of 55, for example, gives a numbered list. To change one share, move
        // every bound after it.
        const int kind = pick(100);
        if (kind < 38) {
            const int lines = 1 + pick(4);
            for (int i = 0; i < lines; ++i)
                text += sentence() + u'\n';
        } else if (kind < 52) {
            // Each item picks its own indent of 0, 2 or 4 spaces, whatever the item before it had.
            const int items = 2 + pick(4);
            for (int i = 0; i < items; ++i)
                text += QString(2 * pick(3), u' ') +
                        (pick(4) == 0 ? QStringLiteral("* ") : QStringLiteral("- ")) + sentence() + u'\n';
        } else if (kind < 59) {
            const int items = 2 + pick(4);
            for (int i = 0; i < items; ++i)
                text += QString::number(i + 1) + QStringLiteral(". ") + sentence() + u'\n';
        } else if (kind < 64) {
            text += QStringLiteral("- [ ] ") + sentence() + QStringLiteral("\n  - [x] ") + sentence() + u'\n';
        } else if (kind < 71) {
            const int lines = 1 + pick(3);
            for (int i = 0; i < lines; ++i)
                text += QStringLiteral("> ") + sentence() + u'\n';
        } else if (kind < 78) {
            text += QString(1 + pick(3), u'#') + u' ' + word() + u' ' + word() + u'\n';
        } else if (kind < 83) {
            text += QStringLiteral(
                "```swift\nlet total = items.reduce(0, +)\nprint(\"**not bold**\", total)\n```\n");
        } else if (kind < 95) {
            text += u'\n' + mediaReference() + u'\n';
        } else {
            text += QStringLiteral("---\n");
        }
        // The blank line ends the block. Without it a following "---" would turn a paragraph into
        // a heading, and a paragraph after a quote would be read as part of it.
        text += u'\n';
    }

private:
    std::mt19937 m_random;
    // Held by reference, so the list must outlive the writer; never pass a temporary.
    const QList<AttachmentSnapshot>& m_attachments;
};

} // namespace

Body makeBody(qsizetype utf8Bytes, quint32 seed) {
    Body body;
    // A generator of its own, though with the same seed: the number of draws the ids take does not
    // shift the writer's text.
    std::mt19937 idRandom(seed);
    for (int i = 0; i < 12; ++i) {
        // The braces make the draws run from left to right. The fixed bits mark a random (version
        // 4) UUID, and the last byte is the index, so ids within one body never collide.
        const QUuid id{uint(idRandom()),
                       ushort(idRandom()),
                       ushort(0x4000 | (idRandom() & 0x0FFF)),
                       uchar(0x80),
                       uchar(1),
                       uchar(2),
                       uchar(3),
                       uchar(4),
                       uchar(5),
                       uchar(6),
                       uchar(i)};
        // Indexes 3, 7 and 11 are videos, the other nine photos.
        const bool video = i % 4 == 3;
        body.attachments.append(
            {id, id.toString(QUuid::WithoutBraces).toUpper() + QLatin1String(video ? ".MOV" : ".jpg"),
             video ? QStringLiteral("video") : QStringLiteral("photo")});
    }
    Writer writer(seed, body.attachments);
    qsizetype bytes = 0;
    while (bytes < utf8Bytes) {
        const qsizetype before = body.text.size();
        writer.appendBlock(body.text);
        // Only the new block is converted, so a long body is not encoded again for each block. The
        // loop stops between blocks, so the text may pass the target by part of one.
        bytes += QStringView(body.text).sliced(before).toUtf8().size();
    }
    return body;
}

QList<QString> makeBodies(int count, qsizetype utf16Length, quint32 seed) {
    QList<QString> bodies;
    bodies.reserve(count);
    // A target of 0 bytes skips the text loop and leaves just the attachments. They need a name
    // here because the writer refers to them.
    const QList<AttachmentSnapshot> attachments = makeBody(0, seed).attachments;
    // One writer serves all the bodies, so they differ from each other and each depends on those
    // before it.
    Writer writer(seed, attachments);
    for (int i = 0; i < count; ++i) {
        QString text;
        while (text.size() < utf16Length)
            writer.appendBlock(text);
        // The cut may fall inside a block, leaving a fence or an emphasis open.
        text.truncate(utf16Length);
        bodies.append(text);
    }
    return bodies;
}

} // namespace MarkdownBodyGenerator
