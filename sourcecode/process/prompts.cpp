/*
 * Each prompt goes through the same three steps: after a stop signal it returns the cancelled
 * answer, otherwise it hands the call to the installed answerer, and only without one does it run
 * a real Qt dialog. The real dialogs are modal and block the caller in an event loop of their own
 * until they are answered. Messages from the library come in through a hook and end in the same
 * Inform, so the stop check and the answerer apply to them too.
 */
#include "prompts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include "guipost.h"
#include "platform/DebugOutput.h"
#include "stopsignals.h"

namespace
{
PromptAnswerer* answerer = nullptr;
} // namespace

namespace Prompts
{
bool Stopped()
{
    return StopSignals::Received();
}

bool AskOkCancel(QWidget* parent, const QString& title, const QString& text)
{
    if (Stopped())
        return false;
    if (answerer)
        return answerer->AskOkCancel(parent, title, text);
    return QMessageBox::question(parent, title, text, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

void Inform(QWidget* parent, const QString& title, const QString& text)
{
    if (Stopped())
        return;
    if (answerer)
        return answerer->Inform(parent, title, text);
    QMessageBox::information(parent, title, text, QMessageBox::Ok);
}

bool AskRetryQuit(QWidget* parent, const QString& title, const QString& text, const std::function<bool()>& settled,
    const QString& retryCaption, const QString& quitCaption)
{
    if (Stopped())
        return false;
    // The two captions are not passed on, so an answerer sees only the title, text and check.
    if (answerer)
        return answerer->AskRetryQuit(parent, title, text, settled);
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Retry | QMessageBox::Close, parent);
    box.button(QMessageBox::Close)->setText(quitCaption.isEmpty() ? QStringLiteral("Quit") : quitCaption);
    if (!retryCaption.isEmpty())
        box.button(QMessageBox::Retry)->setText(retryCaption);
    box.setDefaultButton(QMessageBox::Retry);
    QTimer poll;
    poll.setInterval(1000);
    // The timer rests while settled() runs, so a slow check is never entered again by its own
    // timer. Ending the box with Retry takes the same way out as a click on the button.
    QObject::connect(&poll, &QTimer::timeout, &box, [&] {
        poll.stop();
        if (settled())
            box.done(QMessageBox::Retry);
        else
            poll.start();
    });
    // Both a click and the timer's Retry lead to a fresh settled() call here, and only its true
    // returns true. If it is false by then, the box is shown again.
    for (;;)
    {
        poll.start();
        const int answer = box.exec();
        poll.stop();
        // A stop outranks the answer: even a Retry that arrives together with the signal returns
        // false.
        if (answer != QMessageBox::Retry || Stopped())
            return false;
        if (settled())
            return true;
    }
}

QString ChooseFolder(QWidget* parent, const QString& caption, const QString& startFolder, bool resolveSymlinks,
    bool fromAbove)
{
    if (Stopped())
        return QString();
    if (answerer)
        return answerer->ChooseFolder(parent, caption, startFolder);
    QFileDialog::Options options = QFileDialog::ShowDirsOnly;
    if (!resolveSymlinks)
        options |= QFileDialog::DontResolveSymlinks;
    const QFileInfo start(startFolder);
    // The root folder has no folder above it, so its parent equals itself and it takes the plain
    // chooser. For "/data/export" the dialog below opens in "/data" with "export" selected.
    if (!fromAbove || startFolder.isEmpty() || !start.isDir() || start.absoluteDir() == QDir(start.absoluteFilePath()))
        return QFileDialog::getExistingDirectory(parent, caption, startFolder, options);
    // The chooser reads every entry of the folder it shows.
    QFileDialog dialog(parent, caption, start.absolutePath());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(options);
    dialog.selectFile(start.fileName());
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                   : QString();
}

QString ChooseSaveFile(QWidget* parent, const QString& caption, const QString& proposed, const QString& filter,
                       const QString& selectedFilter)
{
    if (Stopped())
        return QString();
    if (answerer)
        return answerer->ChooseSaveFile(parent, caption, proposed, filter, selectedFilter);
    // Qt writes the filter the user picked back through the pointer, so it gets a local copy; the
    // pick is dropped.
    QString selected = selectedFilter;
    return QFileDialog::getSaveFileName(parent, caption, proposed, filter, &selected);
}

void SetAnswerer(PromptAnswerer* newAnswerer)
{
    answerer = newAnswerer;
}

void InstallLibraryMessageHook()
{
    // Made on the GUI thread, and kept as long as the application.
    static GuiWorkRunner* runner = new GuiWorkRunner(QCoreApplication::instance());
    SetMessageBoxHook([](const std::string& message) {
        QCoreApplication* application = QCoreApplication::instance();
        if (!application)
        {
            DebugOutput("Message box: " + message + "\n");
            return;
        }
        const QString text = QString::fromStdString(message);
        // The text is captured by value because a posted call can run after this hook has
        // returned.
        auto show = [text] { Inform(nullptr, QStringLiteral("Zolvex Tacho"), text); };
        if (QThread::currentThread() == application->thread())
            show();
        else
            runner->Post(show);
    });
}

void RemoveLibraryMessageHook()
{
    SetMessageBoxHook(MessageBoxHook());
}
} // namespace Prompts
