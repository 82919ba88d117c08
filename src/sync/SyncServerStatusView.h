#pragma once

#include <QPointer>
#include <QWidget>

class LocalSyncServer;
class ModelContext;
class ProxyPregeneration;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

// The sync server's popover: whether the server runs, the address and port to type into the
// companion app, start and stop, and, while it runs, the pre-generation of every media proxy
// with its progress and cancel. The only place that starts or stops the server.
class SyncServerStatusView : public QWidget {
    Q_OBJECT
public:
    // `pregeneration`: the proxy maker to drive; a new standard one when null (owned by the view).
    SyncServerStatusView(LocalSyncServer& server, ModelContext& context,
                         ProxyPregeneration* pregeneration = nullptr, QWidget* parent = nullptr);

    ProxyPregeneration* pregeneration() const { return m_pregeneration; }

private:
    void updateServer();
    void updateProxySection();

    QPointer<LocalSyncServer> m_server;
    QPointer<ModelContext> m_context;
    ProxyPregeneration* m_pregeneration;

    QWidget* m_running;
    QWidget* m_stopped;
    QLabel* m_address;
    QLabel* m_port;
    QLabel* m_startFailure;

    QWidget* m_generatingPanel;
    QLabel* m_statusLine;
    QProgressBar* m_progress;
    QLabel* m_counts;
    QLabel* m_percentage;
    QLabel* m_outcome;
    QPushButton* m_startPregeneration;
};
