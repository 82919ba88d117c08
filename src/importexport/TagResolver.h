#pragma once

#include <QHash>
#include <QString>

#include <memory>

class ImportUndoLog;
class ModelContext;
class Tag;

// Turns tag names of an import or a restore into stored tags with one fetch per job: a name
// joins the tag of exactly that name, else the tag of the same name in another letter case,
// else a new tag in the name's own case, which later names then join too.
class TagResolver {
public:
    // Reads every tag of the context (stored and pending); a failed read counts as no tags.
    TagResolver(ModelContext& context, ImportUndoLog& undo);

    // The tag for `name` (taken as it is; callers trim). New tags go into the context and the
    // undo log.
    std::shared_ptr<Tag> resolve(const QString& name);

private:
    bool usable(const std::shared_ptr<Tag>& tag) const;
    void remember(const std::shared_ptr<Tag>& tag);

    ModelContext& m_context;
    ImportUndoLog& m_undo;
    QHash<QString, std::shared_ptr<Tag>> m_exact;
    QHash<QString, std::shared_ptr<Tag>> m_folded; // lower-case name → first tag seen
};
