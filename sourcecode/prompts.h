#pragma once
// Modal questions, messages and file choosers of the program. They all pass
// through here so that tests can answer them in advance instead of a user.
#include <QString>

class QWidget;

class PromptAnswerer
{
public:
    virtual ~PromptAnswerer() = default;
    // True for OK.
    virtual bool AskOkCancel(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void Inform(QWidget* parent, const QString& title, const QString& text) = 0;
    // Empty when cancelled.
    virtual QString ChooseFolder(QWidget* parent, const QString& caption, const QString& startFolder) = 0;
    virtual QString ChooseSaveFile(QWidget* parent, const QString& caption, const QString& proposed,
        const QString& filter, const QString& selectedFilter) = 0;
};

namespace Prompts
{
bool AskOkCancel(QWidget* parent, const QString& title, const QString& text);
void Inform(QWidget* parent, const QString& title, const QString& text);
QString ChooseFolder(QWidget* parent, const QString& caption, const QString& startFolder);
QString ChooseSaveFile(QWidget* parent, const QString& caption, const QString& proposed, const QString& filter,
    const QString& selectedFilter);
// Null restores the real dialogs; the answerer is not owned. GUI thread only.
void SetAnswerer(PromptAnswerer* answerer);
} // namespace Prompts
