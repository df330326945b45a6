// Settings file: whatever bytes the INI file holds (another version of the
// app, a hand edit, a torn write), every reader of the store answers without
// crashing, and a document it hands out can be named.

#include "../support/fuzz_input.h"

#include "services/config_service.h"

#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace halvex;
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("halvex-cloud.ini"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            fuzz::fail("cannot write the settings file");
        }
        file.write(fuzz::bytes(data, size));
    }
    // Opens the file afresh, as a new run of the app would.
    ConfigService::setStorePath(path);

    if (const std::optional<QString> document = ConfigService::loadSavedConfig()) {
        (void)ConfigService::parseSiteName(*document);
    }
    const AllowedDevices allowed = ConfigService::loadAllowedDevices();
    for (const auto& [name, isAllowed] : allowed.entries()) {
        if (allowed.isAllowed(name) != isAllowed) {
            fuzz::fail("an allowed device reads back differently");
        }
    }
    for (const Json& device : ConfigService::loadCachedPublicDevices()) {
        if (!device.is_object()) {
            fuzz::fail("a cached device that is not an object");
        }
    }
    (void)ConfigService::loadUseRelays();
    if (const auto exitNode = ConfigService::loadSelectedExitNode(); exitNode && exitNode->isEmpty()) {
        fuzz::fail("an empty exit node");
    }
    (void)ConfigService::loadAutoConnectIntent();
    return 0;
}
