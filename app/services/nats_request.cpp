/*
 * Loads the NATS client library on first use and hands each connect request to its entry function,
 * which fills in the outcome.
 */
#include "services/nats_request.h"

#include "core/companion_library.h"

namespace halvex {

namespace {

const CompanionLibrary::LoadedEntry& natsClient()
{
    // Loaded by the first worker that asks; later ones wait for it.
    static const CompanionLibrary::LoadedEntry client = CompanionLibrary::loadBeside(
        reinterpret_cast<const void*>(&natsClient), HALVEX_NATS_LIBRARY, natsConnectEntrySymbol);
    return client;
}

} // namespace

NatsConnection::~NatsConnection() = default;

NatsConnection::Outcome NatsConnection::connect(const QString& url,
                                                const QString& user,
                                                const QString& password,
                                                std::chrono::milliseconds connectLimit)
{
    const CompanionLibrary::LoadedEntry& client = natsClient();
    // With no entry function, the outcome has no connection, and the loader's problem text is its
    // error.
    if (!client.function) {
        return {nullptr, client.problem};
    }
    const NatsConnectRequest request{url, user, password, connectLimit};
    Outcome outcome;
    // The entry writes the connection or error into outcome. request lives on this stack only for
    // the call.
    reinterpret_cast<NatsConnectEntry>(client.function)(&request, &outcome);
    return outcome;
}

} // namespace halvex
