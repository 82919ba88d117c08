#pragma once

#include <QList>
#include <QString>
#include <QUuid>

#include <cstddef>

// A ready-made Markdown skeleton that the editor appends to an entry's body. The six built-in
// ones are constants of the program: not stored, not editable, not translated.
struct EntryTemplate {
    QUuid id;                // made afresh each run; identifies the template in menus
    QString name;            // the menu title
    QString iconName;        // symbol name shown beside the title (see SymbolIcon)
    QString markdownContent; // appended to the body; never ends with a line feed

    bool operator==(const EntryTemplate&) const = default;

    // The six built-in templates, in menu order. Built once on first use (thread-safe) and never
    // changed, so their ids hold for the whole run.
    static const QList<EntryTemplate>& builtInTemplates();

    // `body` with this template appended after a separator that leaves exactly one empty line
    // between what was written and the template: none after an empty body or one ending in two
    // line feeds, one line feed after a body ending in one, two otherwise. A body of spaces is
    // not empty.
    QString appendedTo(const QString& body) const;
};

size_t qHash(const EntryTemplate& entryTemplate, size_t seed = 0) noexcept;
