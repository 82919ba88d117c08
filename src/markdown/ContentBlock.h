#pragma once

#include "markdown/AttachmentSnapshot.h"
#include "markdown/AttributedText.h"
#include "platform/Cancellation.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <variant>

// One block of an entry body as the preview draws it. The body's block structure is decided line
// by line by parseBlocks; only the text inside a block goes through inline Markdown.
// Plain values throughout: a parse may run on any thread and its result be handed to another.
struct ContentBlock {
    struct Paragraph {
        AttributedText text;
        bool operator==(const Paragraph&) const = default;
    };
    struct Quote {
        AttributedText text;
        bool operator==(const Quote&) const = default;
    };
    struct CodeBlock {
        QString text; // as written between the fences, no inline Markdown
        bool operator==(const CodeBlock&) const = default;
    };
    struct Header {
        AttributedText text;
        int level = 1; // 1 to 6
        bool operator==(const Header&) const = default;
    };
    // A media reference naming one of the entry's attachments (photo, animated image, video or
    // document alike).
    struct Photo {
        AttachmentSnapshot attachment;
        bool operator==(const Photo&) const = default;
    };
    struct BulletItem {
        AttributedText text;
        qsizetype level = 0;
        bool operator==(const BulletItem&) const = default;
    };
    struct NumberItem {
        AttributedText text;
        qint64 number = 1;
        qsizetype level = 0;
        bool operator==(const NumberItem&) const = default;
    };
    struct TaskItem {
        AttributedText text;
        bool isChecked = false;
        qsizetype level = 0;
        bool operator==(const TaskItem&) const = default;
    };
    struct Divider {
        bool operator==(const Divider&) const = default;
    };
    using BlockKind =
        std::variant<Paragraph, Quote, CodeBlock, Header, Photo, BulletItem, NumberItem, TaskItem, Divider>;

    // Fresh on every parse: a block's identity does not survive a re-parse.
    QUuid id;
    BlockKind kind;

    // The blocks of a body in document order, with media references matched against the given
    // attachments (by file name or id, ignoring case, the first match winning). Every text gives
    // a list, possibly empty; nullopt means only that the parse was cancelled, and then no
    // partial list exists. Cancellation is looked at before every line. Reads nothing but its
    // arguments, so it may run on any thread.
    [[nodiscard]] static std::optional<QList<ContentBlock>>
    parseBlocks(const QString& text, const QList<AttachmentSnapshot>& attachments,
                const CancellationToken& cancellation = {});

    // The same, asking `isCancelled` before every line (for callers that cancel by a newer
    // request's ticket rather than a token).
    using CancellationCheck = std::function<bool()>;
    [[nodiscard]] static std::optional<QList<ContentBlock>>
    parseBlocks(const QString& text, const QList<AttachmentSnapshot>& attachments,
                const CancellationCheck& isCancelled);

private:
    static std::optional<QList<ContentBlock>> parse(const QString& text,
                                                    const QList<AttachmentSnapshot>& attachments,
                                                    const CancellationCheck& isCancelled,
                                                    bool* loneSurrogate);
};
