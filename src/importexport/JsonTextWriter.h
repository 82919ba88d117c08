#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// Writes indented JSON text straight into a buffer, for the large files of a backup: Qt's JSON
// classes build the whole document as values first, which costs several times the memory and
// grows faster than the document. Keys are written in the order the caller gives them (backups
// give them sorted). Strings are escaped as JSON requires, "/" included.
class JsonTextWriter {
public:
    explicit JsonTextWriter(qsizetype expectedBytes = 0);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The key of the next value inside an object.
    void key(const char* name);
    void key(const QString& name);

    void value(const QString& text);
    void value(bool flag);
    // Throws ImportExportError for a number that is not finite: JSON has no form for it.
    void value(double number);
    void null();
    // Key and value when the value is there; nothing otherwise.
    template <class T> void field(const char* name, const std::optional<T>& optional) {
        if (!optional)
            return;
        key(name);
        value(*optional);
    }

    // The text, ending in a line break.
    QByteArray finish();

private:
    void beforeValue();
    void newline();
    void appendString(const QString& text);

    QByteArray m_out;
    // One level per open container: whether something was written in it yet.
    std::vector<bool> m_filled;
    bool m_afterKey = false;
};
