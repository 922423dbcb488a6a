/*
 * Sets up the form and connects its button to a slot whose body is empty, so a click changes
 * nothing.
 */
#include "contentview.h"

#include "ui_contentview.h"

ContentView::ContentView(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), ui(std::make_unique<Ui::DialogContentView>())
{
    ui->setupUi(this);
    connect(ui->pushButtonTest, &QPushButton::clicked, this, &ContentView::OnTestClicked);
}

ContentView::~ContentView() = default;

void ContentView::OnTestClicked()
{
}
