// The device list with 1,000 devices: time from the lighthouse's reply to the
// list on screen, and the time of one frame while scrolling, beside the same
// cards built as one widget each in a scroll area. Run offscreen:
// build/…/bin/bench_device_list [devices]
#include "screens/devices/device_card_rules.h"
#include "screens/devices/device_filter_model.h"
#include "screens/devices/device_list_model.h"
#include "screens/devices/device_list_view.h"
#include "theme/halvex_theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cstdio>

using namespace halvex;

namespace {

DeviceList makeDevices(int count)
{
    DeviceList devices;
    for (int i = 0; i < count; ++i) {
        const std::string ip = "10.42." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
        // Two of every three devices have user "ana": i%3 is non-zero for those, and only
        // multiples of 3 get "bob".
        Json device{{"ip", ip}, {"name", "device-" + std::to_string(i)}, {"user", i % 3 ? "ana" : "bob"}};
        // Every 7th device is a relay and every 11th a lighthouse with a public host; i=0 and i=77
        // get both, so cards with several badges are measured too.
        if (i % 7 == 0) {
            device["isRelay"] = true;
        }
        if (i % 11 == 0) {
            device["isLighthouse"] = true;
            device["publicHostname"] = "lh" + std::to_string(i) + ".example.net";
        }
        devices.push_back(device);
    }
    return devices;
}

TunnelTable makeTunnels(const DeviceList& devices)
{
    TunnelTable table;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        TunnelEntry entry;
        entry.vpnIp = QString::fromStdString(devices[i]["ip"].get<std::string>());
        entry.direct = i % 2 == 0;
        entry.currentRemote = entry.direct ? QStringLiteral("203.0.113.7:4242") : QString();
        if (!entry.direct) {
            entry.relays = {QStringLiteral("10.42.0.1")};
        }
        table.insert(entry.vpnIp, entry);
    }
    return table;
}

// A second pass handles events posted while the first one ran, such as deferred layout requests,
// before timing starts.
void flush()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// The naive form: one widget per card, built and laid out up front.
QWidget* naiveCard(const DeviceCard& card, QWidget* parent)
{
    // Every label and the checkbox are parented to box, so deleting the card deletes all of them.
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    auto* column = new QVBoxLayout();
    auto* title = new QLabel(card.title, box);
    column->addWidget(title);
    if (card.addressLine) {
        column->addWidget(new QLabel(*card.addressLine + u"  " + card.user.value_or(QString()), box));
    }
    if (card.publicHost) {
        column->addWidget(new QLabel(*card.publicHost, box));
    }
    if (card.tunnelPill) {
        column->addWidget(new QLabel(card.tunnelPill->text, box));
    }
    auto* badges = new QHBoxLayout();
    for (const DeviceCardRules::Badge& badge : card.badges) {
        badges->addWidget(new QLabel(badge.text, box));
    }
    column->addLayout(badges);
    row->addLayout(column, 1);
    auto* toggle = new QCheckBox(card.allowed ? QStringLiteral("Allow") : QStringLiteral("Block"), box);
    toggle->setChecked(card.allowed);
    row->addWidget(toggle);
    return box;
}

// Returns the mean milliseconds per frame: each frame moves the scroll bar 40 units and repaints
// synchronously, and the total nanoseconds are divided by 1e6 and by the frame count.
double frameMs(QScrollBar* bar, QWidget* painted, int frames)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < frames; ++i) {
        bar->setValue(bar->value() + 40);
        painted->repaint();
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e6 / frames;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // toInt() returns 0 for text that is not a number, which gives an empty list rather than an
    // error.
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000;
    const DeviceList devices = makeDevices(count);
    const TunnelTable tunnels = makeTunnels(devices);
    constexpr int frames = 200;
    std::printf("%d devices\n\n", count);

    {
        QWidget window;
        // Both windows get the same theme and size, so the two timings measure the same area on
        // screen.
        HalvexTheme::darkTheme().applyTo(window);
        window.resize(450, 700);
        auto* layout = new QVBoxLayout(&window);
        DeviceListModel model;
        DeviceFilterModel shown(model);
        auto* view = new DeviceListView(model, shown, &window);
        layout->addWidget(view);
        window.show();
        flush();

        // This timing covers loading the model, laying out the items and one synchronous repaint:
        // what a user waits for after the reply arrives.
        QElapsedTimer timer;
        timer.start();
        model.setDevices(devices);
        model.setTunnels(tunnels);
        view->doItemsLayout();
        view->viewport()->repaint();
        std::printf(
            "%-30s %-24s %8.1f ms\n", "reply to list on screen", "model/view + delegate", timer.nsecsElapsed() / 1e6);

        std::printf("%-30s %-24s %8.2f ms\n",
                    "one frame while scrolling",
                    "model/view + delegate",
                    frameMs(view->verticalScrollBar(), view->viewport(), frames));

        // Times one ping result reaching the screen; the address belongs to device 0, which is
        // visible at the top unless scrolling moved it away.
        timer.restart();
        model.setPingStatus(QStringLiteral("10.42.0.1"), PingStatus::success, 23);
        view->viewport()->repaint();
        std::printf("%-30s %-24s %8.2f ms\n", "one ping result", "model/view + delegate", timer.nsecsElapsed() / 1e6);
    }
    {
        QWidget window;
        HalvexTheme::darkTheme().applyTo(window);
        window.resize(450, 700);
        auto* layout = new QVBoxLayout(&window);
        auto* scroll = new QScrollArea(&window);
        scroll->setWidgetResizable(true);
        layout->addWidget(scroll);
        window.show();
        flush();

        // The model here only supplies the same DeviceCard values; it is filled before the timer
        // starts, so this timing covers building, laying out and painting the widgets only.
        DeviceListModel model;
        model.setDevices(devices);
        model.setTunnels(tunnels);
        QElapsedTimer timer;
        timer.start();
        auto* content = new QWidget();
        auto* column = new QVBoxLayout(content);
        // One widget per row is built up front, whether or not it is visible, which is the cost
        // this comparison exposes.
        for (int row = 0; row < model.rowCount(); ++row) {
            column->addWidget(naiveCard(model.cardAt(row), content));
        }
        scroll->setWidget(content);
        flush();
        scroll->viewport()->repaint();
        std::printf(
            "%-30s %-24s %8.1f ms\n", "reply to list on screen", "a widget per card", timer.nsecsElapsed() / 1e6);
        std::printf("%-30s %-24s %8.2f ms\n",
                    "one frame while scrolling",
                    "a widget per card",
                    frameMs(scroll->verticalScrollBar(), scroll->viewport(), frames));
    }
    return 0;
}
