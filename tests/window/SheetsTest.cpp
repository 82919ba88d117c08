/*
 * Drives the about and help dialogs with simulated clicks and keys, and reads the outcome through
 * accessors, child widgets found by object name and the QDialog::finished signal. The about view
 * is checked for its tap counter and animations, which need waits between steps, and for links
 * handed to a callback set by the test. The help sheet is checked for showing its section data as
 * written and for its ways of closing.
 */
#include "WidgetTestHelpers.h"

#include "window/AboutView.h"
#include "window/AppHelpSheet.h"
#include "window/ProjectLinks.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

TEST(AboutView, FourTapsBounceAndTheFifthSpinsAndShowsTheMessage) {
    AboutView about;
    about.show();
    for (int tap = 1; tap <= 4; ++tap) {
        QTest::mouseClick(about.iconView(), Qt::LeftButton);
        EXPECT_EQ(about.iconTapCount(), tap);
        EXPECT_DOUBLE_EQ(about.iconScale(), 0.9);
        // The scale is 0.9 right after the click and returns to 1.0 over time. Waiting for that
        // makes the next 0.9 belong to the next tap, not to the one before.
        ASSERT_TRUE(waitUntil([&] { return about.iconScale() == 1.0; }));
        EXPECT_FALSE(about.showEasterEgg());
        EXPECT_FALSE(about.easterEggMessage()->isVisible());
    }
    QTest::mouseClick(about.iconView(), Qt::LeftButton);
    EXPECT_TRUE(about.showEasterEgg());
    EXPECT_TRUE(about.easterEggMessage()->isVisible());
    EXPECT_EQ(about.easterEggMessage()->text(), QStringLiteral("🔮 Fortunix says: You found the secret!"));
    // The fifth tap sets the count back to 0, so taps six to ten run through the same round again.
    EXPECT_EQ(about.iconTapCount(), 0);
    EXPECT_DOUBLE_EQ(about.iconRotation(), 360);
    // The rotation must be back at 0 before the second round, or a 360 left from the fifth tap
    // would fail the check after the ninth.
    ASSERT_TRUE(waitUntil([&] { return about.iconRotation() == 0; }));

    // Taps six to nine only bounce; the tenth spins again and the message stays.
    for (int tap = 1; tap <= 4; ++tap)
        QTest::mouseClick(about.iconView(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(about.iconRotation(), 0);
    QTest::mouseClick(about.iconView(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(about.iconRotation(), 360);
    EXPECT_TRUE(about.easterEggMessage()->isVisible());
}

TEST(AboutView, FixedTextsAndLinksThatLeaveTheSheetOpen) {
    AboutView about;
    QList<QUrl> opened;
    about.setOpenURL([&](const QUrl& url) { opened << url; });
    about.show();
    EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("aboutName"))->text(), QStringLiteral("Quillnest"));
    EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("aboutVersion"))->text(),
              QStringLiteral("Version 2.0.5"));
    const auto links = about.findChildren<AboutLinkButton*>();
    // No store-rating row: there is no store to rate the program in.
    ASSERT_EQ(links.size(), 2);
    EXPECT_EQ(links[0]->text(), QStringLiteral("Visit Website"));
    EXPECT_EQ(links[1]->text(), QStringLiteral("Follow on Socials"));
    QTest::mouseClick(links[0], Qt::LeftButton);
    QTest::mouseClick(links[1], Qt::LeftButton);
    // The list compares in order, so this also shows that each link opens its own address, once.
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(ProjectLinks::websiteURL()), QUrl(ProjectLinks::socialURL())}));
    EXPECT_TRUE(about.isVisible());

    QSignalSpy finished(&about, &QDialog::finished);
    QTest::mouseClick(about.findChild<QToolButton*>(QStringLiteral("aboutCloseButton")), Qt::LeftButton);
    EXPECT_EQ(finished.count(), 1);
}

TEST(AppHelpSheet, ShowsItsTextsLiterallyAndCloses) {
    AppHelpSheet help;
    help.show();
    EXPECT_EQ(help.size(), QSize(560, 600));
    int rows = 0;
    QStringList sectionTitles;
    for (const auto& section : AppHelpSheet::sections()) {
        sectionTitles << section.title;
        // The sum over the sections must match the number of description labels found below, so no
        // row is left out of the sheet.
        rows += int(section.rows.size());
    }
    EXPECT_EQ(rows, 20);
    EXPECT_EQ(sectionTitles,
              (QStringList{"Tips & Highlights", "Navigation & Sidebar Views", "Middle Column Modes",
                           "Editor & Formatting Toolbar", "Sidebar Utilities"}));
    QStringList shown;
    for (auto* label : help.findChildren<QLabel*>(QStringLiteral("helpRowDesc"))) {
        // As plain text, the asterisks and the underline tags stay visible characters instead of
        // being read as formatting.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        shown << label->text();
    }
    EXPECT_EQ(shown.size(), 20);
    EXPECT_TRUE(shown.contains(
        QStringLiteral("Apply **bold**, *italic*, ==highlights==, or <u>underline</u> syntax.")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Import native Day One `journal.json` archives directly.")));

    // Return closes it, as "Got it!" and the close button do.
    QSignalSpy finished(&help, &QDialog::finished);
    QTest::keyClick(&help, Qt::Key_Return);
    EXPECT_EQ(finished.count(), 1);
}

TEST(AppHelpSheet, CloseButtonAndGotItClose) {
    for (const char* name : {"helpCloseButton", "gotItButton"}) {
        // Each button gets a sheet of its own, because a click closes the sheet it belongs to.
        AppHelpSheet help;
        help.show();
        QSignalSpy finished(&help, &QDialog::finished);
        auto* button = help.findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(finished.count(), 1) << name;
    }
}
