#include "importexport/TagResolver.h"

#include "importexport/ImportUndoLog.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"
#include "store/Tag.h"

TagResolver::TagResolver(ModelContext& context, ImportUndoLog& undo) : m_context(context), m_undo(undo) {
    try {
        for (const auto& tag : context.fetch(FetchDescriptor<Tag>()))
            remember(tag);
    } catch (const StoreError&) {
        // No stored tags to join; names that exist are still found before a tag is created.
    }
}

bool TagResolver::usable(const std::shared_ptr<Tag>& tag) const {
    return tag && tag->modelContext() == &m_context && !tag->isDeleted();
}

void TagResolver::remember(const std::shared_ptr<Tag>& tag) {
    m_exact.insert(tag->name(), tag);
    const QString folded = tag->name().toLower();
    if (!usable(m_folded.value(folded)))
        m_folded.insert(folded, tag);
}

std::shared_ptr<Tag> TagResolver::resolve(const QString& name) {
    if (auto tag = m_exact.value(name); usable(tag))
        return tag;
    if (auto tag = m_folded.value(name.toLower()); usable(tag))
        return tag;
    // Another part of the program may have made the tag while the job yielded: the store
    // holds each name once, so look before making it.
    FetchDescriptor<Tag> byName(Predicate::equal(QStringLiteral("name"), name));
    byName.fetchLimit = 1;
    std::shared_ptr<Tag> tag;
    try {
        const auto found = m_context.fetch(byName);
        if (!found.empty())
            tag = found.front();
    } catch (const StoreError&) {
    }
    if (!tag) {
        tag = Tag::make(name);
        m_context.insert(tag);
        m_undo.addTag(tag);
    }
    remember(tag);
    return tag;
}
