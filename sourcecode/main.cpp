#include <QApplication>

#include "zolvexdesk.h"

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    ZolvexDesk window;
    window.show();
    return application.exec();
}
