#pragma once

#include "editor/PromptCategory.h"
#include "insights/FortunixScenery.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>

class CategoryButton;
class QAbstractButton;
class QVariantAnimation;

// The fortune-teller topic picker, laid over the whole window: Fortunix rises from the bottom,
// the title and four category cards follow; a card draws a random prompt of its category and
// shows it on a card over turning light rays, with "Write About This". The close button and
// Escape leave in every phase, calling `onClose` once the exit has run (0.5 s later).
//
// Every timed step and animation belongs to the view, so nothing fires into it once it is gone.
class FortunixView : public QWidget {
    Q_OBJECT
public:
    enum class Phase { entering, choosing, revealing, revealed, leaving };

    // `onCreateEntry` answers whether the entry was made; when not (the store refused it),
    // "Write About This" stays on offer with the same topic.
    FortunixView(std::function<void()> onClose, std::function<bool(const QString&)> onCreateEntry,
                 QWidget* parent = nullptr);
    ~FortunixView() override;

    // The scene's states (the targets its animations run to).
    qreal fortunixOffset() const { return m_fortunixOffset; }
    qreal fortunixOpacity() const { return m_fortunixOpacity; }
    bool showTitle() const { return m_showTitle; }
    bool showButtons() const { return m_showButtons; }
    std::optional<QString> displayedFortune() const { return m_displayedFortune; }
    qreal rayRotation() const { return m_rayRotation; }
    Phase phase() const;

    QList<CategoryButton*> categoryButtons() const { return m_categoryButtons; }
    QAbstractButton* closeButton() const { return m_close; }
    QAbstractButton* writeButton() const { return m_write; }
    // Where the topic card is drawn now (empty while no topic shows).
    QRectF topicCardRect() const;
    // Where the title block's centre lies, as drawn.
    QPointF titleCentre() const;

    // Stretches every step and animation of every picker by `factor` (tests run the timeline
    // fast); 1 is the real timing.
    static void setTimeScale(qreal factor);

    void startEntrance();
    void chooseCategory(PromptCategory category);
    void dismiss();
    void startRayRotation();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum class Curve { easeOut, easeIn, easeInOut, spring };
    void after(int milliseconds, std::function<void()> step);
    QVariantAnimation* animation(qreal* value, qreal from, qreal to, int milliseconds, Curve curve);
    void animate(qreal* value, qreal to, int milliseconds, Curve curve);
    void placeChildren();
    void showTitleState();
    void showButtonsState();
    QRectF topicGroupRects(QRectF* card, QRectF* button) const;

    std::function<void()> m_onClose;
    std::function<bool(const QString&)> m_onCreateEntry;

    qreal m_fortunixOffset = 800;
    qreal m_fortunixOpacity = 0;
    bool m_showTitle = false;
    bool m_showButtons = false;
    std::optional<QString> m_displayedFortune;
    qreal m_rayRotation = 0;
    bool m_leaving = false;
    bool m_didStart = false;
    bool m_didCreate = false;
    bool m_didChoose = false;

    // What is drawn, running after the states.
    qreal m_shownOffset = 800;
    qreal m_shownOpacity = 0;
    qreal m_shownTitle = 0;
    qreal m_shownButtons = 0;
    qreal m_shownReveal = 0;
    qreal m_shownRays = 0;
    qreal m_shownRotation = 0;
    QString m_shownTopic;
    QHash<qreal*, QVariantAnimation*> m_animations;
    QVariantAnimation* m_rotation = nullptr;

    QList<CategoryButton*> m_categoryButtons;
    QAbstractButton* m_close;
    QAbstractButton* m_write;
    QImage m_background;
    FortunixScenery::LightRays m_rays;
    QImage m_character;
    QImage m_characterGlow;
};
