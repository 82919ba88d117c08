/*
 * Builds indented JSON in one byte buffer as the caller walks its data. A begin call pushes a flag
 * on m_filled, each key or value goes through beforeValue for its comma and line, and the matching
 * end call pops the flag. Inside an object a key must precede its value, and finish comes last,
 * once the containers are closed.
 */
#include "importexport/JsonTextWriter.h"

#include "importexport/ImportExportError.h"

#include <QLocale>

#include <cmath>

JsonTextWriter::JsonTextWriter(qsizetype expectedBytes) {
    m_out.reserve(expectedBytes);
}

void JsonTextWriter::newline() {
    m_out += '\n';
    m_out.append(qsizetype(m_filled.size()) * 2, ' ');
}

// A value after a key stays on the key's line, and the outermost value gets no break. For 1 and 2
// in an array, the first finds the flag false and gets only a new line; the second finds it true
// and gets a comma first.
void JsonTextWriter::beforeValue() {
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_filled.empty())
        return;
    if (m_filled.back())
        m_out += ',';
    m_filled.back() = true;
    newline();
}

void JsonTextWriter::beginObject() {
    beforeValue();
    m_out += '{';
    m_filled.push_back(false);
}

void JsonTextWriter::endObject() {
    // The level is popped before newline, so the closing brace lines up with the line that opened
    // the object. An empty object stays "{}".
    const bool filled = m_filled.back();
    m_filled.pop_back();
    if (filled)
        newline();
    m_out += '}';
}

void JsonTextWriter::beginArray() {
    beforeValue();
    m_out += '[';
    m_filled.push_back(false);
}

void JsonTextWriter::endArray() {
    const bool filled = m_filled.back();
    m_filled.pop_back();
    if (filled)
        newline();
    m_out += ']';
}

void JsonTextWriter::key(const char* name) {
    key(QString::fromLatin1(name));
}

void JsonTextWriter::key(const QString& name) {
    beforeValue();
    appendString(name);
    m_out += " : ";
    m_afterKey = true;
}

void JsonTextWriter::value(const QString& text) {
    beforeValue();
    appendString(text);
}

void JsonTextWriter::value(bool flag) {
    beforeValue();
    m_out += flag ? "true" : "false";
}

void JsonTextWriter::value(double number) {
    // Checked before beforeValue, so a refused number adds nothing to the buffer.
    if (!std::isfinite(number))
        throw ImportExportError(QStringLiteral("DayOneExport"), 2,
                                QStringLiteral("The export could not be written: a number is not finite."));
    beforeValue();
    m_out += QByteArray::number(number, 'g', QLocale::FloatingPointShortest);
}

void JsonTextWriter::null() {
    beforeValue();
    m_out += "null";
}

void JsonTextWriter::appendString(const QString& text) {
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    m_out += '"';
    for (const char c : utf8) {
        switch (c) {
        case '"':
            m_out += "\\\"";
            break;
        case '\\':
            m_out += "\\\\";
            break;
        case '/':
            m_out += "\\/";
            break;
        case '\b':
            m_out += "\\b";
            break;
        case '\f':
            m_out += "\\f";
            break;
        case '\n':
            m_out += "\\n";
            break;
        case '\r':
            m_out += "\\r";
            break;
        case '\t':
            m_out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                m_out += "\\u00";
                m_out += hex[(c >> 4) & 0xF];
                m_out += hex[c & 0xF];
            } else {
                m_out += c;
            }
        }
    }
    m_out += '"';
}

QByteArray JsonTextWriter::finish() {
    m_out += '\n';
    // The buffer is moved out, so this is the writer's last call.
    return std::move(m_out);
}
