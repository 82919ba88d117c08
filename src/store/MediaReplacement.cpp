#include "store/MediaReplacement.h"

#include "store/AppEvents.h"
#include "store/Attachment.h"
#include "store/LocalMediaManager.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"
#include "store/ThumbnailCache.h"

namespace MediaReplacement {

void fileReplaced(const QString& filename, ModelContext* context) {
    LocalMediaManager::shared().dropProxiesOf(filename);
    QList<QUuid> attachmentIDs;
    const QString base = LocalMediaManager::baseName(filename);
    if (!context) {
        ThumbnailCache::shared().removeAllObjects(); // unknown which: all are decoded again
    } else if (!base.isEmpty()) {
        try {
            // Names that begin with the base name, then only those of exactly that base name.
            FetchDescriptor<Attachment> named(Predicate::beginsWith(QStringLiteral("filename"), base));
            for (const auto& attachment : context->fetch(named)) {
                if (LocalMediaManager::baseName(attachment->filename()) == base)
                    attachmentIDs.append(attachment->id());
            }
        } catch (const StoreError&) {
            // Unknown which: every thumbnail is decoded again as it is next shown.
            ThumbnailCache::shared().removeAllObjects();
        }
    }
    for (const QUuid& id : std::as_const(attachmentIDs))
        ThumbnailCache::shared().removeObject(id);
    AppEvents::postMediaFileReplaced(filename, attachmentIDs);
}

} // namespace MediaReplacement
