#include "prompts.h"

#include <QFileDialog>
#include <QMessageBox>

namespace
{
PromptAnswerer* answerer = nullptr;
} // namespace

namespace Prompts
{
bool AskOkCancel(QWidget* parent, const QString& title, const QString& text)
{
    if (answerer)
        return answerer->AskOkCancel(parent, title, text);
    return QMessageBox::question(parent, title, text, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

void Inform(QWidget* parent, const QString& title, const QString& text)
{
    if (answerer)
        return answerer->Inform(parent, title, text);
    QMessageBox::information(parent, title, text, QMessageBox::Ok);
}

QString ChooseFolder(QWidget* parent, const QString& caption, const QString& startFolder)
{
    if (answerer)
        return answerer->ChooseFolder(parent, caption, startFolder);
    return QFileDialog::getExistingDirectory(parent, caption, startFolder, QFileDialog::ShowDirsOnly);
}

QString ChooseSaveFile(QWidget* parent, const QString& caption, const QString& proposed, const QString& filter,
    const QString& selectedFilter)
{
    if (answerer)
        return answerer->ChooseSaveFile(parent, caption, proposed, filter, selectedFilter);
    QString selected = selectedFilter;
    return QFileDialog::getSaveFileName(parent, caption, proposed, filter, &selected);
}

void SetAnswerer(PromptAnswerer* newAnswerer)
{
    answerer = newAnswerer;
}
} // namespace Prompts
