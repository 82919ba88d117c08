#pragma once

#include "store/EntryChanges.h"

#include <memory>

class JournalEntry;
class ModelContext;
class NavigationState;

namespace TrashRestore {

// Where the user asked for the entry back.
enum class From {
    // The banner over the open entry: the entry is stamped (so a phone hears of it), and it is
    // the entry being read.
    openEntryBanner,
    // A row of the trash list (its button or its menu): every field but the trash date stays as
    // it was, and the selection is not touched.
    trashList,
};

// Takes the entry out of the trash. When the entry is the one open, it is then written in at
// once: the keyboard goes to the end of its body (the read-only text left no caret the user saw,
// and keys would otherwise go on to the list or nowhere). A row restored while another entry is
// open leaves the keyboard where it was. The caller tells the user of a refused save.
EntryChanges::Outcome restore(ModelContext& context, const std::shared_ptr<JournalEntry>& entry,
                              NavigationState* navState, From from);

} // namespace TrashRestore
