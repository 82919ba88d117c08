#include "platform/NoticeGate.h"

#include <QDialog>
#include <QEvent>

#include <gtest/gtest.h>

namespace {

// Notes the names of the dialogs it watches in the order they show.
class ShowRecorder : public QObject {
public:
    QStringList shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            shown << watched->objectName();
        return false;
    }
};

} // namespace

// Held dialogs open in the order they came once the last hold is released; one deleted while it
// waits is forgotten; an open gate opens at once.
TEST(NoticeGateTest, HeldDialogsOpenInOrderOnceTheLastHoldIsReleased) {
    NoticeGate& gate = NoticeGate::shared();
    ASSERT_FALSE(gate.isHolding());
    QWidget owner;
    ShowRecorder recorder;
    auto dialog = [&](const char* name) {
        auto* made = new QDialog(&owner);
        made->setObjectName(QString::fromLatin1(name));
        made->installEventFilter(&recorder);
        return made;
    };
    QDialog* first = dialog("first");
    QDialog* gone = dialog("gone");
    QDialog* second = dialog("second");

    gate.hold();
    gate.hold();
    for (QDialog* each : {first, gone, second, first})
        NoticeGate::open(each);
    EXPECT_EQ(gate.waiting(), (QList<QDialog*>{first, gone, second})) << "each waits once";
    delete gone;
    EXPECT_EQ(gate.waiting(), (QList<QDialog*>{first, second}));
    gate.release();
    EXPECT_TRUE(recorder.shown.isEmpty()) << "one hold is left";
    gate.release();
    EXPECT_FALSE(gate.isHolding());
    EXPECT_EQ(recorder.shown, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_TRUE(gate.waiting().isEmpty());
    gate.release(); // one release too many changes nothing
    EXPECT_FALSE(gate.isHolding());

    NoticeGate::open(dialog("later"));
    EXPECT_EQ(recorder.shown.last(), QStringLiteral("later"));
}
