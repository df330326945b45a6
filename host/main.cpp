#include "main.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    halvex::appMain(app.arguments());
    return app.exec();
}
