// The window on the real library front with a store in trouble: one that
// cannot be read is told in a message box before the sign-in, and one that
// cannot be written is told once in the status log, where the automatic
// export whose time cannot be saved says so once and waits for its next pass.
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTextEdit>

#include <sched.h>
#include <sys/mount.h>

#include <memory>

#include "DeskTestSupport.h"
#include "FileSizeLimit.h"
#include "fleet/CFleetInterface.h"
#include "model/CAppSettings.h"
#include "model/DataFolder.h"
#include "options.h"
#include "workerthreads.h"
#include "zolvexdesk.h"

namespace
{
QString DatabaseFolder()
{
    return QString::fromStdString(GetDataFolder()) + "/Database";
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

int Count(const QString& text, const QString& part)
{
    return text.count(part);
}
} // namespace

class StoreTroubleTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        DeskDataHome();
        QVERIFY(QDir().mkpath(DatabaseFolder()));
        TheWorkerTimings().autoDownloadFirstWait = 1000000;
    }
    void init() { prompts = StartDeskTest(); }
    void cleanup() { prompts.reset(); }

    void AnUnreadableStoreIsToldBeforeTheSignIn()
    {
        const QString store = DatabaseFolder() + "/TachoDB_damaged";
        WriteFile(store, QByteArray("not a database at all, but long enough to be taken for one"));
        WriteFile(QString::fromStdString(GetDataFolder()) + "/lastuser.txt", "damaged");
        CAppSettings lastUser;
        lastUser.SetZolvexUsername("damaged");

        QStringList toldBeforeSignIn;
        WhenModal<Options>([&](Options* dialog) {
            toldBeforeSignIn = prompts->informed;
            dialog->reject();
        });
        {
            ZolvexDesk window;
        }
        QVERIFY2(!toldBeforeSignIn.isEmpty(), "no message box before the sign-in");
        const QString box = toldBeforeSignIn.first();
        QVERIFY2(box.startsWith("The database " + store + " cannot be read: file is not a database."),
            qPrintable(box));
        const QStringList kept = QDir(DatabaseFolder()).entryList({"TachoDB_damaged.damaged-*"}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        QVERIFY(box.contains(DatabaseFolder() + "/" + kept.first()));
    }

    void AStoreThatCannotBeWrittenIsToldOnceAndTheAutoExportWaits()
    {
        // A signed-in user whose automatic export is due at once.
        const QString exportFolder = QString::fromStdString(DeskDataHome()) + "/export";
        QVERIFY(QDir().mkpath(exportFolder));
        {
            CFleetInterface* fleet = new CFleetInterface();
            CAppSettings settings;
            settings.SetZolvexUsername("stamped");
            settings.SetZolvexServer("");
            settings.SetZolvexServerPort("9876");
            settings.SetAutoExportTrigger("00000000");
            settings.SetAutoExportPath(exportFolder.toStdString());
            fleet->SetAppSettings(&settings);
            delete fleet;
        }
        // The store folder read-only where this test may mount; otherwise
        // no file of the process may grow, as on a full disk.
        const std::string folder = DatabaseFolder().toStdString();
        const bool readOnly = ::unshare(CLONE_NEWNS) == 0 &&
                              ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                              ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                              ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
        std::unique_ptr<FileSizeLimit> full;
        if (!readOnly)
            full = std::make_unique<FileSizeLimit>(1024);

        TheWorkerTimings().autoExportFirstWait = 0;
        TheWorkerTimings().autoExportPeriod = 1;
        TheWorkerTimings().stepMs = 50;
        QString log;
        {
            ZolvexDesk window;
            QTextEdit* vehicles = window.findChild<QTextEdit*>("textEditVehicleStatusLog");
            const QString stampLine = "The time of this auto-export could not be saved; it is tried again";
            QTRY_VERIFY_WITH_TIMEOUT(vehicles->toPlainText().contains(stampLine), 30000);
            // Three more passes meet the same trouble and stay quiet.
            QTest::qWait(3500);
            log = vehicles->toPlainText();
        }
        if (readOnly)
            ::umount2(folder.c_str(), MNT_DETACH);
        full.reset();
        QCOMPARE(Count(log, "The database " + DatabaseFolder() + "/TachoDB_stamped could not be written: "), 1);
        if (readOnly)
            QVERIFY2(log.contains("could not be written: attempt to write a readonly database"), qPrintable(log));
        QCOMPARE(Count(log, "The time of this auto-export could not be saved"), 1);
        QCOMPARE(Count(log, "Start auto-export to"), 1);
        QCOMPARE(Count(log, "Auto-export done in"), 1);
    }

private:
    std::unique_ptr<ScriptedPrompts> prompts;
};

QTEST_MAIN(StoreTroubleTest)
#include "StoreTroubleTest.moc"
