// The company-card reader choice on a real pcscd with two virtual readers:
// a T=0 card in the first, a T=1 card in the second, told apart by ATR.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "DeskTestSupport.h"
#include "FakeFleet.h"
#include "PcscdRig.h"
#include "VirtualCard.h"
#include "link/CSCardMgr.h"
#include "options.h"
#include "zolvexdesk.h"

namespace
{
// The ATR of the card the manager has open now.
QString OpenCardAtr()
{
    // The ATR comes from resetting whatever card the manager holds, so it tells which card is
    // really open, whatever reader name is stored. With no card open the returned text equals no
    // ATR, and the failed comparison shows the cause.
    char atr[CSCardMgr::ATR_TEXT_SIZE] = {};
    if (!CSCardMgr::GetInstance()->SCardReset(atr))
        return QStringLiteral("(no card open)");
    return QString::fromLatin1(atr);
}

SVirtualCardScript Card(const char* atr)
{
    SVirtualCardScript script;
    script.atrHex = atr;
    return script;
}
} // namespace

class ReaderChoicePcscTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        DeskDataHome();
        std::string error;
        QVERIFY2(rig.Start(error), error.c_str());
        t0Card.reset(new CVirtualCard(rig.Port(), Card(CVirtualCard::kT0Atr), 120000));
        t1Card.reset(new CVirtualCard(rig.Port() + 1, Card(CVirtualCard::kT1Atr), 120000));
        // Both cards must be seen before a test lists readers or opens one. Index 0 is the reader
        // with the T=0 card, index 1 the one with the T=1 card.
        QVERIFY(rig.WaitForCard(0, true, 10000) && rig.WaitForCard(1, true, 10000));
    }
    void cleanupTestCase()
    {
        // This undoes the set-up backwards: the manager lets go of its card, then the cards go,
        // then the daemon stops.
        CSCardMgr::GetInstance()->SCardClose();
        t0Card.reset();
        t1Card.reset();
        rig.Stop();
    }
    void init()
    {
        prompts = StartDeskTest();
        // The manager is shared by all tests here, so a card left open by the previous one could
        // satisfy this test's ATR check.
        CSCardMgr::GetInstance()->SCardClose();
    }
    // The pointer must be empty before the next init. A ScriptedPrompts clears the installed
    // answerer when it is destroyed, and in init's assignment the old one would go only after the
    // new one had installed itself.
    void cleanup() { prompts.reset(); }

    void AtStartUpTheLastReaderMatchingTheStoredCardIsOpened_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("atr");
        // The lower-case text has to find index 1. A fall-back to the first reader would give the
        // T=0 ATR, so this row cannot pass by accident.
        QTest::newRow("second reader in other case") << "test pcd 00 01" << CVirtualCard::kT1Atr;
        QTest::newRow("first reader") << "TEST PCD 00 00" << CVirtualCard::kT0Atr;
        QTest::newRow("no match opens the first") << "Elsewhere 00 00" << CVirtualCard::kT0Atr;
        QTest::newRow("nothing stored opens the first") << "" << CVirtualCard::kT0Atr;
    }

    void AtStartUpTheLastReaderMatchingTheStoredCardIsOpened()
    {
        QFETCH(QString, stored);
        QFETCH(QString, atr);
        FakeFleet* fleet = new FakeFleet();
        fleet->settings.SetZolvexUsername("kim");
        // Both settings must be in place before the window is built, because its constructor
        // already opens the card. Without a user name the constructor would also bring up the
        // settings dialog.
        fleet->settings.SetLastCompanyCard(stored.toStdString());
        ZolvexDesk window(fleet);
        QCOMPARE(OpenCardAtr(), atr);
        // Start-up leaves the stored text as it was, so "test pcd 00 01" keeps its lower case. The
        // dialog, in contrast, replaces it.
        QCOMPARE(fleet->settings.GetLastCompanyCard(), stored.toStdString());
    }

    void TheDialogSelectsTheFirstMatchAndStoresTheReadersOwnName()
    {
        CAppSettings settings;
        settings.SetLastCompanyCard("TEST PCD 00 01");
        Options dialog;
        dialog.SetSettings(&settings);
        QComboBox* readers = dialog.findChild<QComboBox*>(QStringLiteral("comboBoxCompanyCard"));
        QCOMPARE(readers->count(), 2);
        QCOMPARE(readers->currentIndex(), 1);
        QCOMPARE(settings.GetLastCompanyCard(), rig.ReaderName(1));
        QCOMPARE(OpenCardAtr(), QString::fromLatin1(CVirtualCard::kT1Atr));

        // Choosing another reader opens it at once, and Refresh keeps the choice.
        readers->setCurrentIndex(0);
        QCOMPARE(settings.GetLastCompanyCard(), rig.ReaderName(0));
        QCOMPARE(OpenCardAtr(), QString::fromLatin1(CVirtualCard::kT0Atr));
        // The dialog began on index 1, so index 0 after the click shows that Refresh follows the
        // newer choice.
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("pushButtonRefresh")), Qt::LeftButton);
        QCOMPARE(readers->currentIndex(), 0);
        QCOMPARE(OpenCardAtr(), QString::fromLatin1(CVirtualCard::kT0Atr));
    }

    void AtFirstStartTheReaderChosenInTheDialogStaysChosen()
    {
        FakeFleet* fleet = new FakeFleet();
        // The script has to be queued first: the dialog runs inside the window's constructor,
        // which returns only once it is closed.
        WhenModal<Options>([](Options* dialog) {
            dialog->findChild<QComboBox*>(QStringLiteral("comboBoxCompanyCard"))->setCurrentIndex(1);
            QLineEdit* user = dialog->findChild<QLineEdit*>(QStringLiteral("lineEditZolvexUsername"));
            QTest::keyClicks(user, QStringLiteral("lena"));
            QTest::mouseClick(
                dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok),
                Qt::LeftButton);
        });
        ZolvexDesk window(fleet);
        QCOMPARE(fleet->settings.GetZolvexUsername(), std::string("lena"));
        QCOMPARE(fleet->settings.GetLastCompanyCard(), rig.ReaderName(1));
        QCOMPARE(OpenCardAtr(), QString::fromLatin1(CVirtualCard::kT1Atr));
    }

private:
    CPcscdRig rig;
    std::unique_ptr<CVirtualCard> t0Card;
    std::unique_ptr<CVirtualCard> t1Card;
    std::unique_ptr<ScriptedPrompts> prompts;
};

QTEST_MAIN(ReaderChoicePcscTest)
#include "ReaderChoicePcscTest.moc"
