/*
 * Builds the popover with two sibling panels, one for a running server and one for a stopped one,
 * and shows exactly one of them at a time. A click changes no widget directly: it calls the server
 * or the pre-generation object, and the display follows when their change signals reach
 * updateServer or updateProxySection. Those two methods read the whole state afresh at every call,
 * so the order in which signals arrive does not matter. The constructor calls both once after
 * connecting.
 */
#include "sync/SyncServerStatusView.h"

#include "platform/SheetControls.h"
#include "store/ModelContext.h"
#include "sync/LocalSyncServer.h"
#include "sync/ProxyPregeneration.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace SheetControls;

namespace {

// Used for text and buttons. The tinted panels repeat the green and blue values with an alpha of
// their own, so a colour change has to be made there too.
const QColor green(0x34, 0xC7, 0x59);
const QColor red(0xFF, 0x3B, 0x30);
const QColor orange(0xFF, 0x95, 0x00);
const QColor blue(0x00, 0x7A, 0xFF);

// The labels made here start empty; updateServer fills them in once the server runs.
QLabel* monospaced(QWidget* parent) {
    QLabel* label = plainLabel(QString(), parent);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    label->setFont(font);
    return label;
}

// The stretch takes all spare width and pushes the button to the trailing edge. The row has no
// parent yet, so the caller must add it to a layout, which then owns it.
QHBoxLayout* trailingRow(QWidget* button) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(button);
    return row;
}

} // namespace

// A pre-generation object passed in stays the caller's and is held by plain pointer, so it must
// outlive the view; the fallback is a child of the view. The server and context are held by
// QPointer and read as null once destroyed.
SyncServerStatusView::SyncServerStatusView(LocalSyncServer& server, ModelContext& context,
                                           ProxyPregeneration* pregeneration, QWidget* parent)
    : QWidget(parent), m_server(&server), m_context(&context),
      m_pregeneration(pregeneration ? pregeneration : new ProxyPregeneration({}, this)) {
    setObjectName(QStringLiteral("SyncServerStatusView"));
    setFixedWidth(320);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);
    layout->addWidget(plainLabel(QStringLiteral("Local Sync Server"), this, 1.15, QFont::Bold));

    // Running look.
    m_running = new QWidget(this);
    m_running->setObjectName(QStringLiteral("runningLook"));
    auto* running = new QVBoxLayout(m_running);
    running->setContentsMargins(0, 0, 0, 0);
    running->setSpacing(16);
    // An alpha of 38 out of 255 gives a tint of about 15 percent.
    QFrame* status = panel(QColor(0x34, 0xC7, 0x59, 38), m_running);
    auto* statusLayout = new QVBoxLayout(status);
    statusLayout->setContentsMargins(10, 10, 10, 10);
    statusLayout->setSpacing(4);
    statusLayout->addWidget(
        plainLabel(QStringLiteral("Status: Running"), status, 1.0, QFont::DemiBold, green));
    m_address = monospaced(status);
    m_address->setObjectName(QStringLiteral("serverAddress"));
    m_port = monospaced(status);
    m_port->setObjectName(QStringLiteral("serverPort"));
    statusLayout->addWidget(m_address);
    statusLayout->addWidget(m_port);
    running->addWidget(status);
    running->addWidget(
        caption(QStringLiteral("Enter this IP address in the mobile app to sync."), m_running));
    running->addWidget(divider(m_running));

    // The proxy section.
    running->addWidget(
        plainLabel(QStringLiteral("Proxy Cache Pre-generation"), m_running, 1.0, QFont::DemiBold));
    // Shown only while a run is in progress. The start button and outcome line below are its
    // siblings, not its children, so they can appear while it is hidden.
    m_generatingPanel = panel(QColor(0x00, 0x7A, 0xFF, 30), m_running);
    m_generatingPanel->setObjectName(QStringLiteral("pregenerationPanel"));
    auto* generating = new QVBoxLayout(m_generatingPanel);
    generating->setContentsMargins(10, 10, 10, 10);
    generating->setSpacing(6);
    m_statusLine = plainLabel(QString(), m_generatingPanel, 0.85);
    m_statusLine->setObjectName(QStringLiteral("pregenerationStatus"));
    generating->addWidget(m_statusLine);
    m_progress = thinProgressBar(m_generatingPanel);
    generating->addWidget(m_progress);
    auto* counts = new QHBoxLayout;
    m_counts = plainLabel(QString(), m_generatingPanel, 0.8, QFont::Normal, secondaryColor());
    m_counts->setObjectName(QStringLiteral("pregenerationCounts"));
    m_percentage = plainLabel(QString(), m_generatingPanel, 0.8, QFont::Bold, secondaryColor());
    m_percentage->setObjectName(QStringLiteral("pregenerationPercentage"));
    counts->addWidget(m_counts);
    counts->addStretch(1);
    counts->addWidget(m_percentage);
    generating->addLayout(counts);
    // Kept in a local because nothing updates it later; it appears and disappears with the panel
    // that holds it.
    auto* cancel = borderedButton(QStringLiteral("Cancel Pre-generation"), orange, m_generatingPanel);
    cancel->setObjectName(QStringLiteral("cancelPregeneration"));
    generating->addWidget(cancel, 0, Qt::AlignLeft);
    running->addWidget(m_generatingPanel);
    // Shows the same status text as the line in the panel, but after a run, so the final message
    // stays readable once the panel is gone.
    m_outcome = plainLabel(QString(), m_running, 0.85, QFont::Normal, secondaryColor());
    m_outcome->setObjectName(QStringLiteral("pregenerationOutcome"));
    running->addWidget(m_outcome);
    m_startPregeneration = borderedButton(QStringLiteral("Pre-generate All Proxies"), blue, m_running);
    m_startPregeneration->setObjectName(QStringLiteral("startPregeneration"));
    running->addWidget(m_startPregeneration, 0, Qt::AlignLeft);
    running->addWidget(divider(m_running));
    auto* stop = prominentButton(QStringLiteral("Stop Server"), red, m_running);
    stop->setObjectName(QStringLiteral("stopServer"));
    running->addLayout(trailingRow(stop));
    layout->addWidget(m_running);

    // Stopped look.
    m_stopped = new QWidget(this);
    m_stopped->setObjectName(QStringLiteral("stoppedLook"));
    auto* stopped = new QVBoxLayout(m_stopped);
    stopped->setContentsMargins(0, 0, 0, 0);
    stopped->setSpacing(16);
    // A nested layout keeps the status, hint and failure text 4 pixels apart, while the outer one
    // keeps 16 before the button.
    auto* stoppedText = new QVBoxLayout;
    stoppedText->setSpacing(4);
    stoppedText->addWidget(
        plainLabel(QStringLiteral("Status: Stopped"), m_stopped, 1.0, QFont::Normal, secondaryColor()));
    stoppedText->addWidget(caption(QStringLiteral("Start the server to allow the iOS app to connect and sync "
                                                  "your journal over the local WiFi network."),
                                   m_stopped));
    // Why the last start failed; a server that stays stopped without a word looks broken.
    m_startFailure = plainLabel(QString(), m_stopped, 0.85, QFont::Normal, red);
    m_startFailure->setObjectName(QStringLiteral("startFailure"));
    // The view is fixed at 320 pixels with margins of 16 on each side, which leaves 288 for text;
    // a longer failure message has to wrap.
    m_startFailure->setWordWrap(true);
    stoppedText->addWidget(m_startFailure);
    stopped->addLayout(stoppedText);
    auto* start = prominentButton(QStringLiteral("Start Server"), green, m_stopped);
    start->setObjectName(QStringLiteral("startServer"));
    stopped->addLayout(trailingRow(start));
    layout->addWidget(m_stopped);

    // Starting needs both objects, so the click does nothing if either has been destroyed. The
    // result of the call is not used here: success and failure both show through the server's
    // signals.
    connect(start, &QPushButton::clicked, this, [this] {
        if (m_server && m_context)
            m_server->start(*m_context);
    });
    connect(stop, &QPushButton::clicked, this, [this] {
        if (m_server)
            m_server->stop();
    });
    // The pre-generation object is the receiver itself, so Qt drops these connections when either
    // end is destroyed.
    connect(m_startPregeneration, &QPushButton::clicked, m_pregeneration,
            &ProxyPregeneration::startPregeneration);
    connect(cancel, &QPushButton::clicked, m_pregeneration, &ProxyPregeneration::cancelPregeneration);
    connect(&server, &LocalSyncServer::isRunningChanged, this, &SyncServerStatusView::updateServer);
    connect(&server, &LocalSyncServer::serverIPChanged, this, &SyncServerStatusView::updateServer);
    connect(&server, &LocalSyncServer::startFailureChanged, this, &SyncServerStatusView::updateServer);
    // The list needs both signals to have the same member pointer type; a signal with other
    // parameters must be connected separately, like the ones below.
    for (auto signal : {&ProxyPregeneration::pregenProgressChanged, &ProxyPregeneration::pregenTotalChanged})
        connect(m_pregeneration, signal, this, &SyncServerStatusView::updateProxySection);
    connect(m_pregeneration, &ProxyPregeneration::isPregeneratingChanged, this,
            &SyncServerStatusView::updateProxySection);
    connect(m_pregeneration, &ProxyPregeneration::pregenStatusTextChanged, this,
            &SyncServerStatusView::updateProxySection);
    // Signals report only later changes, and the server may already be running when the view is
    // created, so the first look has to be read directly.
    updateServer();
    updateProxySection();
}

// A destroyed server counts as stopped with no failure. The address and port are written only
// while running; afterwards they keep their old text, hidden along with their panel.
void SyncServerStatusView::updateServer() {
    const bool running = m_server && m_server->isRunning();
    m_running->setVisible(running);
    m_stopped->setVisible(!running);
    const QString failure = m_server ? m_server->startFailure() : QString();
    m_startFailure->setText(failure);
    m_startFailure->setVisible(!failure.isEmpty());
    if (running) {
        m_address->setText(QStringLiteral("IP Address: ") + m_server->serverIP());
        // Plain digits: QString::number never groups.
        m_port->setText(QStringLiteral("Port: ") + QString::number(m_server->currentPort()));
    }
}

// One status text feeds two labels, and the generating flag decides which is visible. When it is
// empty, the panel shows a general line and the outcome label is hidden, so it leaves no gap.
void SyncServerStatusView::updateProxySection() {
    const ProxyPregeneration& state = *m_pregeneration;
    const bool generating = state.isPregenerating();
    m_generatingPanel->setVisible(generating);
    m_startPregeneration->setVisible(!generating);
    m_outcome->setVisible(!generating && !state.pregenStatusText().isEmpty());
    m_outcome->setText(state.pregenStatusText());
    m_statusLine->setText(state.pregenStatusText().isEmpty() ? QStringLiteral("Processing proxies...")
                                                             : state.pregenStatusText());
    // QProgressBar shows a busy animation for a range of 0 to 0, so a total of 0 becomes a maximum
    // of 1 and the bar stays empty. The range must be set before the value, which is clamped to
    // it.
    m_progress->setRange(0, state.pregenTotal() < 1 ? 1 : state.pregenTotal());
    // Progress and total are signalled separately and may briefly disagree: progress 7 with a
    // total of 5 sets the bar to 5, while the counts label still shows both numbers as they are.
    m_progress->setValue(qBound(0, state.pregenProgress(), m_progress->maximum()));
    m_counts->setText(QStringLiteral("%1 / %2 files").arg(state.pregenProgress()).arg(state.pregenTotal()));
    m_percentage->setText(QStringLiteral("%1%").arg(state.percentage()));
}
