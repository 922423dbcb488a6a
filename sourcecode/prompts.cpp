/*
 * Answers questions, messages and file choosers from three sources in a fixed order: cancel once a
 * stop signal has arrived, then the registered answerer, then the real Qt dialog. Library messages
 * enter through the hook and end in Inform, so they follow the same order. The answerer pointer is
 * shared without a lock, which is why messages from other threads are posted to the GUI thread
 * first.
 */
#include "prompts.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QThread>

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
    // Checked before the answerer too, so a stop wins over prepared answers.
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

QString ChooseFolder(QWidget* parent, const QString& caption, const QString& startFolder, bool resolveSymlinks)
{
    if (Stopped())
        return QString();
    if (answerer)
        return answerer->ChooseFolder(parent, caption, startFolder);
    QFileDialog::Options options = QFileDialog::ShowDirsOnly;
    if (!resolveSymlinks)
        options |= QFileDialog::DontResolveSymlinks;
    return QFileDialog::getExistingDirectory(parent, caption, startFolder, options);
}

QString ChooseSaveFile(QWidget* parent, const QString& caption, const QString& proposed, const QString& filter,
                       const QString& selectedFilter)
{
    if (Stopped())
        return QString();
    if (answerer)
        return answerer->ChooseSaveFile(parent, caption, proposed, filter, selectedFilter);
    // Qt writes the user's filter choice through the pointer; this copy takes it and is dropped,
    // so callers learn only the path.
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
        // Without an application object there is no event loop to show a box.
        if (!application)
        {
            DebugOutput("Message box: " + message + "\n");
            return;
        }
        const QString text = QString::fromStdString(message);
        // Captures the text by value, because a posted call runs after the hook has returned.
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
