// nebula's admin console over SSH on the loopback, one command per connection.

#include "tunnel/admin_console.h"

#include <libssh/libssh.h>
#include <memory>
#include <stdexcept>

namespace halvex::tessarine {

namespace {

struct SessionFree
{
    // Disconnects before freeing. In run the Session is declared before the Channel, so the
    // channel is closed and freed first.
    void operator()(ssh_session session) const
    {
        ssh_disconnect(session);
        ssh_free(session);
    }
};
struct ChannelFree
{
    void operator()(ssh_channel channel) const
    {
        ssh_channel_close(channel);
        ssh_channel_free(channel);
    }
};
struct KeyFree
{
    void operator()(ssh_key key) const { ssh_key_free(key); }
};
using Session = std::unique_ptr<std::remove_pointer_t<ssh_session>, SessionFree>;
using Channel = std::unique_ptr<std::remove_pointer_t<ssh_channel>, ChannelFree>;
using Key = std::unique_ptr<std::remove_pointer_t<ssh_key>, KeyFree>;

// Failures that do not come from libssh (key checks, timeouts, size) pass a null session, so no
// session error text is appended.
[[noreturn]] void fail(const std::string& what, ssh_session session)
{
    throw std::runtime_error("nebula's admin console: " + what +
                             (session ? ": " + std::string(ssh_get_error(session)) : ""));
}

// Splits "type base64" at the first blank: "ssh-ed25519 AAAA..." gives the name ssh-ed25519 and
// the base64 body. A line with no blank, or one that does not import, gives null, which run treats
// as an unexpected host key.
Key publicKeyFromLine(const std::string& line)
{
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos) {
        return nullptr;
    }
    ssh_key raw = nullptr;
    const enum ssh_keytypes_e type = ssh_key_type_from_name(line.substr(0, blank).c_str());
    if (ssh_pki_import_pubkey_base64(line.substr(blank + 1).c_str(), type, &raw) != SSH_OK) {
        return nullptr;
    }
    return Key(raw);
}

} // namespace

AdminConsole::AdminConsole(Settings settings)
    : m_settings(std::move(settings))
{
}

std::string AdminConsole::run(const std::string& command) const
{
    const Session session(ssh_new());
    if (!session) {
        fail("cannot create a session", nullptr);
    }
    const unsigned int port = m_settings.port;
    // libssh takes microseconds, so the default 5000 ms becomes 5,000,000.
    const long timeoutMicros = static_cast<long>(m_settings.timeout.count()) * 1000;
    const int noConfig = 0;
    ssh_options_set(session.get(), SSH_OPTIONS_HOST, "127.0.0.1");
    ssh_options_set(session.get(), SSH_OPTIONS_PORT, &port);
    ssh_options_set(session.get(), SSH_OPTIONS_USER, m_settings.user.c_str());
    ssh_options_set(session.get(), SSH_OPTIONS_TIMEOUT_USEC, &timeoutMicros);
    // No ssh config files are read, and both known-hosts paths are /dev/null. The only host check
    // is therefore the comparison with hostPublicKey below.
    ssh_options_set(session.get(), SSH_OPTIONS_PROCESS_CONFIG, &noConfig);
    ssh_options_set(session.get(), SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
    ssh_options_set(session.get(), SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
    if (ssh_connect(session.get()) != SSH_OK) {
        fail("cannot connect", session.get());
    }

    ssh_key presentedRaw = nullptr;
    if (ssh_get_server_publickey(session.get(), &presentedRaw) != SSH_OK) {
        fail("no host key", session.get());
    }
    const Key presented(presentedRaw);
    const Key expected = publicKeyFromLine(m_settings.hostPublicKey);
    // Done before logging in, so the client key is never offered to a server that presented
    // another host key.
    if (!expected || ssh_key_cmp(presented.get(), expected.get(), SSH_KEY_CMP_PUBLIC) != 0) {
        fail("the console presented an unexpected host key", nullptr);
    }

    ssh_key clientRaw = nullptr;
    if (ssh_pki_import_privkey_base64(m_settings.clientPrivateKey.c_str(), nullptr, nullptr, nullptr, &clientRaw) !=
        SSH_OK) {
        fail("cannot read the service's console key", nullptr);
    }
    const Key clientKey(clientRaw);
    if (ssh_userauth_publickey(session.get(), nullptr, clientKey.get()) != SSH_AUTH_SUCCESS) {
        fail("login refused", session.get());
    }

    const Channel channel(ssh_channel_new(session.get()));
    if (!channel || ssh_channel_open_session(channel.get()) != SSH_OK) {
        fail("cannot open a channel", session.get());
    }
    if (ssh_channel_request_exec(channel.get(), command.c_str()) != SSH_OK) {
        fail("cannot run " + command, session.get());
    }
    std::string output;
    char buffer[8192];
    const int timeoutMillis = static_cast<int>(m_settings.timeout.count());
    while (true) {
        // Reads stdout only (the 0 is the stderr flag). A read of 0 bytes with EOF ends the
        // answer; 0 bytes without EOF means the timeout passed.
        const int n = ssh_channel_read_timeout(channel.get(), buffer, sizeof buffer, 0, timeoutMillis);
        if (n == SSH_ERROR) {
            fail("reading the answer failed", session.get());
        }
        if (n == 0) {
            if (ssh_channel_is_eof(channel.get())) {
                break;
            }
            fail("no answer in time", nullptr);
        }
        output.append(buffer, static_cast<std::size_t>(n));
        // Exceeding the cap (16 MiB by default) throws, so a cut-off answer is never returned.
        if (output.size() > m_settings.maxOutputBytes) {
            fail("the answer is too long", nullptr);
        }
    }
    return output;
}

} // namespace halvex::tessarine
