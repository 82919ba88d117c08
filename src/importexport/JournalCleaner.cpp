#include "importexport/JournalCleaner.h"

#include "importexport/SteppedEntryRepair.h"
#include "importexport/TextLines.h"
#include "platform/MarkdownDestination.h"
#include "platform/RegexReplace.h"
#include "store/Attachment.h"
#include "store/JournalEntry.h"
#include "store/LocalMediaManager.h"
#include "store/ModelContext.h"

#include <QRegularExpression>

namespace {

// Runs a stepped pass to its end and reports it: a failed read or save with the entries the batches
// before it stored.
QCoro::Task<RepairResult> runPass(ModelContext& context, SteppedEntryRepair::Steps steps,
                                  QPointer<QObject> owner) {
    QCoro::Task<SteppedEntryRepair::Outcome> running =
        SteppedEntryRepair::run(context, std::move(steps), std::move(owner));
    const SteppedEntryRepair::Outcome outcome = co_await running;
    using Status = SteppedEntryRepair::Outcome::Status;
    if (outcome.status == Status::fetchFailed || outcome.status == Status::saveFailed)
        co_return RepairResult{outcome.changed, outcome.failure, outcome.failureDetail};
    co_return RepairResult{outcome.changed, std::nullopt};
}

// A Day One link of a kind the entry cannot hold as a file ("dayone-moment:/audio/<id>", a
// sketch…): Day One's photo, video and PDF links have no kind word, or "photo", "video", "pdf" or
// "pdfAttachment".
bool isOtherDayOneKind(const QRegularExpressionMatch& match) {
    static const QRegularExpression kindWord(QStringLiteral(R"(\A/*([A-Za-z][A-Za-z0-9]*)/)"));
    if (!match.capturedView(0).contains(QLatin1String("dayone-moment:"), Qt::CaseInsensitive))
        return false;
    const QRegularExpressionMatch kind = kindWord.match(match.capturedView(2));
    if (!kind.hasMatch())
        return false;
    static const QStringList mediaKinds{QStringLiteral("photo"), QStringLiteral("video"),
                                        QStringLiteral("pdf"), QStringLiteral("pdfattachment")};
    return !mediaKinds.contains(kind.captured(1).toLower());
}

// Whether a link's destination ("(…)" after "[text]") is one of the entry's media: a Day One media
// link ("photo:", "video:", "pdf:", "dayone-moment:"), or a plain file name that the media
// folder holds or that names a picture, a video or a document as the import links them. A
// destination with any other scheme ("https:", "mailto:") or with a folder in it is a link of
// the user's.
bool isMediaDestination(QStringView destination) {
    const QString target = MarkdownDestination::read(destination.trimmed());
    static const QRegularExpression scheme(QStringLiteral(R"(\A([A-Za-z][A-Za-z0-9+.\-]*):)"));
    if (const QRegularExpressionMatch match = scheme.match(target); match.hasMatch()) {
        static const QStringList dayOne{QStringLiteral("photo"), QStringLiteral("video"),
                                        QStringLiteral("pdf"), QStringLiteral("dayone-moment")};
        return dayOne.contains(match.captured(1).toLower());
    }
    if (!LocalMediaManager::isSafeFileName(target))
        return false;
    static const QStringList mediaExtensions{
        QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("heic"),
        QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("mp4"), QStringLiteral("mov"),
        QStringLiteral("m4v"), QStringLiteral("pdf")};
    return mediaExtensions.contains(LocalMediaManager::pathExtension(target).toLower()) ||
           LocalMediaManager::shared().sourceFile(target).has_value();
}

// Whether a trimmed line is only a media reference, and so no title: a line that starts with an
// empty image mark ("![]…"), or nothing but images and links to the entry's media (an imported
// file, "[Audio recording, not imported](dayone-moment:/audio/…)", a bare Day One link). A web
// link, words beside a link, or a link to anything else is the user's writing.
// "![text](destination "title")" or "[text](…)", one level of brackets in the text, or a bare
// Day One link, each after the last: groups 1 "!", 2 the destination, 3 the bare link.
const QRegularExpression& linkAfterLink() {
    static const QRegularExpression link(
        QStringLiteral(R"(\G\s*(?:(!?)\[(?:[^\[\]\r\n]|\[[^\[\]\r\n]*\])*\]\(\s*)"
                       R"((<(?:[^<>\\\r\n]|\\.)*>|[^()\s]*))"
                       R"lit((?:\s+(?:"[^"\r\n]*"|'[^'\r\n]*'))?\s*\)|(dayone-moment:\S*)))lit"),
        QRegularExpression::CaseInsensitiveOption);
    return link;
}

bool isMediaReference(const QString& trimmed) {
    if (trimmed.startsWith(QLatin1String("![]")))
        return true;
    const QRegularExpression& link = linkAfterLink();
    qsizetype end = 0;
    bool any = false;
    for (auto it = link.globalMatch(trimmed); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedStart() != end)
            break;
        if (match.capturedStart(3) < 0 && match.capturedLength(1) == 0 &&
            !isMediaDestination(match.capturedView(2)))
            return false;
        end = match.capturedEnd();
        any = true;
    }
    return any && end == trimmed.size();
}

// Whether a line of a replaced title is nothing but links to files that `body` links already
// (the media link repair appends a link for an attachment that only the title named): moved into
// the body, it would show the same file twice.
bool isLinkedInBody(const QString& line, const QString& body) {
    const QString trimmed = line.trimmed();
    qsizetype end = 0;
    bool any = false;
    for (auto it = linkAfterLink().globalMatch(trimmed); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedStart() != end || match.capturedStart(3) >= 0)
            return false;
        const QString name = MarkdownDestination::read(match.capturedView(2).trimmed());
        if (!LocalMediaManager::isSafeFileName(name) ||
            (!body.contains(name) && !body.contains(MarkdownDestination::written(name))))
            return false;
        end = match.capturedEnd();
        any = true;
    }
    return any && end == trimmed.size();
}

QString mediaReference(const QString& altText, const QString& name) {
    const QString filename = MarkdownDestination::written(name);
    const QString extension = LocalMediaManager::pathExtension(name).toLower();
    static const QStringList images{QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
                                    QStringLiteral("heic"), QStringLiteral("gif"),  QStringLiteral("webp")};
    static const QStringList videos{QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v")};
    if (images.contains(extension))
        return QStringLiteral("![") + altText + QStringLiteral("](") + filename + QLatin1Char(')');
    if (videos.contains(extension))
        return QStringLiteral("[Video](") + filename + QLatin1Char(')');
    return QStringLiteral("[Document](") + filename + QLatin1Char(')');
}

} // namespace

namespace JournalCleaner {

QString linkedDayOneMedia(const QString& body, const QStringList& filenames) {
    // The alternative text stops at its own "]" (one level of nested brackets allowed) and the
    // target at its ")", so a link never reaches into another link on the same line.
    static const QRegularExpression dayOneLink(
        QStringLiteral(
            R"(!\[((?:[^\[\]\r\n]|\[[^\[\]\r\n]*\])*)\]\((?:photo|video|pdf|dayone-moment):/?/?([^)\r\n]*)\))"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList unlinked;
    for (const QString& name : filenames) {
        if (!body.contains(name) && !body.contains(MarkdownDestination::written(name)))
            unlinked << name;
    }
    struct Replacement {
        qsizetype start;
        qsizetype length;
        QString text;
    };
    std::vector<Replacement> replacements;
    for (auto it = dayOneLink.globalMatch(body);
         it.hasNext() && replacements.size() < size_t(unlinked.size());) {
        const QRegularExpressionMatch match = it.next();
        if (isOtherDayOneKind(match))
            continue; // a recording's link is no file of the entry's: it takes none of them
        replacements.push_back(
            {match.capturedStart(), match.capturedLength(),
             mediaReference(match.captured(1), unlinked.at(qsizetype(replacements.size())))});
    }
    QString rewritten = body;
    for (auto r = replacements.rbegin(); r != replacements.rend(); ++r)
        rewritten.replace(r->start, r->length, r->text);
    return rewritten;
}

QCoro::Task<RepairResult> fixDayOneLinks(ModelContext& context, std::function<void(int, int)> progress,
                                         QPointer<QObject> owner) {
    SteppedEntryRepair::Steps steps;
    steps.includeTrashed = true;
    steps.jobName = QStringLiteral("Normalize Media Links");
    steps.unfinishedKey = QLatin1String(unfinishedDayOneLinksKey);
    steps.repair = SteppedEntryRepair::bodyRepair([](JournalEntry& entry) -> std::optional<QString> {
        const auto& attachments = entry.attachments();
        if (attachments.empty())
            return std::nullopt;
        QStringList filenames;
        for (const auto& attachment : attachments)
            filenames << attachment->filename();
        const QString body = entry.bodyText();
        QString rewritten = linkedDayOneMedia(body, filenames);
        if (rewritten == body)
            return std::nullopt;
        return rewritten;
    });
    steps.apply = [](JournalEntry& entry, const SteppedEntryRepair::Fix& fix) {
        entry.setBodyText(fix.bodyText);
    };
    steps.yielding = std::move(progress);
    QCoro::Task<RepairResult> running = runPass(context, std::move(steps), std::move(owner));
    co_return co_await running;
}

namespace {

// The title repair of one entry, or none when its title is real text (a line is no title when it
// is empty or only a media reference).
std::optional<SteppedEntryRepair::Fix> repairedTitle(const QString& title, const QString& bodyText) {
    static const QRegularExpression headingMarks(QStringLiteral(R"(^#+\s*)"),
                                                 QRegularExpression::UseUnicodePropertiesOption);
    auto isRealText = [](const QString& line) {
        const QString trimmed = line.trimmed();
        return !trimmed.isEmpty() && !isMediaReference(trimmed);
    };
    if (isRealText(title))
        return std::nullopt;
    QStringList titleLines = TextLines::split(title);
    const QStringList lines = titleLines + TextLines::split(bodyText);
    const auto chosen = std::find_if(lines.begin(), lines.end(), isRealText);
    SteppedEntryRepair::Fix fix{bodyText, std::nullopt};
    QString& body = fix.bodyText;
    if (chosen == lines.end()) {
        fix.title = QStringLiteral("Untitled Entry");
    } else {
        const QString chosenText = chosen->trimmed();
        fix.title = QString(chosenText).remove(headingMarks);
        // The chosen line becomes the title: it is taken out of the title it came from, and
        // out of the body once, so it is not there twice.
        if (chosen - lines.begin() < titleLines.size())
            titleLines.removeAt(chosen - lines.begin());
        QStringList bodyLines = TextLines::split(body);
        const auto repeated =
            std::find_if(bodyLines.begin(), bodyLines.end(),
                         [&chosenText](const QString& line) { return line.trimmed() == chosenText; });
        if (repeated != bodyLines.end()) {
            bodyLines.erase(repeated);
            body = bodyLines.join(QLatin1Char('\n')).trimmed();
        }
    }
    // What the replaced title held (a photo's link, a placeholder, words) is never dropped:
    // it goes at the top of the body, but for links to files the body shows already.
    titleLines.removeIf([&body](const QString& line) { return isLinkedInBody(line, body); });
    const QString kept = titleLines.join(QLatin1Char('\n')).trimmed();
    if (!kept.isEmpty())
        body = body.isEmpty() ? kept : kept + QLatin1Char('\n') + body;
    return fix;
}

} // namespace

QCoro::Task<RepairResult> fixEntryTitles(ModelContext& context) {
    SteppedEntryRepair::Steps steps;
    steps.includeTrashed = true;
    steps.jobName = QStringLiteral("the title clean-up");
    steps.repair = [](JournalEntry& entry) { return repairedTitle(entry.title(), entry.bodyText()); };
    // Every entry whose title is replaced counts, also one given "Untitled Entry".
    steps.apply = [](JournalEntry& entry, const SteppedEntryRepair::Fix& fix) {
        entry.setTitle(fix.title.value_or(entry.title()));
        if (fix.bodyText != entry.bodyText())
            entry.setBodyText(fix.bodyText);
    };
    QCoro::Task<RepairResult> running = runPass(context, std::move(steps), {});
    co_return co_await running;
}

QString rewriteLegacyDayOneLinks(const QString& body) {
    // The link stands bare, or as the target of an image or a plain link: then the whole link is
    // rewritten, and every word the user wrote in it stays: its text becomes the image's
    // description (or the video link's text), and a title after the target stays with the new
    // target. A word followed by "/" after the scheme is the link's kind: only photos and videos
    // are rewritten, and links of other kinds ("audio", "pdfAttachment", "sketch"…) stay exactly
    // as written. The name must end where the link's text stops looking like a name, so a kind
    // word is never read as one ("audio" would otherwise give the name "a", and the rest of the
    // link would be left behind as text).
    //   groups 1-5: "!"?, "[" text "](" target (kind 3, name 4) title 5 ")"
    //   groups 6-7: a bare target (kind 6, name 7)
    static const QRegularExpression legacyLink(
        QStringLiteral(
            R"((!?)\[((?:[^\[\]\r\n]|\[[^\[\]\r\n]*\])*)\]\()"
            R"(dayone-moment:/*(?:([A-Za-z][A-Za-z0-9]*)/+)?([A-F0-9a-f\-]+(?:\.[a-zA-Z0-9]+)?)(?![A-Za-z0-9_/]))"
            R"lit(((?:[ \t]+(?:"[^"\r\n]*"|'[^'\r\n]*'|\([^()\r\n]*\)))?)[ \t]*\))lit"
            R"(|dayone-moment:/*(?:([A-Za-z][A-Za-z0-9]*)/+)?([A-F0-9a-f\-]+(?:\.[a-zA-Z0-9]+)?)(?![A-Za-z0-9_/]))"),
        QRegularExpression::CaseInsensitiveOption);
    return replaceEachMatch(body, legacyLink, [](const QRegularExpressionMatch& match) {
        const bool bare = match.capturedStart(4) < 0;
        const QString kind = (bare ? match.captured(6) : match.captured(3)).toLower();
        const bool video = kind == QLatin1String("video");
        if (!video && !kind.isEmpty() && kind != QLatin1String("photo"))
            return match.captured(0);
        QString file = bare ? match.captured(7) : match.captured(4);
        if (!file.contains(QLatin1Char('.')))
            file += video ? QStringLiteral(".mov") : QStringLiteral(".jpg");
        const QString text = match.captured(2);
        const QString title = match.captured(5);
        if (video)
            return QStringLiteral("[") + (text.isEmpty() ? QStringLiteral("Video") : text) +
                   QStringLiteral("](") + file + title + QLatin1Char(')');
        return QStringLiteral("![") + text + QStringLiteral("](") + file + title + QLatin1Char(')');
    });
}

QCoro::Task<RepairResult> repairLegacyDayOneLinks(ModelContext& context) {
    SteppedEntryRepair::Steps steps;
    steps.includeTrashed = true;
    steps.jobName = QStringLiteral("the Day One link repair");
    // Only bodies that hold such a link are read.
    steps.only = Predicate::contains(QStringLiteral("bodyText"), QStringLiteral("dayone-moment:"));
    steps.repair = SteppedEntryRepair::bodyRepair([](JournalEntry& entry) -> std::optional<QString> {
        const QString body = entry.bodyText();
        QString rewritten = rewriteLegacyDayOneLinks(body);
        if (rewritten == body)
            return std::nullopt;
        return rewritten;
    });
    steps.apply = [](JournalEntry& entry, const SteppedEntryRepair::Fix& fix) {
        entry.setBodyText(fix.bodyText);
        entry.setModifiedDate(fix.appliedAt);
    };
    QCoro::Task<RepairResult> running = runPass(context, std::move(steps), {});
    co_return co_await running;
}

} // namespace JournalCleaner
