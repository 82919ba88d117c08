// qn-harness snapshot <data folder> <out dir> [--sample]
// Opens the real main window offscreen over a data folder, steps through a fixed list of window
// states and writes one PNG per state, named after it. Sheets and the popover are drawn where
// they appear over the window. --sample first fills a store without journals with a few
// journals and entries, so there is something to look at.
//
// What a state waits for (a passcode stored, a preview built, figures computed) is waited for
// however long it takes, never for a fixed time; a state that cannot be shown is named on the
// error output and the command exits with 1. The lock states are shown over a keyring in memory;
// QN_HARNESS_KEYRING_WRITES=slow:<ms> makes it answer each write that much later (a passcode
// store on a busy machine), =refused makes it refuse them.
#include "HarnessCommand.h"

#include "editor/AsyncBlockRenderer.h"
#include "editor/DraftKeeper.h"
#include "editor/EntryDetailState.h"
#include "editor/EntryDetailView.h"
#include "editor/EntryMediaAndPlace.h"
#include "editor/EntryMetadataRow.h"
#include "editor/InlineAttachmentView.h"
#include "editor/MarkdownToolbar.h"
#include "editor/PlaceSearchModel.h"
#include "entrylist/EntryColumnState.h"
#include "entrylist/EntryColumnView.h"
#include "entrylist/calendar/CalendarMonthGridView.h"
#include "entrylist/calendar/JournalCalendarView.h"
#include "importexport/TagManagerSheet.h"
#include "insights/FortunixView.h"
#include "insights/JournalStatsSheet.h"
#include "insights/JournalStatsView.h"
#include "insights/MoodDotReviewView.h"
#include "insights/MoodReviewState.h"
#include "lock/AppLockManager.h"
#include "lock/LockOverlayView.h"
#include "lock/LockShield.h"
#include "lock/PasscodeManagementView.h"
#include "navigation/MainWindowState.h"
#include "navigation/NavigationState.h"
#include "platform/MemoryKeyringItem.h"
#include "platform/PamAuthenticator.h"
#include "platform/PasscodeStore.h"
#include "platform/Popover.h"
#include "store/Attachment.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/LocalMediaManager.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"
#include "store/Tag.h"
#include "sync/LocalSyncServer.h"
#include "sync/SyncServerStatusView.h"
#include "window/ContentView.h"
#include "window/DetailColumnView.h"
#include "window/SidebarRowButton.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTcpServer>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

// Runs the event loop until `done` holds: a state's content comes with an event, however late.
// A wait that goes on says on the error output now and then what it waits for, so a run that does
// not end names where it stands.
void waitFor(const QString& what, const std::function<bool()>& done) {
    QTimer telling;
    telling.setInterval(10000);
    QObject::connect(&telling, &QTimer::timeout,
                     [&what] { Harness::err(QStringLiteral("Still waiting for ") + what); });
    telling.start();
    while (!done()) {
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The keyring item of the lock states: one in memory, whose writes answer late or are refused
// as QN_HARNESS_KEYRING_WRITES says.
class HarnessKeyringItem : public MemoryKeyringItem {
public:
    explicit HarnessKeyringItem(std::shared_ptr<State> state)
        : MemoryKeyringItem(state), m_state(std::move(state)) {
        const QString writes = qEnvironmentVariable("QN_HARNESS_KEYRING_WRITES");
        if (writes == QLatin1String("refused"))
            m_state->failWrites = true;
        else if (writes.startsWith(QLatin1String("slow:")))
            m_writeDelayMs = writes.mid(5).toInt();
    }
    void write(const QByteArray& data, QObject* context, Callback reply) override {
        if (m_writeDelayMs <= 0)
            return MemoryKeyringItem::write(data, context, std::move(reply));
        MemoryKeyringItem::write(data, context,
                                 [context, delay = m_writeDelayMs, reply = std::move(reply)](Reply answer) {
                                     QTimer::singleShot(delay, context, [reply, answer] { reply(answer); });
                                 });
    }

private:
    std::shared_ptr<State> m_state;
    int m_writeDelayMs = 0;
};

void settle(int milliseconds = 60) {
    QElapsedTimer timer;
    timer.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        // No event loop runs here, so views retired with deleteLater would otherwise stay.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } while (timer.elapsed() < milliseconds);
}

// Whether a media tile of the preview still waits for its picture.
bool tilesLoading(const AsyncBlockRenderer& renderer) {
    const auto tiles = renderer.findChildren<InlineAttachmentView*>();
    return std::any_of(tiles.begin(), tiles.end(), [](const InlineAttachmentView* tile) {
        return tile->state() == InlineAttachmentView::State::loading;
    });
}

// A picture for a sample photo: a sky over hills in the given colours.
bool writeSamplePhoto(const QString& name, const QColor& sky, const QColor& land) {
    const auto path = LocalMediaManager::shared().mediaFilePath(name);
    if (!path)
        return false;
    QImage image(640, 480, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 0, 480);
    gradient.setColorAt(0, sky.lighter(140));
    gradient.setColorAt(1, sky);
    painter.fillRect(image.rect(), gradient);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 240, 200));
    painter.drawEllipse(QPointF(480, 130), 60, 60);
    painter.setBrush(land);
    painter.drawEllipse(QPointF(160, 560), 360, 240);
    painter.setBrush(land.darker(130));
    painter.drawEllipse(QPointF(560, 600), 360, 260);
    painter.end();
    return image.save(*path, "JPEG", 85);
}

// Entries written on today's month and day in earlier years (and one today), with photos and
// tags, for "This Day in History" and the statistics.
void addHistorySample(ModelContext& context, const QDateTime& now) {
    const auto journals = context.fetch(FetchDescriptor<Journal>());
    if (journals.size() < 2)
        return;
    struct Memory {
        int yearsBack;
        int journal;
        QString title;
        QString body;
        QList<std::pair<QColor, QColor>> photos;
        QStringList tags;
    };
    const QList<Memory> memories{
        {0,
         0,
         QStringLiteral("Morning pages"),
         QStringLiteral("Slow start, strong coffee, a long list of plans."),
         {},
         {QStringLiteral("coffee"), QStringLiteral("plans")}},
        {1,
         1,
         QStringLiteral("Snow in the mountains"),
         QStringLiteral("![](photo:memory-1.jpg)\n\nFirst real snow of the winter. We walked up to the hut."),
         {{QColor(90, 140, 210), QColor(235, 240, 250)}, {QColor(60, 90, 160), QColor(200, 210, 230)}},
         {QStringLiteral("hiking"), QStringLiteral("winter")}},
        {3,
         0,
         QString(),
         QStringLiteral("A quiet day at home. Baked bread for the first time and it worked."),
         {},
         {QStringLiteral("baking")}},
        {5,
         1,
         QStringLiteral("Harbour lights"),
         QStringLiteral("Evening walk along the harbour, boats lit up."),
         {{QColor(230, 140, 80), QColor(40, 60, 90)}},
         {QStringLiteral("hiking"), QStringLiteral("sea")}},
        {8,
         0,
         QStringLiteral("Moving day"),
         QStringLiteral("Boxes everywhere. The new flat has a balcony."),
         {{QColor(150, 200, 230), QColor(90, 150, 90)}},
         {QStringLiteral("home")}},
    };
    int photoNumber = 0;
    for (const Memory& memory : memories) {
        const QDateTime date = memory.yearsBack == 0 ? now.addSecs(-3600) : now.addYears(-memory.yearsBack);
        auto entry =
            JournalEntry::make(memory.title, memory.body, date, std::nullopt, journals.at(memory.journal));
        context.insert(entry);
        for (const auto& [sky, land] : memory.photos) {
            const QString name = QStringLiteral("memory-%1.jpg").arg(++photoNumber);
            if (writeSamplePhoto(name, sky, land))
                entry->appendAttachment(Attachment::make(name, AttachmentType::photo));
        }
        for (const QString& tag : memory.tags)
            entry->addTag(Tag::findOrCreate(context, tag));
    }
}

const QString showcaseTitle = QStringLiteral("Markdown, every kind");

// A picture for the sample's photo attachment: a sunset over water, drawn.
QString writeSamplePhoto() {
    const QString name =
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".png");
    LocalMediaManager::shared().ensureDirectory();
    const auto path = LocalMediaManager::shared().mediaFilePath(name);
    QImage image(960, 600, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 380);
    sky.setColorAt(0, QColor(0x2B, 0x3A, 0x67));
    sky.setColorAt(1, QColor(0xF4, 0xA2, 0x59));
    painter.fillRect(0, 0, 960, 380, sky);
    painter.setBrush(QColor(0xFF, 0xD1, 0x66));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(480, 380), 90, 90);
    QLinearGradient sea(0, 380, 0, 600);
    sea.setColorAt(0, QColor(0x1D, 0x4E, 0x89));
    sea.setColorAt(1, QColor(0x0B, 0x1D, 0x33));
    painter.fillRect(0, 380, 960, 220, sea);
    painter.end();
    if (!path || !image.save(*path))
        return QString();
    return name;
}

// An entry whose body uses every block kind of the Markdown dialect, with one photo.
void addShowcase(ModelContext& context, const std::shared_ptr<Journal>& journal, const QDateTime& date) {
    auto entry = JournalEntry::make(showcaseTitle, QString(), date, std::nullopt, journal);
    context.insert(entry);
    QString photo;
    const QString photoName = writeSamplePhoto();
    if (!photoName.isEmpty()) {
        entry->appendAttachment(Attachment::make(photoName, AttachmentType::photo));
        photo = QStringLiteral("![](photo:%1)\n\n").arg(photoName);
    }
    entry->setBodyText(
        QStringLiteral("Morning pages, with **bold**, *italic*, `code`, ~~struck~~, ==highlighted== and a "
                       "[link](https://example.org).\n\n"
                       "> The best way out is always through.\n\n"
                       "### Plans for the week\n\n"
                       "- Walk to the lighthouse\n"
                       "  - Pack the thermos\n"
                       "1. Sort the photos\n"
                       "2. Write to Anna\n"
                       "- [x] Water the plants\n"
                       "- [ ] Fix the bike\n\n") +
        photo + QStringLiteral("```\nlet tide = \"high\"\n```\n\n---\n\nBack home before dark."));
}

const QString mediaTitle = QStringLiteral("Harbour, in pictures");

// A short clip in the media folder made by ffmpeg from its test pattern ("<UUID>.<extension>"),
// or empty when ffmpeg is missing or fails.
QString writeSampleClip(const QString& extension, const QStringList& output) {
    const QString name =
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('.') + extension;
    const auto path = LocalMediaManager::shared().mediaFilePath(name);
    if (!path)
        return QString();
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                             QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                             QStringLiteral("lavfi"), QStringLiteral("-i")} +
                     output + QStringList{*path});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitStatus() != QProcess::NormalExit ||
        ffmpeg.exitCode() != 0) {
        QFile::remove(*path);
        return QString();
    }
    return name;
}

// An entry with a photo, an animated GIF and a video inline, with its place and weather.
void addMediaShowcase(ModelContext& context, const std::shared_ptr<Journal>& journal, const QDateTime& date) {
    auto entry = JournalEntry::make(mediaTitle, QString(), date, std::nullopt, journal);
    context.insert(entry);
    entry->setLatitude(38.7071);
    entry->setLongitude(-9.1355);
    entry->setLocationName(QStringLiteral("Lisbon, Lisbon District"));
    entry->setWeatherSummary(QStringLiteral("64°F, Partly Cloudy"));
    QString body = QStringLiteral("Boats coming in at dawn.\n");
    auto attach = [&](const QString& name, AttachmentType type, const char* kind) {
        if (name.isEmpty())
            return;
        auto attachment = Attachment::make(name, type);
        if (name.endsWith(QLatin1String(".gif")))
            attachment->setTypeRaw(QStringLiteral("gif"));
        entry->appendAttachment(attachment);
        body += QStringLiteral("\n![](%1:%2)\n").arg(QLatin1String(kind), name);
    };
    attach(writeSamplePhoto(), AttachmentType::photo, "photo");
    attach(writeSampleClip(QStringLiteral("gif"), {QStringLiteral("testsrc2=s=320x180:r=8:d=1.5")}),
           AttachmentType::photo, "photo");
    attach(writeSampleClip(QStringLiteral("mp4"),
                           {QStringLiteral("testsrc2=s=640x360:r=25:d=2"), QStringLiteral("-c:v"),
                            QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                            QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")}),
           AttachmentType::video, "video");
    entry->setBodyText(body + QStringLiteral("\nThe light changed every minute."));
}

std::shared_ptr<JournalEntry> liveEntryTitled(ModelContext& context, const QString& title) {
    try {
        auto found =
            context.fetch(FetchDescriptor<JournalEntry>(Predicate::equal(QStringLiteral("title"), title) &&
                                                        Predicate::isNull(QStringLiteral("trashedDate"))));
        if (!found.empty())
            return found.front();
    } catch (const StoreError&) {
    }
    return nullptr;
}

// A year of daily notes with moods, for the mood review: most days of the last eleven months
// have one, a few have two, and the last week is an unbroken run up to yesterday.
void addSampleMoods(ModelContext& context, int sortOrder) {
    auto journal = Journal::make(QStringLiteral("Daily"), QStringLiteral("#34C759"),
                                 QStringLiteral("sun.max.fill"), sortOrder);
    context.insert(journal);
    const QDate today = QDate::currentDate();
    const QStringList titles{QStringLiteral("Morning pages"),       QStringLiteral("Long walk"),
                             QStringLiteral("Quiet evening"),       QStringLiteral("Busy day at work"),
                             QStringLiteral("Dinner with friends"), QStringLiteral("Rainy Sunday")};
    quint32 seed = 20261214;
    const auto next = [&seed](quint32 bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    // Good days are the most common, terrible ones rare.
    const QList<Mood> weighted{Mood::epic, Mood::good, Mood::good, Mood::good, Mood::mid,
                               Mood::mid,  Mood::bad,  Mood::good, Mood::epic, Mood::terrible};
    for (int back = 1; back <= 330; ++back) {
        const QDate day = today.addDays(-back);
        if (day.year() != today.year())
            break;
        if (back > 7 && next(10) < 3)
            continue;
        const int count = next(6) == 0 ? 2 : 1;
        for (int i = 0; i < count; ++i) {
            auto entry = JournalEntry::make(titles.at(qsizetype(next(quint32(titles.size())))),
                                            QStringLiteral("A few lines about the day."),
                                            QDateTime(day, QTime(8 + int(next(12)), int(next(60)))),
                                            std::nullopt, journal);
            entry->setMood(weighted.at(qsizetype(next(quint32(weighted.size())))));
            context.insert(entry);
            if (back == 200 && i == 0) {
                entry->setTitle(QStringLiteral("Picnic by the lake"));
                entry->setMood(Mood::epic);
                if (writeSamplePhoto(QStringLiteral("mood-picnic.jpg"), QColor(110, 170, 230),
                                     QColor(80, 160, 90)))
                    entry->appendAttachment(
                        Attachment::make(QStringLiteral("mood-picnic.jpg"), AttachmentType::photo));
            }
        }
    }
}

// A landscape of made-up colours: a sky, hills and a sun, different for every seed.
QImage samplePicture(int seed) {
    QRandomGenerator random(quint32(seed) * 7919u + 13u);
    QImage image(960, 720, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const int hue = (seed * 47) % 360;
    QLinearGradient sky(0, 0, 0, 720);
    sky.setColorAt(0, QColor::fromHsv(hue, 120, 250));
    sky.setColorAt(1, QColor::fromHsv((hue + 30) % 360, 60, 255));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromHsv((hue + 180) % 360, 80, 255));
    painter.drawEllipse(QPointF(200 + random.bounded(560), 180 + random.bounded(120)), 70, 70);
    for (int layer = 0; layer < 3; ++layer) {
        QPainterPath hills;
        hills.moveTo(0, 720);
        const int base = 420 + layer * 90;
        for (int x = 0; x <= 960; x += 120)
            hills.lineTo(x, base - random.bounded(90));
        hills.lineTo(960, 720);
        hills.closeSubpath();
        painter.setBrush(QColor::fromHsv((hue + 90 + layer * 20) % 360, 140 + layer * 30, 180 - layer * 40));
        painter.drawPath(hills);
    }
    return image;
}

// Entries with photos, tags, places and weather, so the entry list shows what it draws.
void addSamplePhotos(ModelContext& context, const std::shared_ptr<Journal>& journal) {
    LocalMediaManager::shared().ensureDirectory();
    const QDir media(LocalMediaManager::shared().mediaDirectoryURL());
    const auto walks = Tag::findOrCreate(context, QStringLiteral("walks"));
    const auto family = Tag::findOrCreate(context, QStringLiteral("family"));
    const auto food = Tag::findOrCreate(context, QStringLiteral("food & drink"));
    const struct {
        const char* title;
        const char* body;
        const char* place;
        const char* weather;
        int photos;
    } samples[] = {
        {"Sunday walk to the lighthouse",
         "Wind from the west, gulls over the harbour. We walked the whole pier.", "Porto, Portugal",
         "64°F, Partly Cloudy", 3},
        {"Grandma's birthday", "Cake in the garden, everyone sang badly and happily.", "Braga, Portugal",
         "71°F, Clear Sky", 2},
        {"Market morning", "Figs, cheese and far too many tomatoes.", "Porto, Portugal", "", 1},
        {"Hills after the rain", "The valley was green again; the walk took three hours.", "",
         "58°F, Drizzle", 1},
        {"Dinner on the terrace", "Grilled sardines and a long talk about nothing.", "Lisbon, Portugal",
         "75°F, Clear Sky", 2},
        {"Evening light", "", "", "", 1},
    };
    const QDateTime now = QDateTime::currentDateTime();
    int seed = 0;
    int daysBack = 1;
    for (const auto& sample : samples) {
        auto entry = JournalEntry::make(QString::fromUtf8(sample.title), QString::fromUtf8(sample.body),
                                        now.addDays(-(daysBack += 9)), std::nullopt, journal);
        context.insert(entry);
        if (*sample.place)
            entry->setLocationName(QString::fromUtf8(sample.place));
        if (*sample.weather)
            entry->setWeatherSummary(QString::fromUtf8(sample.weather));
        for (int p = 0; p < sample.photos; ++p) {
            const QString name = QStringLiteral("SAMPLE_%1.jpeg").arg(++seed, 3, 10, QLatin1Char('0'));
            samplePicture(seed).save(media.filePath(name), "JPEG", 85);
            entry->appendAttachment(Attachment::make(name, AttachmentType::photo));
        }
        entry->addTag(seed % 2 ? walks : family);
        if (seed % 3 == 0)
            entry->addTag(food);
    }
    // Two more on the day of the first walk, so one calendar day lists several.
    const QDate walkDay = now.addDays(-10).date();
    for (const auto& [title, time] : {std::pair(QStringLiteral("Coffee before the walk"), QTime(8, 30)),
                                      std::pair(QStringLiteral("Fish soup at the harbour"), QTime(20, 15))}) {
        auto entry = JournalEntry::make(title, QStringLiteral("A good day by the sea."),
                                        QDateTime(walkDay, time), std::nullopt, journal);
        context.insert(entry);
        entry->addTag(walks);
    }
}

void addSample(ModelContext& context) {
    const QDateTime now = QDateTime::currentDateTime();
    struct SampleEntry {
        QString title;
        QString body;
        std::optional<std::pair<double, double>> place;
    };
    struct Sample {
        const char* journal;
        const char* color;
        const char* icon;
        QList<SampleEntry> entries;
        QStringList tags;
    };
    const auto at = [](double latitude, double longitude) {
        return std::optional(std::pair(latitude, longitude));
    };
    const QList<Sample> samples{
        {"Personal",
         "#007AFF",
         "book.closed.fill",
         {{QStringLiteral("A walk by the river"),
           QStringLiteral("The water was high after the rain. Two herons stood still in the shallows."),
           at(52.5163, 13.3777)},
          {QStringLiteral("First day of spring"), QStringLiteral("Windows open, coffee on the balcony."),
           at(52.5200, 13.4050)},
          {QString(), QStringLiteral("Short note without a title."), std::nullopt}},
         {QStringLiteral("family"), QStringLiteral("walks")}},
        {"Travel",
         "#FF9500",
         "globe",
         {{QStringLiteral("Lisbon, day one"), QStringLiteral("Trams, tiles and custard tarts."),
           at(38.7139, -9.1394)},
          {QStringLiteral("Lisbon, day two"), QStringLiteral("Up to the castle at dawn."),
           at(38.7139, -9.1394)},
          {QStringLiteral("Porto"), QStringLiteral("Port cellars across the river."), at(41.1496, -8.6109)},
          {QStringLiteral("Paris in the rain"), QStringLiteral("Museums all day."), at(48.8606, 2.3376)},
          {QStringLiteral("Rome"), QStringLiteral("Too much gelato."), at(41.9028, 12.4964)},
          {QStringLiteral("Kyoto temples"), QStringLiteral("Moss gardens and quiet paths."),
           at(35.0116, 135.7681)},
          {QStringLiteral("Tokyo nights"), QStringLiteral("Neon and ramen."), at(35.6762, 139.6503)},
          {QStringLiteral("New York"), QStringLiteral("Walked the whole High Line."), at(40.7480, -74.0048)},
          {QStringLiteral("Cape Town"), QStringLiteral("Table Mountain in the clouds."),
           at(-33.9249, 18.4241)},
          {QStringLiteral("Sydney"), QStringLiteral("Ferry to Manly."), at(-33.8568, 151.2153)}},
         {QStringLiteral("travel"), QStringLiteral("food"), QStringLiteral("city")}},
    };
    int sortOrder = 0;
    int daysBack = 0;
    for (const Sample& sample : samples) {
        auto journal = Journal::make(QString::fromUtf8(sample.journal), QString::fromUtf8(sample.color),
                                     QString::fromUtf8(sample.icon), sortOrder++);
        context.insert(journal);
        if (sortOrder == 1) {
            addShowcase(context, journal, now.addDays(-40));
            addMediaShowcase(context, journal, now.addDays(-41));
        }
        for (const SampleEntry& sampleEntry : sample.entries) {
            auto entry = JournalEntry::make(sampleEntry.title, sampleEntry.body,
                                            now.addDays(-(daysBack += 3)), std::nullopt, journal);
            if (sampleEntry.place) {
                entry->setLatitude(sampleEntry.place->first);
                entry->setLongitude(sampleEntry.place->second);
            }
            context.insert(entry);
            if (!sample.tags.isEmpty())
                entry->setTags(
                    {Tag::findOrCreate(context, sample.tags.at(daysBack / 3 % sample.tags.size()))});
        }
    }
    addHistorySample(context, now);
    addSamplePhotos(context, context.fetch(FetchDescriptor<Journal>()).front());
    addSampleMoods(context, sortOrder);
    Tag::findOrCreate(context, QStringLiteral("ideas")); // carried by no entry
    context.save();
}

QImage compose(ContentView& window, QWidget* overlay) {
    QImage image = window.grab().toImage();
    if (!overlay)
        return image;
    const QImage top = overlay->grab().toImage();
    QPainter painter(&image);
    int y = 0;
    if (auto* toolbar = window.findChild<QToolBar*>())
        y = toolbar->geometry().bottom() + 1;
    QPoint origin((image.width() / image.devicePixelRatio() - top.width() / top.devicePixelRatio()) / 2, y);
    if (qobject_cast<Popover*>(overlay) || qobject_cast<QMenu*>(overlay))
        origin = window.mapFromGlobal(overlay->mapToGlobal(QPoint(0, 0)));
    else
        painter.fillRect(image.rect(), QColor(0, 0, 0, 40)); // the window dims behind a sheet
    painter.drawImage(origin, top);
    return image;
}

int runSnapshot(const QStringList& arguments) {
    if (arguments.size() < 2) {
        Harness::err(QStringLiteral("usage: qn-harness snapshot <data folder> <out dir> [--sample]"));
        return 2;
    }
    auto container = Harness::openStore(arguments.at(0));
    if (!container)
        return 1;
    if (arguments.contains(QStringLiteral("--sample"))) {
        try {
            if (container->mainContext().fetchCount(FetchDescriptor<Journal>()) == 0)
                addSample(container->mainContext());
        } catch (const StoreError& error) {
            Harness::err(QStringLiteral("Cannot add the sample: ") + error.description());
            return 1;
        }
    }
    const QDir out(arguments.at(1));
    if (!QDir().mkpath(out.path())) {
        Harness::err(QStringLiteral("Cannot create ") + out.path());
        return 1;
    }

    // The lock states are shown over a keyring in memory: the user's own keyring is never read
    // or written by the harness.
    auto keyring = std::make_shared<MemoryKeyringItem::State>();
    AppLockManager lock(std::make_unique<PasscodeStore>(std::make_unique<HarnessKeyringItem>(keyring)),
                        std::make_unique<PamAuthenticator>());
    waitFor(QStringLiteral("the lock's stored state"), [&] { return lock.hasReadStoredState(); });
    AppLockManager::setShared(&lock);
    struct RestoreSharedLock {
        ~RestoreSharedLock() { AppLockManager::setShared(nullptr); }
    } restoreSharedLock;

    ContentView window(container);
    window.resize(1440, 900);
    window.show();
    settle(200);
    MainWindowState* state = window.windowState();
    NavigationState* nav = window.navState();

    int written = 0;
    bool failed = false;
    auto shoot = [&](const QString& name, QWidget* overlay = nullptr) {
        settle();
        const QString path = out.filePath(name + QStringLiteral(".png"));
        if (compose(window, overlay).save(path)) {
            Harness::out(path);
            ++written;
        } else {
            Harness::err(QStringLiteral("Cannot write ") + path);
            failed = true;
        }
    };
    auto sheet = [&](const QString& name, void (MainWindowState::*flag)(bool)) {
        (state->*flag)(true);
        settle(150);
        shoot(name, window.presentedSheet());
        (state->*flag)(false);
        settle();
    };

    // A state that cannot be shown: named, and the command fails.
    auto fail = [&](const QString& name, const QString& why) {
        Harness::err(QStringLiteral("%1 not written: %2").arg(name, why));
        failed = true;
    };

    const auto firstJournal = state->journals().empty() ? nullptr : state->journals().front();
    state->setSelectedJournal(nullptr);
    shoot(QStringLiteral("01-nothing-selected"));

    state->setSelectedJournal(firstJournal);
    shoot(QStringLiteral("02-journal-selected"));

    if (firstJournal) {
        const auto entries = container->mainContext().fetch(FetchDescriptor<JournalEntry>(
            Predicate::equal(QStringLiteral("journal"),
                             QVariant::fromValue(firstJournal->persistentModelID())) &&
                Predicate::isNull(QStringLiteral("trashedDate")),
            {{QStringLiteral("creationDate"), false}}));
        if (!entries.empty())
            nav->setSelectedEntryID(entries.front()->id());
    }
    settle(400); // the detail column opens an entry once the selection has rested
    shoot(QStringLiteral("03-entry-selected"));

    sheet(QStringLiteral("04-about-sheet"), &MainWindowState::setIsShowingAboutSheet);
    sheet(QStringLiteral("05-help-sheet"), &MainWindowState::setIsShowingHelpSheet);
    sheet(QStringLiteral("06-add-journal-sheet"), &MainWindowState::setIsShowingAddJournalSheet);
    state->setJournalToEdit(firstJournal);
    sheet(QStringLiteral("07-edit-journal-sheet"), &MainWindowState::setIsShowingEditJournalSheet);

    state->setIsShowingSyncPopover(true);
    settle(150);
    shoot(QStringLiteral("09-sync-popover"), window.syncPopover());
    state->setIsShowingSyncPopover(false);

    nav->setIsTrashSelected(true);
    state->setSelectedJournal(nullptr);
    shoot(QStringLiteral("10-trash"));

    state->setSelectedJournal(firstJournal);
    state->setExportTotal(40);
    state->setExportProgress(12);
    state->setIsExporting(true);
    shoot(QStringLiteral("11-export-card"));
    state->setIsExporting(false);

    // The entry list of the first journal: rows with thumbnails, a search, the media grid.
    nav->setIsTrashSelected(false);
    state->setSelectedJournal(firstJournal);
    settle(200);
    // The middle column's own list: an earlier one may still wait for its deletion.
    auto* entries = qobject_cast<JournalEntriesContainer*>(window.middleView());
    if (auto* column = entries ? entries->column() : nullptr) {
        const auto& rows = column->state()->allDTOs();
        nav->setSelectedEntryID(rows.isEmpty() ? std::nullopt : std::optional(rows.front()->uuid));
        settle(1200); // thumbnails wait, are made and decoded
        shoot(QStringLiteral("12-entry-list"));
        // A tag change (a tag added in the editor, a rename, merge or delete in the tag manager)
        // rebuilds the chips: the strip keeps its height. Shown with a tag the store never sees.
        {
            const std::vector<std::shared_ptr<Tag>> tags = column->state()->allTags();
            std::vector<std::shared_ptr<Tag>> changed = tags;
            changed.insert(changed.begin(), Tag::make(QStringLiteral("added")));
            column->setAllTags(changed);
            settle(150);
            shoot(QStringLiteral("12b-entry-list-tag-change"));
            column->setAllTags(tags);
            settle();
        }
        column->searchField()->setText(QStringLiteral("walk"));
        settle(600);
        shoot(QStringLiteral("13-entry-list-search"));
        column->searchField()->clear();
        column->state()->selectColumnMode(Column2ViewMode::media);
        settle(1500);
        shoot(QStringLiteral("14-media-grid"));
        column->state()->selectColumnMode(Column2ViewMode::calendar);
        settle(1500);
        if (JournalCalendarView* calendar = column->calendarPage()) {
            shoot(QStringLiteral("15-calendar"));
            // The day with the most entries (the newest of equals), its popover open.
            QHash<QDate, int> perDay;
            QDate busiest;
            for (const auto& row : calendar->dtos()) {
                const QDate day = row->creationDate.toLocalTime().date();
                if (++perDay[day] > perDay.value(busiest))
                    busiest = day;
            }
            if (perDay.value(busiest) > 1) {
                calendar->grid()->scrollToMonth(QDate(busiest.year(), busiest.month(), 1));
                settle(300);
                emit calendar->grid()->dayClicked(busiest);
                settle(600);
                shoot(QStringLiteral("16-calendar-day-popover"), calendar->popover());
                if (Popover* popover = calendar->popover())
                    popover->close();
                settle(200);
            }
        }
        column->state()->selectColumnMode(Column2ViewMode::list);
    }

    // The map of the journal with places in several countries.
    const auto& journals = state->journals();
    const auto travel = std::find_if(journals.begin(), journals.end(), [](const auto& journal) {
        return journal->name() == QStringLiteral("Travel");
    });
    state->setSelectedJournal(travel != journals.end() ? *travel : firstJournal);
    nav->setViewMode(MainViewMode::map);
    settle(400); // the map's places are read in the background
    shoot(QStringLiteral("17-map"));
    nav->setViewMode(MainViewMode::list);

    // The editor, on the sample's entry that uses every block kind (else the newest entry): in
    // Edit, in Preview, and in Edit with the Format menu open.
    std::shared_ptr<JournalEntry> showcase = liveEntryTitled(container->mainContext(), showcaseTitle);
    try {
        if (!showcase) {
            auto found = container->mainContext().fetch(FetchDescriptor<JournalEntry>(
                Predicate::isNull(QStringLiteral("trashedDate")), {{QStringLiteral("creationDate"), false}}));
            if (!found.empty())
                showcase = found.front();
        }
    } catch (const StoreError&) {
    }
    auto shownEditor = [&]() -> EntryDetailView* {
        EntryDetailView* editor = nullptr;
        for (auto* candidate : window.findChildren<EntryDetailView*>())
            if (candidate->isVisible())
                editor = candidate;
        return editor;
    };
    if (showcase) {
        state->setSelectedJournal(showcase->journal());
        nav->setSelectedEntryID(showcase->id());
        settle(500);
        if (EntryDetailView* editor = shownEditor()) {
            editor->state()->setDisplayMode(DisplayMode::edit);
            shoot(QStringLiteral("18-editor-edit"));

            editor->state()->setDisplayMode(DisplayMode::preview);
            waitFor(QStringLiteral("19-editor-preview: the preview and its photo"), [&] {
                return !editor->state()->isParsePending() && !editor->renderer()->isBuilding() &&
                       !tilesLoading(*editor->renderer());
            });
            shoot(QStringLiteral("19-editor-preview"));

            editor->state()->setDisplayMode(DisplayMode::edit);
            settle();
            QToolButton* format = editor->markdownToolbar()->formatButton();
            QMenu* menu = editor->markdownToolbar()->formatMenu();
            menu->popup(format->mapToGlobal(QPoint(0, format->height())));
            shoot(QStringLiteral("20-editor-format-menu"), menu);
            menu->hide();

            // The entry moved to the trash by a sync while open, and a save that failed: the
            // editor's trash banner and the window's unsaved-writing banner. Nothing of it is
            // stored (the trash is taken back, the failure and its recovery file dropped).
            DraftKeeper& keeper = DraftKeeper::of(container->mainContext());
            EntryDrafts drafts = editor->state()->currentDrafts();
            drafts.fields = EntryDrafts::bodyField;
            drafts.body += QStringLiteral(" More words.");
            keeper.recordFailedSave(showcase, drafts, QStringLiteral("the disk is full."));
            showcase->setTrashedDate(QDateTime::currentDateTimeUtc());
            editor->state()->setDisplayMode(DisplayMode::preview);
            settle(300);
            shoot(QStringLiteral("20b-editor-in-trash-unsaved"));
            showcase->setTrashedDate(std::nullopt);
            container->mainContext().rollback();
            keeper.clearFailedSave(showcase->id());
            keeper.release(showcase->id());
            keeper.waitUntilWritten();
            settle();
        }
    }

    // The sample's entry with a photo, a GIF and a video: in Preview, with the photo in the
    // full-size viewer, and with the place popover searching.
    if (const auto harbour = liveEntryTitled(container->mainContext(), mediaTitle)) {
        state->setSelectedJournal(harbour->journal());
        nav->setSelectedEntryID(harbour->id());
        settle(500);
        EntryDetailView* editor = shownEditor();
        auto* media = editor ? editor->findChild<EntryMediaAndPlace*>() : nullptr;
        if (media) {
            editor->state()->setDisplayMode(DisplayMode::preview);
            const QString withMedia = QStringLiteral("22-editor-with-media: the preview and its pictures");
            waitFor(withMedia, [&] {
                return !editor->state()->isParsePending() && !editor->renderer()->isBuilding() &&
                       !tilesLoading(*editor->renderer());
            });
            // Down to the GIF and the video; the photo's lower part stays in view above them. (The
            // tiles that come into view then are made and decode.)
            editor->renderer()->verticalScrollBar()->setValue(
                editor->renderer()->verticalScrollBar()->maximum());
            settle();
            waitFor(withMedia, [&] { return !tilesLoading(*editor->renderer()); });
            shoot(QStringLiteral("22-editor-with-media"));

            const auto& attachments = harbour->attachments();
            const auto photo =
                std::find_if(attachments.begin(), attachments.end(), [](const auto& attachment) {
                    return attachment->type() == AttachmentType::photo;
                });
            if (photo != attachments.end()) {
                editor->state()->setSelectedAttachmentForViewer(*photo);
                settle(800); // the picture decodes on a worker
                shoot(QStringLiteral("23-media-viewer"));
                editor->state()->setSelectedAttachmentForViewer(nullptr);
                settle();
            }

            editor->state()->setIsShowingLocationPrompt(true);
            media->placeSearch()->setQuery(QStringLiteral("Porto"));
            waitFor(QStringLiteral("21-place-popover: the places found"),
                    [&] { return !media->placeSearch()->isSearchPending(); });
            settle(150);
            shoot(QStringLiteral("21-place-popover"), media->metadataRow()->locationPopover());
            editor->state()->setIsShowingLocationPrompt(false);
            settle();
        }
    }

    // The library statistics sheet, once its figures are in.
    state->setSelectedJournal(firstJournal);
    settle();
    if (auto* insights = [&]() -> SidebarRowButton* {
            for (auto* row : window.findChildren<SidebarRowButton*>())
                if (row->title() == QStringLiteral("Journal Insights"))
                    return row;
            return nullptr;
        }()) {
        insights->click();
        settle(600);
        auto* statsSheet = window.findChild<JournalStatsSheet*>();
        shoot(QStringLiteral("29-library-stats"), statsSheet);
        if (statsSheet)
            statsSheet->reject();
        settle();
    }

    // The journal's statistics page (no entry selected) and its icon picker.
    nav->setSelectedEntryID(std::nullopt);
    settle(400);
    shoot(QStringLiteral("30-journal-stats"));
    if (auto* statsPage = window.findChild<JournalStatsView*>()) {
        statsPage->showIconPicker();
        settle(150);
        shoot(QStringLiteral("31-icon-picker"), statsPage->iconPicker());
        if (statsPage->iconPicker())
            statsPage->iconPicker()->close();
        settle();
        // The same page over rows that carry twenty tags, a cloud of several rows (the rows are
        // the page's own copy: the store is not touched).
        const EntryListRows shownRows = statsPage->dtos();
        EntryListRows tagged;
        const QDateTime now = QDateTime::currentDateTime();
        const QStringList names{"walks",       "family",   "garden",  "reading", "work",
                                "travel",      "cooking",  "friends", "music",   "rain",
                                "sleep",       "running",  "ideas",   "coffee",  "sunday",
                                "photography", "birthday", "weekend", "market",  "gratitude"};
        for (int tag = 0; tag < names.size(); ++tag) {
            for (int use = 0; use <= (tag * 7) % 5; ++use) {
                auto row = std::make_shared<EntryListDTO>();
                row->uuid = QUuid::createUuid();
                row->creationDate = now.addDays(-(tag * 5 + use));
                row->wordCount = 120;
                row->tagNames = {names.at(tag)};
                tagged.push_back(std::move(row));
            }
        }
        int runs = 0;
        const auto counter =
            QObject::connect(statsPage, &JournalStatsView::statsComputed, [&runs] { ++runs; });
        statsPage->setDtos(tagged);
        waitFor(QStringLiteral("30b-journal-stats-20-tags: the figures"), [&] { return runs == 1; });
        shoot(QStringLiteral("30b-journal-stats-20-tags"));
        statsPage->setDtos(shownRows);
        waitFor(QStringLiteral("the journal's own figures"), [&] { return runs == 2; });
        QObject::disconnect(counter);
    }

    // This day in history, with entries on today's date in several years.
    nav->setIsThisDayInHistorySelected(true);
    state->setSelectedJournal(nullptr);
    settle(900); // the load, then the thumbnails after their pause
    shoot(QStringLiteral("32-this-day"));

    // The mood review of this year, then with a day chosen.
    nav->setIsThisDayInHistorySelected(false);
    nav->setIsMoodDotReviewSelected(true);
    settle(150);
    if (auto* review = window.findChild<MoodDotReviewView*>()) {
        waitFor(QStringLiteral("33-mood-review: the moods"),
                [&] { return !review->state()->isLoading() && !review->isAnimating(); });
        shoot(QStringLiteral("33-mood-review"));
        // A day with a photo, whose card is in view.
        const MoodMap& moods = review->state()->moodMap();
        std::optional<QDate> day;
        for (auto it = moods.cbegin(); it != moods.cend() && !day; ++it)
            if (it->firstPhotoFilename)
                day = it.key();
        if (!day && !moods.isEmpty())
            day = moods.firstKey();
        if (day) {
            review->state()->setSelectedDate(day);
            settle(300); // the thumbnail
            waitFor(QStringLiteral("34-mood-day-selected: the day's card"),
                    [&] { return !review->isAnimating(); });
            shoot(QStringLiteral("34-mood-day-selected"));
        }
    }
    nav->setIsMoodDotReviewSelected(false);

    // The topic picker once its cards are out, then with a topic drawn (at a fifth of its pace).
    FortunixView::setTimeScale(0.2);
    nav->setIsShowingFortunix(true);
    if (auto* picker = qobject_cast<FortunixView*>(window.fortunixOverlay())) {
        waitFor(QStringLiteral("35-topic-picker: the cards"),
                [&] { return picker->phase() == FortunixView::Phase::choosing; });
        settle(300); // the cards settle
        shoot(QStringLiteral("35-topic-picker"));
        picker->chooseCategory(PromptCategory::reflective);
        waitFor(QStringLiteral("36-topic-card: the topic drawn"),
                [&] { return picker->displayedFortune().has_value(); });
        settle(600);
        shoot(QStringLiteral("36-topic-card"));
    }
    nav->setIsShowingFortunix(false);
    FortunixView::setTimeScale(1);
    settle(100);

    // The sync popover over a server of its own, started once: on a free port (the companion's
    // port may be taken), then on a port another program holds.
    const auto syncPopover = [&](const QString& name, quint16 port) {
        LocalSyncServer server(port);
        server.start(container->mainContext());
        auto* popover =
            new Popover(new SyncServerStatusView(server, container->mainContext()), Qt::BottomEdge, &window);
        popover->popUp(window.syncButton());
        settle(150);
        shoot(name, popover);
        popover->close();
        delete popover;
        server.stop();
    };
    {
        quint16 port = 0;
        {
            QTcpServer probe;
            if (probe.listen(QHostAddress::LocalHost, 0))
                port = probe.serverPort();
        }
        syncPopover(QStringLiteral("24-sync-popover-running"), port);
        QTcpServer occupant;
        occupant.listen(QHostAddress::Any, 0);
        syncPopover(QStringLiteral("41-sync-popover-port-in-use"), occupant.serverPort());
    }

    // The sidebar's own sheets, opened by its header buttons.
    const auto sidebarSheet = [&](const QString& name, const QString& tooltip, const char* sheetName,
                                  const std::function<void(QDialog*)>& prepare = {}) {
        for (QToolButton* button : window.findChildren<QToolButton*>()) {
            if (button->toolTip() == tooltip && button->isVisible()) {
                button->click();
                break;
            }
        }
        settle(150);
        QDialog* shown = nullptr;
        for (QDialog* dialog : window.findChildren<QDialog*>(QString::fromLatin1(sheetName))) {
            if (dialog->isVisible())
                shown = dialog;
        }
        if (shown && prepare) {
            prepare(shown);
            settle(150);
        }
        shoot(name, shown);
        if (shown)
            shown->reject();
        settle();
    };
    sidebarSheet(QStringLiteral("25-repair-sheet"), QStringLiteral("Repair Unlinked Photo References"),
                 "MediaMigrationSheet", [](QDialog* sheet) {
                     if (auto* start = sheet->findChild<QPushButton*>(QStringLiteral("startMediaLinkRepair")))
                         start->click();
                     if (auto* titles = sheet->findChild<QPushButton*>(QStringLiteral("fixImportTitles")))
                         titles->click();
                 });
    sidebarSheet(QStringLiteral("26-tag-manager"), QStringLiteral("Manage All Tags"), "TagManagerSheet");
    // Its merge sheet for a tag with a long name: the sheet grows with its wrapped text.
    {
        auto longTag = Tag::findOrCreate(container->mainContext(),
                                         QStringLiteral("a-very-long-tag-name-that-is-wider-than-the-sheet"));
        container->mainContext().save();
        TagManagerSheet manager(container->mainContext(), &window);
        manager.show();
        settle(100);
        QDialog* merge = manager.showMergeSheet(longTag);
        settle(150);
        shoot(QStringLiteral("42-tag-merge-sheet"), merge);
        merge->reject();
        manager.reject();
        container->mainContext().remove(longTag);
        container->mainContext().save();
        settle();
    }
    sidebarSheet(QStringLiteral("27-backup-sheet"), QStringLiteral("Backup Quillnest..."),
                 "BackupSelectionSheet");
    sheet(QStringLiteral("28-import-sheet"), &MainWindowState::setIsShowingImportSheet);

    // The passcode: set up from the lock chip, then the secured popover, then the cover. Storing
    // it hashes it slowly (more so on a busy machine): the states after wait for its answer.
    state->setSelectedJournal(firstJournal);
    settle(150);
    auto* chip = window.findChild<QAbstractButton*>(QStringLiteral("lockButton"));
    QWidget* anchor = chip ? static_cast<QWidget*>(chip) : window.findChild<QToolBar*>();
    if (Popover* setup = PasscodeManagementView::present(anchor)) {
        auto* view = static_cast<PasscodeManagementView*>(setup->content());
        view->pinField()->insert(QStringLiteral("12"));
        shoot(QStringLiteral("38-passcode-setup"), setup);
        setup->close();
    } else {
        fail(QStringLiteral("38-passcode-setup"), QStringLiteral("the passcode popover did not open"));
    }
    std::optional<std::optional<QString>> stored; // the store's answer: a failure or none
    lock.setPasscode(QStringLiteral("1234"), [&](std::optional<QString> failure) { stored = failure; });
    waitFor(QStringLiteral("39-passcode-secured: the passcode stored"), [&] { return stored.has_value(); });
    if (const std::optional<QString> failure = *stored) {
        for (const QString& name : {QStringLiteral("39-passcode-secured"), QStringLiteral("37-lock-overlay"),
                                    QStringLiteral("40-lock-keyring-withheld")})
            fail(name, QStringLiteral("the passcode was not stored: ") + *failure);
    } else {
        if (Popover* secured = PasscodeManagementView::present(anchor)) {
            settle(100);
            shoot(QStringLiteral("39-passcode-secured"), secured);
            secured->close();
        } else {
            fail(QStringLiteral("39-passcode-secured"), QStringLiteral("the passcode popover did not open"));
        }
        lock.lock();
        if (LockOverlayView* cover = window.lockShield()->overlay()) {
            cover->pinField()->insert(QStringLiteral("12"));
            shoot(QStringLiteral("37-lock-overlay"));
            // The keyring withholds the item (a refused unlock prompt): the cover says so and
            // offers the account password.
            keyring->data.reset();
            cover->pinField()->insert(QStringLiteral("34"));
            waitFor(QStringLiteral("40-lock-keyring-withheld: the passcode checked"),
                    [&] { return !lock.isVerifying(); });
            settle(50);
            if (lock.keyringProblem().isEmpty())
                fail(QStringLiteral("40-lock-keyring-withheld"),
                     QStringLiteral("the cover names no keyring problem"));
            else
                shoot(QStringLiteral("40-lock-keyring-withheld"));
        } else {
            for (const QString& name :
                 {QStringLiteral("37-lock-overlay"), QStringLiteral("40-lock-keyring-withheld")})
                fail(name, QStringLiteral("the window shows no lock cover"));
        }
    }

    Harness::out(QStringLiteral("%1 states written").arg(written));
    return failed ? 1 : 0;
}

} // namespace

QN_HARNESS_COMMAND("snapshot", "<data folder> <out dir> [--sample]", runSnapshot)
