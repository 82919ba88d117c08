#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>

// A failure of an import, a backup or a restore, with the description the user is shown
// ("Import failed: " + description()). Store errors pass through unchanged as StoreError; both
// derive from std::runtime_error, whose what() is the description in UTF-8.
class ImportExportError : public std::runtime_error {
public:
    ImportExportError(QString domain, int code, const QString& description)
        : std::runtime_error(description.toStdString()), m_domain(std::move(domain)), m_code(code),
          m_description(description) {}

    // The area that failed ("JournalExporter", "DayOneExport", "File"…) and its code there.
    QString domain() const { return m_domain; }
    int code() const { return m_code; }
    QString description() const { return m_description; }

    // Media an import that ends with this error did not bring over, although entries that point
    // at them stay ("<name>: <reason>").
    const QStringList& unimportedMedia() const { return m_unimportedMedia; }
    void setUnimportedMedia(const QStringList& media) { m_unimportedMedia = media; }

private:
    QString m_domain;
    int m_code;
    QString m_description;
    QStringList m_unimportedMedia;
};
