// The status logs: entries queued from any thread, newest first, plain text.
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include <atomic>
#include <thread>

#include "DeskTestSupport.h"
#include "FakeFleet.h"
#include "zolvexdesk.h"

// Each test gets a window of its own, made by init on a fake fleet, and posts entries with
// AddVehicleLog or AddDriverLog. Those calls only queue: the text edits change once the GUI thread
// runs its event loop, which the QTRY_ macros and qWait do. A check placed before the first of
// these therefore sees the log as it was, and one placed after sees the entries with the newest on
// top.
class StatusLogTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { DeskDataHome(); }
    void init()
    {
        prompts = StartDeskTest();
        fleet = new FakeFleet();
        fleet->settings.SetZolvexUsername("logs");
        window.reset(new ZolvexDesk(fleet));
    }
    void cleanup()
    {
        // The window goes before the prompts, the reverse of the order in init, so the prompts
        // outlive every window that ran with them.
        window.reset();
        prompts.reset();
    }

    void EntriesFromTheGuiThreadArriveQueuedNewestFirst()
    {
        window->AddVehicleLog(QStringLiteral("first"), 4711);
        window->AddVehicleLog(QStringLiteral("second"));
        QTextEdit* log = window->ui.textEditVehicleStatusLog;
        // No event loop has run since the two calls, so even entries posted by the GUI thread
        // itself must not show yet.
        QVERIFY(log->toPlainText().isEmpty());
        QTRY_VERIFY(log->toPlainText().contains(QStringLiteral("first")));
        const QString text = log->toPlainText();
        QVERIFY(text.indexOf(QStringLiteral(" second\n")) < text.indexOf(QStringLiteral(", id=4711 first\n")));
        // The stamp yyyy/MM/dd-hh:mm:ss is 19 characters long, so index 19 means that the newest
        // entry opens the text and, having no id, has only a blank after its stamp. It also rules
        // out the -1 of a missing entry, which the comparison above would let pass.
        QVERIFY(text.indexOf(QStringLiteral(" second\n")) == 19);
        QVERIFY(window->ui.textEditDriverStatusLog->toPlainText().isEmpty());
    }

    void DriverEntriesGoToTheDriversLog()
    {
        window->AddDriverLog(QString(), 0);
        QTRY_VERIFY(!window->ui.textEditDriverStatusLog->toPlainText().isEmpty());
        // An id of 0 is still printed, unlike an id left out, and the blank before the empty text
        // stays.
        QVERIFY(window->ui.textEditDriverStatusLog->toPlainText().endsWith(QStringLiteral(", id=0 \n")));
    }

    void MarkupShowsAsTyped()
    {
        window->AddVehicleLog(QStringLiteral("<b>bold</b> &amp;"));
        QTRY_VERIFY(window->ui.textEditVehicleStatusLog->toPlainText().contains(QStringLiteral("<b>bold</b> &amp;")));
    }

    void ALongLogKeepsItsNewestTenThousandCharacters()
    {
        const QString old = QString(10000, QLatin1Char('n')) + QString(2000, QLatin1Char('o'));
        window->ui.textEditVehicleStatusLog->setPlainText(old);
        window->AddVehicleLog(QStringLiteral("entry"));
        // The entry adds 26 characters, 19 of stamp and 7 of " entry\n", while the old text falls
        // from 12000 to 10000. The size thus goes from 12000 to 10026, and the change tells that
        // the entry has arrived.
        QTRY_VERIFY(window->ui.textEditVehicleStatusLog->toPlainText().size() != old.size());
        const QString text = window->ui.textEditVehicleStatusLog->toPlainText();
        const int entryEnd = text.indexOf(QLatin1Char('\n')) + 1;
        QCOMPARE(text.mid(entryEnd), old.left(10000));
    }

    void OtherThreadsNeverWaitForABusyGuiThread()
    {
        // The GUI thread runs no event loop while the thread posts, so a
        // blocking hand-off would never return.
        std::atomic<bool> done{false};
        const QString before = QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd-hh:mm:ss"));
        std::thread poster([&] {
            for (int index = 0; index < 100; ++index)
                window->AddDriverLog(QStringLiteral("step %1").arg(index), 9);
            done = true;
        });
        poster.join();
        QVERIFY(done);
        QVERIFY(window->ui.textEditDriverStatusLog->toPlainText().isEmpty());
        QTRY_VERIFY(window->ui.textEditDriverStatusLog->toPlainText().contains(QStringLiteral(" step 0\n")));
        const QString text = window->ui.textEditDriverStatusLog->toPlainText();
        QVERIFY(text.indexOf(QStringLiteral(" step 99\n")) < text.indexOf(QStringLiteral(" step 98\n")));
        // The newline in the pattern keeps "step 1" from matching "step 10" to "step 19", which
        // stand higher up.
        QVERIFY(text.indexOf(QStringLiteral(" step 1\n")) < text.indexOf(QStringLiteral(" step 0\n")));
        QCOMPARE(text.count(QLatin1Char('\n')), 100);
        // Stamped when asked for, not when shown.
        QVERIFY(text.left(19) >= before);
    }

    // A burst that reaches the drivers log while its tab is hidden, as when a
    // large fleet is announced: opened, the log shows its newest entry at the top.
    void TheNewestEntryIsInViewWhenALogIsFirstShown()
    {
        for (const int drivers : {1000, 10000})
        {
            // Qt Test runs init and cleanup once per test function, so the loop calls them itself
            // to start each fleet size with a new window and empty logs.
            cleanup();
            init();
            window->resize(1280, 900);
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            // The first tab is in front, so the drivers log, on tab 1, stays hidden while the
            // burst arrives.
            QCOMPARE(window->ui.tabWidgetMain->currentIndex(), 0);
            std::thread poster([&] {
                for (int id = 1; id <= drivers; ++id)
                    window->AddDriverLog(QStringLiteral("Status update: QUEUED"), id);
            });
            poster.join();
            QTextEdit* log = window->ui.textEditDriverStatusLog;
            const QString newest = QStringLiteral(", id=%1 Status update: QUEUED").arg(drivers);
            QTRY_VERIFY_WITH_TIMEOUT(log->toPlainText().section(QLatin1Char('\n'), 0, 0).endsWith(newest), 60000);
            window->ui.tabWidgetMain->setCurrentIndex(1);
            QVERIFY(log->isVisible());
            QTest::qWait(50);
            QCOMPARE(log->verticalScrollBar()->value(), 0);
            // This asks which line lies at the top left of the view, so it checks what is
            // displayed and not just the scroll bar's number.
            QVERIFY2(log->cursorForPosition(QPoint(2, 2)).block().text().endsWith(newest),
                qPrintable(log->cursorForPosition(QPoint(2, 2)).block().text()));
            // A later entry, with the log in view, comes into view at the top too.
            log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum() / 2);
            window->AddDriverLog(QStringLiteral("later"), 1);
            QTRY_VERIFY(log->toPlainText().section(QLatin1Char('\n'), 0, 0).endsWith(QStringLiteral("id=1 later")));
            QTest::qWait(50);
            // The bar was moved to the middle before the entry was posted, so 0 here means that
            // the new entry scrolled the log.
            QCOMPARE(log->verticalScrollBar()->value(), 0);
        }
    }

private:
    // Declared before the window, so it is destroyed after it, as in cleanup.
    std::unique_ptr<ScriptedPrompts> prompts;
    FakeFleet* fleet = nullptr;
    std::unique_ptr<ZolvexDesk> window;
};

QTEST_MAIN(StatusLogTest)
#include "StatusLogTest.moc"
