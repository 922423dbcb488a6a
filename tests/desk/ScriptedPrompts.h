#pragma once
// Answers the program's modal questions and choosers from a script and keeps
// what was asked; installed for one scope.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QThread>
#include <deque>
#include <functional>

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
    // Each scripted answer: true Retry, false Quit; without one it waits up
    // to a minute for the question to settle, as a user who leaves it up.
    bool AskRetryQuit(QWidget*, const QString&, const QString& text, const std::function<bool()>& settled) override
    {
        retryQuestions << text;
        if (onRetryQuit)
            onRetryQuit();
        QElapsedTimer waited;
        waited.start();
        for (;;)
        {
            if (!retryAnswers.empty())
            {
                const bool retry = retryAnswers.front();
                retryAnswers.pop_front();
                if (!retry)
                    return false;
                if (settled())
                    return true;
                continue;
            }
            if (settled())
                return true;
            if (waited.elapsed() > 60000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
            QThread::msleep(100);
        }
    }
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
    std::deque<bool> retryAnswers;
    std::function<void()> onRetryQuit;
    QStringList retryQuestions;
    QString folder;
    QString saveFile;
    QStringList asked;
    QStringList informed;
    QStringList startFolders;
};
