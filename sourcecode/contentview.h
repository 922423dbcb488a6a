#pragma once
// A dialog with one "Test" button; nothing in the program opens it.
#include <QDialog>
#include <memory>

namespace Ui
{
class DialogContentView;
}

class ContentView : public QDialog
{
    Q_OBJECT
public:
    explicit ContentView(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ContentView() override;

public slots:
    void OnTestClicked();

private:
    std::unique_ptr<Ui::DialogContentView> ui;
};
