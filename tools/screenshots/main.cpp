// halvex_cloud_screenshots OUTDIR [STATE...]: renders the screens' states to
// OUTDIR/<state>.png at the main window's size, on the offscreen platform.
#include "screen_states.h"
#include "screenshot_stage.h"
#include "tray_icon_sheet.h"

#include <QApplication>
#include <QDir>
#include <QTextStream>

using namespace halvex::screenshots;

// Several states are pictures of operations still under way (start-up,
// connecting, a busy switch); their suspended frames are left when the
// program ends, which is no leak worth a failing exit in a sanitized build.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    QTextStream err(stderr);
    const QStringList args = QApplication::arguments().mid(1);
    if (args.isEmpty() || args.first().startsWith(u'-')) {
        err << "usage: halvex_cloud_screenshots OUTDIR [STATE...]\nstates (tray_icons only when named):";
        for (const ScreenState& state : screenStates()) {
            err << ' ' << state.name;
        }
        err << '\n';
        return 2;
    }
    const QDir out(args.first());
    if (!QDir().mkpath(out.path())) {
        err << "cannot create " << out.path() << '\n';
        return 1;
    }
    const QStringList only = args.mid(1);
    int failures = 0;
    // The tray's pictures on a light and a dark panel, when asked for by name.
    if (only.contains(QStringLiteral("tray_icons"))) {
        for (const auto& [name, colour] : {std::pair{"tray_icons_light", QColor(0xf2, 0xf2, 0xf2)},
                                           std::pair{"tray_icons_dark", QColor(0x20, 0x21, 0x24)}}) {
            const QString file = out.filePath(QLatin1String(name) + QStringLiteral(".png"));
            if (!trayIconSheet(colour).save(file)) {
                err << "cannot write " << file << '\n';
                ++failures;
            } else {
                QTextStream(stdout) << file << '\n';
            }
        }
    }
    for (const ScreenState& state : screenStates()) {
        if (!only.isEmpty() && !only.contains(state.name)) {
            continue;
        }
        ScreenshotStage stage;
        const bool reached = state.arrange(stage);
        const QString file = out.filePath(state.name + QStringLiteral(".png"));
        if (!reached) {
            err << state.name << ": the screen did not reach this state\n";
            ++failures;
        }
        if (!stage.grab().save(file)) {
            err << state.name << ": cannot write " << file << '\n';
            ++failures;
            continue;
        }
        QTextStream(stdout) << file << '\n';
    }
    return failures == 0 ? 0 : 1;
}
