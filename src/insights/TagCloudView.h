#pragma once

#include "insights/JournalStatistics.h"

#include <QColor>
#include <QWidget>

// One tag of the cloud: "#" and the name, and its count in a small badge, all growing with the
// tag's emphasis (0 least used … 1 most used): type size, weight, padding, colours and glow.
// Narrower than its size hint (its row is), it shortens the name with an ellipsis.
class TagPillView : public QWidget {
    Q_OBJECT
public:
    TagPillView(const QString& name, qint64 count, double scale, const QColor& accentColor,
                QWidget* parent = nullptr);

    QString name() const { return m_name; }
    qint64 count() const { return m_count; }
    double scale() const { return m_scale; }
    QFont nameFont() const;
    QFont countFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_name;
    qint64 m_count;
    double m_scale;
    QColor m_accentColor;
};

// The cloud of a journal's most used tags: one pill per tag, in the given order, wrapped into
// centred rows 8 apart.
class TagCloudView : public QWidget {
    Q_OBJECT
public:
    TagCloudView(const JournalStatistics::TagCounts& tags, const QColor& accentColor,
                 QWidget* parent = nullptr);

    void setTags(const JournalStatistics::TagCounts& tags, const QColor& accentColor);
    QList<TagPillView*> pills() const;

private:
    JournalStatistics::TagCounts m_tags;
    QColor m_accentColor;
};
