#pragma once

#include "store/PortStore.h"
#include "support/ScriptedScanner.h"

#include <QObject>
#include <QVariantList>

#include <memory>

namespace berthline::test {

// Puts a real PortStore on a scripted scanner into the states a view must
// show. Each call that scans runs one real refresh to its end (or, for
// `startHeldScan`, until the scan is running), so the store publishes its
// fields exactly as it does in the app.
class StoreDriver final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int scanCalls READ scanCalls)
    // Every signal the store asked to send, as {pid, signal}, oldest first.
    // Nothing is really signalled, nor checked against the listed process:
    // the tests' process ids are made up.
    Q_PROPERTY(QVariantList signalsSent READ signalsSent)

public:
    StoreDriver();
    ~StoreDriver() override;

    PortStore* store() const { return _store.get(); }

    // A successful scan listing `entries`: maps with port, pid, projectName,
    // branch and, optionally, startTime (a Date).
    Q_INVOKABLE bool showEntries(const QVariantList& entries);
    // A failed scan: "Port scan failed: <message>".
    Q_INVOKABLE bool fail(const QString& message);
    // A scan that ran out of time: "Port scan timed out".
    Q_INVOKABLE bool failTimeout();
    // Starts a scan that blocks until `releaseScan`; returns once it runs.
    Q_INVOKABLE bool startHeldScan();
    Q_INVOKABLE bool releaseScan();
    // Makes the next scans block until `releaseScan`, whoever starts them.
    Q_INVOKABLE void holdScans();
    // Back to an empty, idle store with no error.
    Q_INVOKABLE bool reset();

    int scanCalls() const { return _scanner->calls(); }
    QVariantList signalsSent() const { return _signalsSent; }

private:
    PortStoreOptions recordingOptions();
    bool runOnce(ScanResult result);
    bool waitIdle();

    QVariantList _signalsSent;
    std::shared_ptr<ScriptedScanner> _scanner;
    std::unique_ptr<PortStore> _store;
};

} // namespace berthline::test
