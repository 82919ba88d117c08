#pragma once

#include "store/ModelContext.h"

#include <QString>

class QMessageBox;
class QWidget;
class StoreError;

// How a view says that one of its own changes could not be stored (a full disk, a read-only
// store): the change is taken back, so the view shows what the store holds, and an alert opens
// over the window the user is in, saying what was not saved and why. Nothing is left pending for
// a later save to store behind the user's back.
namespace SaveFailureAlert {

// Opens the alert over the window of `where` (window-modal; it deletes itself when closed; with
// no `where`, over the active window) with
// the text "<what>: <the error's reason>", as in "The icon could not be saved: the disk is
// full.", and prints the store's own words. Its object name is "saveFailureAlert".
QMessageBox* show(QWidget* where, const QString& what, const StoreError& error);
// The same for a failure whose reason is given in the user's words already.
QMessageBox* show(QWidget* where, const QString& what, const QString& reason);

// Saves `context`. When that fails, takes back what was changed since `mark` (others' pending
// work stays as it was), opens the alert over `where` and returns false.
bool saveOrShow(QWidget* where, ModelContext& context, const ModelContext::PendingMark& mark,
                const QString& what);

} // namespace SaveFailureAlert
