// The journal of network changes not yet taken back, as a file.

#include "network/network_journal.h"

#include <stdexcept>

namespace halvex::tessarine {

namespace {

// Each byte becomes two lowercase digits, high half first, so the byte 0x0a gives "0a". The loop
// variable is unsigned char so bytes from 0x80 upward shift to 8 to 15 rather than going negative.
std::string toHex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const unsigned char byte : bytes) {
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 0xf]);
    }
    return hex;
}

// Only the lowercase digits that toHex writes are accepted; an uppercase "A" throws like any other
// character.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    throw std::runtime_error("the network journal's resolver copy is not hexadecimal");
}

// Two digits make one byte, so "0a41" gives the bytes 0x0a and 'A'; text of odd length is refused
// before any decoding.
std::string fromHex(const std::string& hex)
{
    if (hex.size() % 2 != 0) {
        throw std::runtime_error("the network journal's resolver copy is cut short");
    }
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(hexDigit(hex[i]) * 16 + hexDigit(hex[i + 1])));
    }
    return bytes;
}

} // namespace

// A link target is stored instead of content, never both; a file that did not exist still gets its
// empty content written as "".
std::string NetworkJournal::toText() const
{
    Json json{{"undo", undo}};
    if (resolvConf) {
        Json backup{{"path", resolvConf->path}, {"existed", resolvConf->existed}};
        if (resolvConf->linkTarget) {
            backup["linkTarget"] = *resolvConf->linkTarget;
        } else {
            backup["content"] = toHex(resolvConf->content);
        }
        json["resolvConf"] = backup;
    }
    return json.dump();
}

NetworkJournal NetworkJournal::fromText(const std::string& text)
{
    try {
        const Json json = Json::parse(text);
        NetworkJournal journal;
        journal.undo = json.at("undo").get<std::vector<Argv>>();
        // Content is decoded only for a file that existed and was no link; otherwise it stays
        // empty, as toText wrote it.
        if (const auto backup = json.find("resolvConf"); backup != json.end()) {
            ResolvConfBackup copy;
            copy.path = backup->at("path").get<std::string>();
            copy.existed = backup->at("existed").get<bool>();
            if (const auto link = backup->find("linkTarget"); link != backup->end()) {
                copy.linkTarget = link->get<std::string>();
            } else if (copy.existed) {
                copy.content = fromHex(backup->at("content").get<std::string>());
            }
            if (copy.path.empty()) {
                throw std::runtime_error("the network journal names no resolver file");
            }
            journal.resolvConf = copy;
        }
        return journal;
    } catch (const Json::exception& e) {
        throw std::runtime_error(std::string("the network journal cannot be read: ") + e.what());
    }
}

} // namespace halvex::tessarine
