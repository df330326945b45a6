// What the service tells of itself for a diagnostics bundle.

#include "api/diagnostics_view.h"

#include "base/redaction.h"
#include "base/run_program.h"
#include "base/version.h"

#include <fstream>
#include <sstream>

namespace halvex::tessarine {

namespace {

// Passed to runProgram as the time limit for each outside program this view runs.
constexpr std::chrono::seconds programLimit{5};

std::string programOutput(const std::vector<std::string>& argv)
{
    const ProgramResult result = runProgram(argv, programLimit);
    // When the exit code tests false, a placeholder naming the program stands in for its output;
    // otherwise the output is returned whatever it holds.
    if (!result.exitCode) {
        return "(" + argv.front() + " could not be run)";
    }
    return result.output;
}

std::string fileText(const std::filesystem::path& path)
{
    std::ifstream file(path);
    // An unreadable file gives a placeholder naming its path, so the view still carries the field.
    if (!file) {
        return "(" + path.string() + " cannot be read)";
    }
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// "Version: 1.6.1" from `nebula -version`.
std::string nebulaVersion(const std::string& program)
{
    // Example: output "Version: 1.6.1\n" puts `at` on the marker; skipping its 8 characters leaves
    // " 1.6.1\n", cutting at the newline leaves " 1.6.1", and dropping the leading blanks gives
    // "1.6.1".
    const std::string output = programOutput({program, "-version"});
    const auto at = output.find("Version:");
    if (at == std::string::npos) {
        // Without the marker the first line stands as it is, such as the placeholder from
        // programOutput.
        return output.substr(0, output.find('\n'));
    }
    std::string version = output.substr(at + 8);
    version = version.substr(0, version.find('\n'));
    version.erase(0, version.find_first_not_of(' '));
    return version;
}

} // namespace

Json diagnosticsView(const Tunnel& tunnel, const StateStore& store, const ServicePaths& paths)
{
    Json view = Json::object();
    view["serviceVersion"] = serviceVersion;
    view["nebulaVersion"] = nebulaVersion(paths.nebula);
    view["status"] = std::string(statusWord(tunnel.status()));
    if (const std::optional<bool> contact = tunnel.lighthouseContact()) {
        view["lighthouseContact"] = *contact;
    }
    if (const std::optional<Json> document = tunnel.runningDocument()) {
        view["document"] = withSecretsHidden(*document);
        view["documentSource"] = "running";
    } else if (const std::optional<std::string> last = store.lastDocument()) {
        // Parsing with exceptions off gives a discarded value for bad text, which is not an
        // object, so a stored document that does not parse leaves "document" out.
        const Json parsed = Json::parse(*last, nullptr, false);
        if (parsed.is_object()) {
            view["document"] = withSecretsHidden(parsed);
            view["documentSource"] = "last sent";
        }
    }
    // Routes, resolver and network journal are gathered only while the tunnel is up.
    if (tunnel.isUp()) {
        view["routes"] = programOutput({"ip", "route", "show", "table", "all"});
        view["routes6"] = programOutput({"ip", "-6", "route", "show", "table", "all"});
        view["resolvConf"] = fileText("/etc/resolv.conf");
        view["networkChanges"] = fileText(paths.networkJournalFile());
    }
    return view;
}

} // namespace halvex::tessarine
