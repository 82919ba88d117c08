#pragma once

#include "platform/Cancellation.h"

#include <QObject>
#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

// The sync popover's pre-generation of every missing media proxy: its running flag, file counts
// and status line, and the start and cancel actions. Main thread only.
//
// Each run carries a generation. A progress report is applied in its own main-thread turn, and
// only while its run is still the current, uncancelled one; the final step of a run that was
// cancelled or overtaken writes nothing, so a late report never moves the counts of a newer run
// or replaces "Canceled".
class ProxyPregeneration : public QObject {
    Q_OBJECT
public:
    // Makes the proxies, reporting (files done, files in all); stops before the next file once
    // cancelled. The standard one is the media store's.
    using Generator = std::function<QCoro::Task<void>(std::function<void(int, int)>, CancellationToken)>;

    static const QString initializingText; // "Initializing proxy generation..."
    static const QString completeText;     // "✅ Pre-generation complete!"
    static const QString canceledText;     // "Canceled"

    explicit ProxyPregeneration(Generator generator = {}, QObject* parent = nullptr);
    ~ProxyPregeneration() override;

    bool isPregenerating() const { return m_isPregenerating; }
    int pregenProgress() const { return m_pregenProgress; }
    int pregenTotal() const { return m_pregenTotal; }
    QString pregenStatusText() const { return m_pregenStatusText; }
    bool hasTask() const { return m_hasTask; }
    // Whole percent done, cut toward zero; 0 while the total is 0 or less.
    int percentage() const;
    // "Generating proxy <done> of <total>..."
    static QString generatingText(int done, int total);

    // "Pre-generate All Proxies". The total of the previous run stays until the first report.
    void startPregeneration();
    // "Cancel Pre-generation": shows "Canceled" at once; the file under way is finished.
    void cancelPregeneration();

signals:
    void isPregeneratingChanged(bool value);
    void pregenProgressChanged(int value);
    void pregenTotalChanged(int value);
    void pregenStatusTextChanged(const QString& value);

private:
    QCoro::Task<> run(quint64 generation, CancellationToken cancellation);
    void report(quint64 generation, int done, int total);
    void setIsPregenerating(bool value);
    void setPregenProgress(int value);
    void setPregenTotal(int value);
    void setPregenStatusText(const QString& value);

    Generator m_generator;
    bool m_isPregenerating = false;
    int m_pregenProgress = 0;
    int m_pregenTotal = 0;
    QString m_pregenStatusText;
    bool m_hasTask = false;
    CancellationToken m_cancellation;
    quint64 m_generation = 0;
};
