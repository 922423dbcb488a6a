// The automatic download pass in the real window on the real library front,
// against the simulated fleet server (a program of its own) over loopback
// and a real SQLite store: ticked rows that arrive late are queued soon
// after they arrive, not at the next 15-minute pass.
#include <QElapsedTimer>
#include <QProcess>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>

#include <sys/stat.h>

#include <string>

#include "ClosedPort.h"
#include "DeskTestSupport.h"
#include "fleet/CFleetInterface.h"
#include "fleet/FleetListExchange.h"
#include "fleet/FleetTimings.h"
#include "model/CAppSettings.h"
#include "model/DataFolder.h"
#include "workerthreads.h"
#include "zolvexdesk.h"

namespace
{
// The digest of "password".
const char* const kDigest = "5F4DCC3B5AA765D61D8327DEB882CF99";
// The bound the window must keep between the lists and the queued downloads.
const int kQueuedWithinMs = 20000;

CAppSettings SettingsFor(const std::string& user, int port)
{
    CAppSettings settings;
    settings.SetZolvexUsername(user);
    settings.SetZolvexMD5Password(kDigest);
    settings.SetZolvexServer("127.0.0.1");
    settings.SetZolvexServerPort(std::to_string(port));
    return settings;
}

// Signs the user in as an earlier start of the program would have.
void StoreSettings(const std::string& user, int port)
{
    CFleetInterface front;
    CAppSettings settings = SettingsFor(user, port);
    front.SetAppSettings(&settings);
}

class ListsServer
{
public:
    ~ListsServer()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(10000))
            process.kill();
    }
    bool Start(const std::string& user, int vehicles, int drivers, int port)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(qEnvironmentVariable("ZOLVEX_BINARY_DIR") + "/bin/zolvex-fleet-lists-server",
            {QString::fromStdString(user), kDigest, QString::number(vehicles), QString::number(drivers),
                QString::number(port)});
        if (!process.waitForStarted(10000))
            return false;
        while (!process.canReadLine())
            if (!process.waitForReadyRead(10000))
                return false;
        const QByteArray line = process.readLine().trimmed();
        if (!line.startsWith("port="))
            return false;
        this->port = line.mid(5).toInt();
        return this->port > 0;
    }
    int port = 0;

private:
    QProcess process;
};

QString LogOf(ZolvexDesk& window, const char* name)
{
    return window.findChild<QTextEdit*>(QLatin1String(name))->toPlainText();
}

QString Entry(int id, const char* status)
{
    return QString(", id=%1 Status update: %2").arg(id).arg(QLatin1String(status));
}
} // namespace

class AutoDownloadFleetTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        DeskDataHome();
        ::mkdir(GetDataFolder().c_str(), 0700);
        // The first pass comes 2 s after the window; the period stays 900 s,
        // far beyond each test. No export runs.
        WorkerTimings& worker = TheWorkerTimings();
        worker.autoDownloadFirstWait = 2;
        worker.autoExportFirstWait = 1000000;
        SFleetTimings fleet = GetFleetTimings();
        fleet.listRetryMs = 2000;
        fleet.tachoWaitStepMs = 20;
        SetFleetTimings(fleet);
        SFleetListTimings lists = GetFleetListTimings();
        lists.startPauseMs = 100;
        lists.answerPolls = 6;
        lists.pollPauseMs = 100;
        SetFleetListTimings(lists);
    }
    void init() { prompts = StartDeskTest(); }
    void cleanup() { prompts.reset(); }

    void AServerUpAfterTheStartHasItsTickedRowsQueuedSoonAfterTheLists()
    {
        const int port = ClosedPort();
        QVERIFY(port > 0);
        StoreSettings("late", port);
        ZolvexDesk window;
        window.show();
        auto* vehicles = window.findChild<QTableWidget*>("tableWidgetOverviewVehicles");
        auto* drivers = window.findChild<QTableWidget*>("tableWidgetOverviewDrivers");
        // The first pass has found no fleet.
        QTest::qWait(3500);
        QCOMPARE(vehicles->rowCount(), 0);

        ListsServer server;
        QVERIFY(server.Start("late", 2, 1, port));
        QTRY_VERIFY_WITH_TIMEOUT(vehicles->rowCount() == 2 && drivers->rowCount() == 1, 20000);
        QElapsedTimer sinceLists;
        sinceLists.start();
        QTRY_VERIFY_WITH_TIMEOUT(LogOf(window, "textEditVehicleStatusLog").contains(Entry(1, "QUEUED")) &&
                                     LogOf(window, "textEditVehicleStatusLog").contains(Entry(2, "QUEUED")) &&
                                     LogOf(window, "textEditDriverStatusLog").contains(Entry(101, "QUEUED")),
            kQueuedWithinMs);
        QVERIFY(sinceLists.elapsed() < kQueuedWithinMs);

        // The refusals were told once with their cause, and the lists' return once.
        const QString log = LogOf(window, "textEditVehicleStatusLog");
        const QString where = QString("127.0.0.1:%1").arg(port);
        QVERIFY2(log.count("retreiving list of users: timeout reached") >= 1, qPrintable(log));
        QCOMPARE(log.count("No connection to the fleet server " + where + " could be made: Connection refused"), 1);
        QCOMPARE(log.count("The fleet lists were received again from " + where), 1);
    }

    void ACorrectedPortQueuesTheFleetAndUnchangedExchangesQueueNothingEarly()
    {
        ListsServer server;
        QVERIFY(server.Start("corrected", 1, 0, 0));
        StoreSettings("corrected", ClosedPort());
        ZolvexDesk window;
        window.show();
        auto* vehicles = window.findChild<QTableWidget*>("tableWidgetOverviewVehicles");
        QTest::qWait(3000);
        QCOMPARE(vehicles->rowCount(), 0);

        CAppSettings right = SettingsFor("corrected", server.port);
        window.SetAppSettings(&right);
        QTRY_VERIFY_WITH_TIMEOUT(vehicles->rowCount() == 1, 20000);
        QElapsedTimer sinceLists;
        sinceLists.start();
        QTRY_VERIFY_WITH_TIMEOUT(LogOf(window, "textEditVehicleStatusLog").contains(Entry(1, "QUEUED")),
            kQueuedWithinMs);
        QVERIFY(sinceLists.elapsed() < kQueuedWithinMs);

        // The download asks for the lists first; they bring nothing new. It
        // fails (the server has no unit), and no early pass queues it again.
        QTRY_VERIFY_WITH_TIMEOUT(LogOf(window, "textEditVehicleStatusLog").contains(Entry(1, "AUTHENTICATION FAILED")),
            30000);
        QTest::qWait(TheWorkerTimings().autoDownloadNewRowsWait * TheWorkerTimings().stepMs + 3000);
        QCOMPARE(LogOf(window, "textEditVehicleStatusLog").count(Entry(1, "AUTHENTICATING")), 1);
    }

private:
    std::unique_ptr<ScriptedPrompts> prompts;
};

QTEST_MAIN(AutoDownloadFleetTest)
#include "AutoDownloadFleetTest.moc"
