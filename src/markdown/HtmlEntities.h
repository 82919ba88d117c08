#pragma once

#include <QStringView>

// HTML5 named character references ("&amp;", "&copy;", …), which inline Markdown decodes.
namespace HtmlEntities {

inline constexpr qsizetype maximumNameLength = 31;

// The characters a reference name (without "&" and ";") stands for; empty when it names none.
QStringView lookup(QStringView name);

} // namespace HtmlEntities
