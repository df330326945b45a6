// The admin console's key pair, kept in the state folder.

#include "tunnel/console_keys.h"

#include "base/private_files.h"

#include <libssh/libssh.h>
#include <memory>
#include <stdexcept>

namespace halvex::tessarine {

namespace {

struct KeyFree
{
    void operator()(ssh_key key) const { ssh_key_free(key); }
};
using Key = std::unique_ptr<std::remove_pointer_t<ssh_key>, KeyFree>;

// Copies a string that libssh allocated, then frees it through libssh. Null gives an empty string.
std::string takeString(char* text)
{
    std::string result(text ? text : "");
    ssh_string_free_char(text);
    return result;
}

std::string publicKeyLine(ssh_key key)
{
    char* base64 = nullptr;
    if (ssh_pki_export_pubkey_base64(key, &base64) != SSH_OK) {
        throw std::runtime_error("Cannot export the console's public key");
    }
    // Gives "type base64", the same shape that publicKeyFromLine in the console client splits at
    // its first blank.
    return std::string(ssh_key_type_to_char(ssh_key_type(key))) + " " + takeString(base64);
}

// The private key's text and its public line, from the file or made anew.
std::pair<std::string, std::string> loadOrMake(const std::filesystem::path& file)
{
    // A file that is missing, unreadable or not an importable private key falls through to a newly
    // made key, which writePrivateFile stores at the same path.
    if (const auto text = readFileText(file, 64 * 1024)) {
        ssh_key raw = nullptr;
        if (ssh_pki_import_privkey_base64(text->c_str(), nullptr, nullptr, nullptr, &raw) == SSH_OK) {
            const Key key(raw);
            return {*text, publicKeyLine(key.get())};
        }
    }
    ssh_key raw = nullptr;
    if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &raw) != SSH_OK) {
        throw std::runtime_error("Cannot make a key for the console");
    }
    const Key key(raw);
    char* exported = nullptr;
    if (ssh_pki_export_privkey_base64(key.get(), nullptr, nullptr, nullptr, &exported) != SSH_OK) {
        throw std::runtime_error("Cannot export the console's key");
    }
    const std::string text = takeString(exported);
    writePrivateFile(file, text);
    return {text, publicKeyLine(key.get())};
}

} // namespace

ConsoleKeys ConsoleKeys::loadOrCreate(const ServicePaths& paths)
{
    // The directory is made first so that a new key has somewhere to be written.
    ensurePrivateDirectory(paths.stateDir);
    ConsoleKeys keys;
    // Each key is loaded or made on its own, so a lost or broken file replaces only that key.
    std::tie(keys.hostPrivateKey, keys.hostPublicKey) = loadOrMake(paths.sshHostKeyFile());
    std::tie(keys.clientPrivateKey, keys.clientPublicKey) = loadOrMake(paths.sshClientKeyFile());
    return keys;
}

} // namespace halvex::tessarine
