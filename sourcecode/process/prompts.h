#pragma once
// Modal questions, messages and file choosers of the program. They all pass
// through here so that tests can answer them in advance instead of a user.
#include <QString>

#include <functional>

class QWidget;

class PromptAnswerer
{
public:
    virtual ~PromptAnswerer() = default;
    // True for OK.
    virtual bool AskOkCancel(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void Inform(QWidget* parent, const QString& title, const QString& text) = 0;
    // True to go on, false to quit. The question stands until settled()
    // returns true, asked again after each Retry and every second meanwhile.
    virtual bool AskRetryQuit(QWidget* parent, const QString& title, const QString& text,
                              const std::function<bool()>& settled) = 0;
    // Empty when cancelled.
    virtual QString ChooseFolder(QWidget* parent, const QString& caption, const QString& startFolder) = 0;
    virtual QString ChooseSaveFile(QWidget* parent, const QString& caption, const QString& proposed,
                                   const QString& filter, const QString& selectedFilter) = 0;
};

namespace Prompts
{
// True once a stop signal has come: from then on every prompt answers as
// cancelled at once and shows nothing; a dialog of its own checks it first.
bool Stopped();
bool AskOkCancel(QWidget* parent, const QString& title, const QString& text);
void Inform(QWidget* parent, const QString& title, const QString& text);
// Retry and Quit; answered by itself (true) as soon as settled() is true.
// The captions, when given, stand on the two buttons instead.
bool AskRetryQuit(QWidget* parent, const QString& title, const QString& text, const std::function<bool()>& settled,
    const QString& retryCaption = QString(), const QString& quitCaption = QString());
// Only folders are shown; symbolic links are resolved unless told otherwise.
// With fromAbove the chooser opens in the folder above the start folder with
// the start folder selected: it then need not read a folder of many files.
QString ChooseFolder(QWidget* parent, const QString& caption, const QString& startFolder, bool resolveSymlinks = true,
    bool fromAbove = false);
QString ChooseSaveFile(QWidget* parent, const QString& caption, const QString& proposed, const QString& filter,
                       const QString& selectedFilter);
// Null restores the real dialogs; the answerer is not owned. GUI thread only.
void SetAnswerer(PromptAnswerer* answerer);

// Routes the library's message box to Inform on the GUI thread; from any
// other thread the text is posted there and the caller goes on at once (it
// may hold a library lock that the GUI thread waits for).
void InstallLibraryMessageHook();
void RemoveLibraryMessageHook();
} // namespace Prompts
