// The floor the app's idle memory is measured against: a bare Qt Widgets
// window with four tabs and a network access manager, nothing else.
#include <QApplication>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QTabWidget>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QNetworkAccessManager network;
    QTabWidget window;
    for (const char* name : {"VPN", "Devices", "Logs", "Config"}) {
        window.addTab(new QLabel(QString::fromLatin1(name)), QString::fromLatin1(name));
    }
    window.resize(450, 700);
    if (!QApplication::arguments().contains(QStringLiteral("--hidden"))) {
        window.show();
    }
    return QApplication::exec();
}
