#pragma once

#include <QString>

class ModelContext;

// A media file written anew under a name (an upload from the companion app over a file of that
// name): nothing made from the file that had the name may stand for it any longer. Its proxies go,
// the cached thumbnails of the attachments it stands for go, and the views are told
// (AppEvents::mediaFileReplaced) so they show those attachments as the file is now.
//
// The attachments it stands for are those whose file has its base name: their thumbnails are read
// from "<base>_proxy.jpeg", whichever file of that base name it was made from. Main thread, right
// after the file was put in place.
namespace MediaReplacement {

void fileReplaced(const QString& filename, ModelContext* context);

} // namespace MediaReplacement
