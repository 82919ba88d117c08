#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class EntryDetailState;
class QHBoxLayout;
class QLineEdit;
class Tag;

// One tag on the entry: "#name" and a remove button, in a capsule of the accent colour.
class TagPill : public QWidget {
    Q_OBJECT
public:
    TagPill(std::shared_ptr<Tag> tag, std::function<void(std::shared_ptr<Tag>)> onRemove,
            QWidget* parent = nullptr);

    std::shared_ptr<Tag> tag() const { return m_tag; }
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<Tag> m_tag;
};

// The row under the body: the entry's tags as pills in the entry's order, then a small
// "Add tag..." field. Return in the field adds the tag; a pill's cross removes it. Both write at
// once through the editor's operations.
class EntryTagsFooter : public QWidget {
    Q_OBJECT
public:
    EntryTagsFooter(EntryDetailState* state, QWidget* parent = nullptr);

    QLineEdit* addField() const { return m_field; }
    QList<TagPill*> pills() const;

private:
    void watchEntry();
    void rebuildPills();
    void showNewTagName();

    EntryDetailState* m_state;
    QWidget* m_row;
    QHBoxLayout* m_rowLayout;
    QLineEdit* m_field;
    QMetaObject::Connection m_tagsConnection;
};
