#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A category of writing prompts, drawn from by the topic picker. Used like an enumeration
// (`PromptCategory c = PromptCategory::morning; switch (c) …`) that also answers its raw value
// and draws a prompt.
class PromptCategory {
public:
    enum Case : quint8 { wouldYouRather, morning, creative, reflective };

    constexpr PromptCategory(Case value) : m_value(value) {}
    constexpr operator Case() const { return m_value; }

    // All categories in their fixed order.
    static const QList<PromptCategory>& allCases();

    // "Would You Rather?", "Morning Prompts", "Creative Journal", "Reflective"; also the identity.
    QString rawValue() const;
    QString id() const { return rawValue(); }

    // The category whose raw value equals `raw` exactly (letter case matters), else none.
    static std::optional<PromptCategory> fromRawValue(const QString& raw);

    // Every category's prompts in order. Built once on first use (thread-safe), never changed.
    static const QHash<PromptCategory, QStringList>& prompts();

    // One prompt of this category, chosen uniformly at random; draws are independent. Never
    // empty: a category without prompts gives "What's on your mind today?".
    QString randomPrompt() const;

private:
    Case m_value;
};

inline size_t qHash(PromptCategory category, size_t seed = 0) noexcept {
    return qHash(static_cast<int>(PromptCategory::Case(category)), seed);
}
