#include "services/nats_request.h"

#include "core/companion_library.h"

#include <mutex>

namespace halvex {

namespace {

struct LoadedClient
{
    NatsConnectEntry connect = nullptr;
    QString problem;
};

// Loaded once, by the first worker that asks; later ones wait for it.
const LoadedClient& loadedClient()
{
    static LoadedClient client;
    static std::once_flag loading;
    std::call_once(loading, [] {
        const QString path =
            CompanionLibrary::besideCodeAt(reinterpret_cast<const void*>(&loadedClient), HALVEX_NATS_LIBRARY);
        client.connect =
            reinterpret_cast<NatsConnectEntry>(CompanionLibrary::entry(path, natsConnectEntrySymbol, client.problem));
        if (!client.connect) {
            client.problem = u"The NATS client library " + path + u" cannot be used: " + client.problem;
        }
    });
    return client;
}

} // namespace

NatsConnection::~NatsConnection() = default;

NatsConnection::Outcome NatsConnection::connect(const QString& url,
                                                const QString& user,
                                                const QString& password,
                                                std::chrono::milliseconds connectLimit)
{
    const LoadedClient& client = loadedClient();
    if (!client.connect) {
        return {nullptr, client.problem};
    }
    const NatsConnectRequest request{url, user, password, connectLimit};
    Outcome outcome;
    client.connect(&request, &outcome);
    return outcome;
}

} // namespace halvex
