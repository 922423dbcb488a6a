// The window on the real library front: the first start asks for the sign-in
// before the window shows, and the window goes down promptly after the
// library's list exchange and the worker threads have started.
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>

#include <sys/stat.h>

#include "DeskTestSupport.h"
#include "model/DataFolder.h"
#include "options.h"
#include "zolvexdesk.h"

class RealLibraryStartTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        DeskDataHome();
        // The program's start has made the data folder (its crash reports live there).
        QVERIFY(::mkdir(GetDataFolder().c_str(), 0700) == 0);
    }
    void init() { prompts = StartDeskTest(); }
    void cleanup() { prompts.reset(); }

    void ACancelledFirstStartMakesNoStoreForANamelessUser()
    {
        WhenModal<Options>([](Options* dialog) {
            QTest::mouseClick(
                dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Cancel),
                Qt::LeftButton);
        });
        {
            ZolvexDesk window;
            window.show();
            // The first exchange has run (and found no server) by then.
            QTest::qWait(1500);
            window.close();
        }
        QVERIFY(!QFileInfo::exists(QString::fromStdString(GetDataFolder() + "/Database/TachoDB_")));
    }

    void FirstStartAsksBeforeTheWindowAndTheWindowGoesDownPromptly()
    {
        bool windowHidden = false;
        WhenModal<Options>([&](Options* dialog) {
            windowHidden = true;
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (qobject_cast<ZolvexDesk*>(widget) && widget->isVisible())
                    windowHidden = false;
            QTest::mouseClick(
                dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok),
                Qt::LeftButton);
        });
        QElapsedTimer closing;
        {
            ZolvexDesk window;
            QVERIFY(windowHidden);
            window.show();
            QTest::qWait(300);
            window.close();
            closing.start();
        }
        // A bound far above the library's own one-second steps: only a hang fails.
        QVERIFY2(closing.elapsed() < 15000, "the window took too long to go down");
    }

private:
    std::unique_ptr<ScriptedPrompts> prompts;
};

QTEST_MAIN(RealLibraryStartTest)
#include "RealLibraryStartTest.moc"
