// halvex_cloud's command line with the service client pointed at a test's
// scriptable service and stand-ins, given through the environment.
#include "cli/command_line.h"
#include "service/service_fixture.h"

#include "services/config_service.h"
#include "services/desktop_vpn_service.h"

#include <QCoreApplication>

using namespace halvex;

int main(int argc, char* argv[])
{
    // Set before the factory below runs, so whatever settings the command reads come from the
    // test's own store path rather than the user's.
    ConfigService::setStorePath(qEnvironmentVariable("HARNESS_SETTINGS"));
    const auto makeService = []() -> VpnService* {
        DesktopVpnServiceOptions options;
        options.endpoint.baseUrl = QUrl(qEnvironmentVariable("HARNESS_SERVICE_URL"));
        options.timings = test::fastTimings();
        options.binary.directory = qEnvironmentVariable("HARNESS_BINARY_DIR");
        options.binary.platformDescription = QStringLiteral("linux_x86_64");
        options.scriptDirectory = qEnvironmentVariable("HARNESS_SCRIPT_DIR");
        options.adminRunner = test::StandIns::elevator();
        options.loadSecret = [] {
            return QStringLiteral("cli-secret");
        };
        // The service is parented to the core application object, so Qt deletes it along with that
        // object; the factory builds it from the HARNESS_* variables the test sets.
        return new DesktopVpnService(options, QCoreApplication::instance());
    };
    // The factory is handed to runCommandLine uncalled; when runCommandLine gives back an empty
    // optional instead of an exit code, the process exits with 99.
    return runCommandLine(argc, argv, makeService).value_or(99);
}
