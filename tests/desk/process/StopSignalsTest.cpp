// SIGINT, SIGTERM and SIGHUP end the program's event loop as closing the
// window does, from whichever thread takes the signal, also while a modal
// dialog runs; after one no prompt opens any more; a signal ignored at the
// start stays ignored.
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <signal.h>
#include <unistd.h>

#include <thread>

#include "DeskTestSupport.h"
#include "FakeFleet.h"
#include "prompts.h"
#include "stopsignals.h"
#include "zolvexdesk.h"

namespace
{
// The loop's result, or -1 when it was still running after a minute.
int RunLoop()
{
    QTimer guard;
    guard.setSingleShot(true);
    // The exit code -1 sets a timeout apart from the 0 of an ordinary quit. Exiting the
    // application also ends nested loops, so a dialog that hangs cannot hold the test up.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    guard.start(60000);
    return QCoreApplication::exec();
}

void SignalFromAnotherThread(int signalNumber)
{
    // kill() addresses the whole process, so any thread that does not block the signal may take
    // it. The join only guarantees that the signal has been sent, not that the event loop has
    // acted on it.
    std::thread([signalNumber] { ::kill(::getpid(), signalNumber); }).join();
}
} // namespace

// Each data row gets a fresh window from init(). StopSignals is a local of each test, so it is
// gone again before cleanup() deletes the window.
class StopSignalsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { DeskDataHome(); }
    void init()
    {
        prompts = StartDeskTest();
        fleet = new FakeFleet();
        fleet->settings.SetZolvexUsername("stop");
        window.reset(new ZolvexDesk(fleet));
        window->show();
        // The tests later check that the window is hidden, which would prove nothing had it never
        // come up.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void cleanup()
    {
        // The window goes first, so the scripted prompts outlive it.
        window.reset();
        prompts.reset();
    }

    void EachStopSignalClosesTheWindowAndEndsTheLoop_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<bool>("inDialog");
        for (const bool inDialog : {false, true})
        {
            QTest::addRow("SIGINT%s", inDialog ? " in a dialog" : "") << int(SIGINT) << inDialog;
            QTest::addRow("SIGTERM%s", inDialog ? " in a dialog" : "") << int(SIGTERM) << inDialog;
            QTest::addRow("SIGHUP%s", inDialog ? " in a dialog" : "") << int(SIGHUP) << inDialog;
        }
    }
    void EachStopSignalClosesTheWindowAndEndsTheLoop()
    {
        QFETCH(int, signalNumber);
        QFETCH(bool, inDialog);
        bool dialogEnded = false;
        // Read before StopSignals exists; a null new action only queries.
        struct sigaction before = {};
        ::sigaction(signalNumber, nullptr, &before);
        {
            StopSignals stopSignals;
            // The rows share one process, so a stop left over from the row before would show here.
            QVERIFY(!StopSignals::Received());
            // Fires only once RunLoop() is running, so the signal meets a live loop.
            QTimer::singleShot(0, window.get(), [&, this] {
                if (!inDialog)
                {
                    SignalFromAnotherThread(signalNumber);
                    return;
                }
                QDialog dialog(window.get());
                // The delay lets the dialog's own nested loop start first.
                QTimer::singleShot(50, &dialog, [signalNumber] { SignalFromAnotherThread(signalNumber); });
                dialog.exec();
                // Reached only when exec() returns, so it shows that the stop unwound the dialog
                // too. Without a dialog it stays false, as inDialog is.
                dialogEnded = true;
            });
            QCOMPARE(RunLoop(), 0);
            QVERIFY(StopSignals::Received());
            QVERIFY(!window->isVisible());
            QCOMPARE(dialogEnded, inDialog);
        }
        // The previous handlers are back.
        struct sigaction current = {};
        ::sigaction(signalNumber, nullptr, &current);
        QVERIFY(current.sa_handler == before.sa_handler);
    }

    void AfterAStopNoPromptStaysOpen_data()
    {
        QTest::addColumn<bool>("upAtTheSignal");
        QTest::addRow("the box that is up") << true;
        QTest::addRow("a box opened later") << false;
    }
    void AfterAStopNoPromptStaysOpen()
    {
        QFETCH(bool, upAtTheSignal);
        StopSignals stopSignals;
        // Neither button cancels, so the box refuses to be closed.
        QMessageBox box(QMessageBox::Question, QStringLiteral("Zolvex Tacho"), QStringLiteral("Try again?"),
                        QMessageBox::Retry | QMessageBox::Ignore);
        QTimer failSafe;
        failSafe.setSingleShot(true);
        // Ends the box with the one result the check below rejects, so a box that ignores the stop
        // fails the test instead of blocking it.
        connect(&failSafe, &QTimer::timeout, &box, [&box] { box.done(QMessageBox::Retry); });
        failSafe.start(20000);
        if (upAtTheSignal)
            QTimer::singleShot(50, &box, [] { SignalFromAnotherThread(SIGTERM); });
        else
        {
            // Here the stop is handled before the box opens: the wait runs the event loop until
            // the window has gone, and only then comes exec().
            SignalFromAnotherThread(SIGTERM);
            QTRY_VERIFY(!window->isVisible());
        }
        QVERIFY(box.exec() != QMessageBox::Retry);
        // Still counting down, so it was not the fail-safe that ended the box.
        QVERIFY(failSafe.isActive());
        QVERIFY(!box.isVisible());
        // The prompts answer as cancelled without asking anyone.
        QVERIFY(Prompts::Stopped());
        QVERIFY(!Prompts::AskOkCancel(window.get(), QString(), QStringLiteral("Save?")));
        Prompts::Inform(window.get(), QString(), QStringLiteral("No SCard reader available. (8010002e)"));
        QVERIFY(Prompts::ChooseFolder(window.get(), QStringLiteral("Folder"), QString()).isEmpty());
        // The scripted prompts record nothing, so the calls above were answered before reaching
        // them.
        QVERIFY(prompts->asked.isEmpty() && prompts->informed.isEmpty());
    }

    void ASignalIgnoredAtTheStartStaysIgnored()
    {
        struct sigaction ignore = {}, previous = {};
        // Must be in place before StopSignals is constructed, as that is the start the test is
        // about.
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGHUP, &ignore, &previous);
        {
            StopSignals stopSignals;
            bool terminated = false;
            QTimer::singleShot(0, [&terminated] {
                SignalFromAnotherThread(SIGHUP);
                // Gives a SIGHUP that was wrongly handled time to end the loop. In that case
                // terminated would still be false when RunLoop() returns.
                QTimer::singleShot(300, [&terminated] {
                    terminated = true;
                    SignalFromAnotherThread(SIGTERM);
                });
            });
            QCOMPARE(RunLoop(), 0);
            QVERIFY(terminated);
            struct sigaction current = {};
            ::sigaction(SIGHUP, nullptr, &current);
            // Checked while StopSignals is still alive, so this is its own doing and not the
            // restoring of earlier handlers.
            QVERIFY(current.sa_handler == SIG_IGN);
        }
        ::sigaction(SIGHUP, &previous, nullptr);
    }

private:
    std::unique_ptr<ScriptedPrompts> prompts;
    FakeFleet* fleet = nullptr;
    std::unique_ptr<ZolvexDesk> window;
};

QTEST_MAIN(StopSignalsTest)
#include "StopSignalsTest.moc"
