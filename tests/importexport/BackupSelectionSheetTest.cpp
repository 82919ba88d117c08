#include "importexport/BackupSelectionSheet.h"
#include "support/StoreFixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

#include <stdexcept>

namespace {

class BackupSelectionSheetTest : public StoreFixture {
protected:
    struct Call {
        QString journal;
        QString destination;
        bool includeMedia;
    };
    std::vector<Call> calls;
    QString failingJournal;

    // Writes nothing: records the call, reports one step per entry with a short wait, and throws
    // for the journal named to fail.
    BackupSelectionSheet::Exporter fakeExporter() {
        return [this](std::shared_ptr<Journal> journal, QString destination, bool includeMedia,
                      JournalExporter::BackupRun& run, JournalExporter::ProgressCallback progress)
                   -> QCoro::Task<JournalExporter::BackupOutcome> {
            calls.push_back({journal->name(), destination, includeMedia});
            const auto entries = journal->entries().size();
            for (std::size_t i = 0; i < entries; ++i) {
                QTimer timer;
                timer.setSingleShot(true);
                timer.start(1);
                co_await timer;
                ++run.processedCount;
                progress(run.processedCount, std::max<qint64>(run.totalCount, 1));
            }
            if (journal->name() == failingJournal)
                throw std::runtime_error("disk full");
            co_return JournalExporter::BackupOutcome{destination + "/" + journal->name(), {}};
        };
    }
    std::vector<std::shared_ptr<Journal>> threeJournals() {
        std::vector<std::shared_ptr<Journal>> journals;
        for (int i = 0; i < 3; ++i) {
            auto journal = addJournal(QStringLiteral("J%1").arg(i + 1), i);
            for (int e = 0; e <= i; ++e)
                addEntry(journal, QStringLiteral("e"));
            journals.push_back(journal);
        }
        addEntry(journals[0], QStringLiteral("trashed"))->setTrashedDate(QDateTime::currentDateTime());
        context().save();
        return journals;
    }
    static QPushButton* startButton(QWidget& sheet) {
        return sheet.findChild<QPushButton*>(QStringLiteral("startBackup"));
    }
    static void clickRow(BackupSelectionSheet& sheet, int row) {
        auto* list = sheet.findChild<QListWidget*>(QStringLiteral("journalList"));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
    }
};

} // namespace

TEST_F(BackupSelectionSheetTest, EveryShowTicksAllJournalsAndStartFollowsTheTicks) {
    const auto journals = threeJournals();
    BackupSelectionSheet sheet(journals, fakeExporter());
    sheet.show();
    EXPECT_EQ(sheet.selectedJournalIDs().size(), 3);
    auto* list = sheet.findChild<QListWidget*>(QStringLiteral("journalList"));
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("J1"));
    EXPECT_EQ(list->item(0)->data(Qt::UserRole + 3).toInt(), 2) << "trashed entries count";
    for (int row = 0; row < 3; ++row)
        clickRow(sheet, row);
    EXPECT_TRUE(sheet.selectedJournalIDs().isEmpty());
    EXPECT_FALSE(startButton(sheet)->isEnabled());
    clickRow(sheet, 1);
    EXPECT_TRUE(startButton(sheet)->isEnabled());
    sheet.hide();
    sheet.show();
    EXPECT_EQ(sheet.selectedJournalIDs().size(), 3);

    BackupSelectionSheet none({}, fakeExporter());
    none.show();
    EXPECT_FALSE(startButton(none)->isEnabled());
}

TEST_F(BackupSelectionSheetTest, OneBarAcrossTheRunInListOrderWithTheMediaChoiceOfTheConfirm) {
    const auto journals = threeJournals();
    QWidget window;
    auto* sheet = new BackupSelectionSheet(journals, fakeExporter(), &window);
    QPointer<BackupSelectionSheet> guard(sheet);
    sheet->show();
    clickRow(*sheet, 0);
    clickRow(*sheet, 0); // ticked again, last: the run still goes in list order
    std::vector<std::pair<int, int>> shown;
    auto* caption = sheet->findChild<QLabel*>(QStringLiteral("backupCaption"));
    sheet->startBackup(QStringLiteral("/backups"));
    EXPECT_EQ(caption->text(), QStringLiteral("Exporting 0 of 0..."));
    sheet->findChild<QCheckBox*>(QStringLiteral("includeMedia"))->setChecked(false); // too late for this run
    // The last step and the end of the run can fall between two samples: the end samples too.
    QObject::connect(sheet, &BackupSelectionSheet::backupFinished,
                     [&](const std::optional<QString>& failure) {
                         EXPECT_FALSE(failure.has_value());
                         shown.emplace_back(sheet->exportProgress(), sheet->exportTotal());
                     });
    while (guard && guard->isExporting()) {
        QTest::qWait(1);
        if (guard)
            shown.emplace_back(guard->exportProgress(), guard->exportTotal());
    }
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].journal, QStringLiteral("J1"));
    EXPECT_EQ(calls[2].journal, QStringLiteral("J3"));
    EXPECT_TRUE(calls[2].includeMedia);
    EXPECT_EQ(shown.back(), std::make_pair(7, 7)) << "2 + 2 + 3 entries, one total for the run";
    EXPECT_TRUE(!guard || !guard->isVisible()) << "the sheet closes when the run ends";
    EXPECT_FALSE(window.findChild<QMessageBox*>());
}

TEST_F(BackupSelectionSheetTest, TheSecondOfThreeFailingStopsTheRunAndSaysSo) {
    const auto journals = threeJournals();
    failingJournal = QStringLiteral("J2");
    QWidget window;
    auto* sheet = new BackupSelectionSheet(journals, fakeExporter(), &window);
    sheet->show();
    std::optional<QString> failure;
    bool finished = false;
    QObject::connect(sheet, &BackupSelectionSheet::backupFinished, [&](const std::optional<QString>& reason) {
        failure = reason;
        finished = true;
    });
    sheet->startBackup(QStringLiteral("/backups"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 3000));
    ASSERT_EQ(calls.size(), 2u) << "the third journal is not attempted";
    EXPECT_EQ(failure, QStringLiteral("disk full"));
    EXPECT_FALSE(sheet->isVisible());
    auto* box = window.findChild<QMessageBox*>(QStringLiteral("backupFailureMessage"));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->informativeText(), QStringLiteral("disk full"));
}

TEST_F(BackupSelectionSheetTest, AJournalDeletedDuringTheRunIsPassedOver) {
    const auto journals = threeJournals();
    BackupSelectionSheet sheet(journals, fakeExporter());
    sheet.show();
    bool finished = false;
    QObject::connect(&sheet, &BackupSelectionSheet::backupFinished, [&] { finished = true; });
    sheet.startBackup(QStringLiteral("/backups"));
    context().remove(journals[2]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 3000));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].journal, QStringLiteral("J2"));
}
