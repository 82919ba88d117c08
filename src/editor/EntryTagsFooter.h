#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class EntryDetailState;
class QHBoxLayout;
class QLineEdit;
class QScrollArea;
class QToolButton;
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
// once through the editor's operations. The row scrolls sideways (also by a vertical wheel); the
// field stays in view while it has the keyboard, however many pills come before it.
class EntryTagsFooter : public QWidget {
    Q_OBJECT
public:
    EntryTagsFooter(EntryDetailState* state, QWidget* parent = nullptr);

    QLineEdit* addField() const { return m_field; }
    // The tag symbol before the field, which puts the keyboard into it.
    QToolButton* addTagButton() const { return m_addTagButton; }
    QScrollArea* scrollArea() const { return m_scroll; }
    QList<TagPill*> pills() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchEntry();
    // Scrolls the focused field into view once the row has its new width.
    void keepFieldInView();
    void rebuildPills();
    void showNewTagName();

    EntryDetailState* m_state;
    QWidget* m_row;
    QHBoxLayout* m_rowLayout;
    QLineEdit* m_field;
    QToolButton* m_addTagButton;
    QScrollArea* m_scroll;
    QMetaObject::Connection m_tagsConnection;
};
