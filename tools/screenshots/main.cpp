// halvex_cloud_screenshots [--scale N] OUTDIR [STATE...]: renders the screens'
// states to OUTDIR/<state>.png at the main window's size, on the offscreen
// platform; with --scale 2, as a screen of device pixel ratio 2 shows them.
#include "screen_states.h"
#include "screenshot_stage.h"
#include "tray_icon_sheet.h"

#include <QApplication>
#include <QDir>
#include <QTextStream>

#include <cstring>
#include <vector>

using namespace halvex::screenshots;

// Several states are pictures of operations still under way (start-up,
// connecting, a busy switch); their suspended frames are left when the
// program ends, which is no leak worth a failing exit in a sanitized build.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace {

void printUsage(QTextStream& out)
{
    out << "usage: halvex_cloud_screenshots [--scale N] OUTDIR [STATE...]\n"
           "  --scale N  render at device pixel ratio N (2 shows the screens as on a HiDPI display)\n"
           "states (tray_icons only when named):";
    for (const ScreenState& state : screenStates()) {
        out << ' ' << state.name;
    }
    out << '\n';
}

// The scale must be known before the application exists: Qt reads it once,
// when it sets up its screens. Gives the value, or an empty one; false for a
// malformed option.
bool takeScale(std::vector<char*>& args, QByteArray& scale)
{
    for (auto it = args.begin() + 1; it != args.end(); ++it) {
        const char* arg = *it;
        const char* value = nullptr;
        auto last = it;
        if (std::strcmp(arg, "--scale") == 0) {
            if (it + 1 == args.end()) {
                return false;
            }
            last = it + 1;
            value = *last;
        } else if (std::strncmp(arg, "--scale=", 8) == 0) {
            value = arg + 8;
        } else {
            continue;
        }
        bool number = false;
        const double factor = QByteArray(value).toDouble(&number);
        if (!number || factor < 0.5 || factor > 4) {
            return false;
        }
        scale = QByteArray::number(factor);
        args.erase(it, last + 1);
        return true;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    std::vector<char*> args(argv, argv + argc);
    QByteArray scale;
    const bool scaleUnderstood = takeScale(args, scale);
    if (!scale.isEmpty()) {
        qputenv("QT_SCALE_FACTOR", scale);
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    QApplication application(count, args.data());
    QTextStream err(stderr);
    const QStringList rest = QApplication::arguments().mid(1);
    if (!scaleUnderstood) {
        err << "--scale needs a number from 0.5 to 4\n";
        printUsage(err);
        return 2;
    }
    if (rest.isEmpty() || rest.first().startsWith(u'-')) {
        printUsage(err);
        return rest.contains(u"--help"_qs) ? 0 : 2;
    }
    const QDir out(rest.first());
    if (!QDir().mkpath(out.path())) {
        err << "cannot create " << out.path() << '\n';
        return 1;
    }
    const QStringList only = rest.mid(1);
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
