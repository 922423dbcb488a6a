#pragma once
// Answers the program's modal questions and choosers from a script and keeps
// what was asked; installed for one scope.
#include <QStringList>
#include <deque>

#include "prompts.h"

class ScriptedPrompts : public PromptAnswerer
{
public:
    ScriptedPrompts() { Prompts::SetAnswerer(this); }
    ~ScriptedPrompts() override { Prompts::SetAnswerer(nullptr); }

    bool AskOkCancel(QWidget*, const QString&, const QString& text) override
    {
        asked << text;
        bool ok = okAnswers.empty() ? false : okAnswers.front();
        if (!okAnswers.empty())
            okAnswers.pop_front();
        return ok;
    }
    void Inform(QWidget*, const QString&, const QString& text) override { informed << text; }
    QString ChooseFolder(QWidget*, const QString& caption, const QString& start) override
    {
        asked << caption;
        startFolders << start;
        return folder;
    }
    QString ChooseSaveFile(QWidget*, const QString& caption, const QString&, const QString&, const QString&) override
    {
        asked << caption;
        return saveFile;
    }

    std::deque<bool> okAnswers; // an empty script answers Cancel
    QString folder;
    QString saveFile;
    QStringList asked;
    QStringList informed;
    QStringList startFolders;
};
