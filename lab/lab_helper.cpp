// halvex_lab_helper directory URL USER PASSWORD DEVICES_JSON_FILE
//     Answers the device-list request on NATS with the file's content, as a
//     Halvex server's lighthouse does, until SIGTERM.
// halvex_lab_helper listen PORT
//     Accepts TCP connections on PORT, answers each with "hello" and prints
//     the peer's address, until SIGTERM.
// halvex_lab_helper http PORT
//     The same as a web server: reads each request and answers it with a
//     small page, "outside", until SIGTERM.
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nats/nats.h>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr const char* deviceListSubject = "halvex._global_.tessarine.public-devices";

std::string g_devices;

// Requests without a reply subject get no answer. The message is destroyed either way, because the
// callback owns it.
void answer(natsConnection* connection, natsSubscription*, natsMsg* message, void*)
{
    if (const char* reply = natsMsg_GetReply(message)) {
        natsConnection_Publish(connection, reply, g_devices.data(), static_cast<int>(g_devices.size()));
    }
    natsMsg_Destroy(message);
}

// sigwait only takes signals that are blocked, so blockTermination must come first. Otherwise
// SIGTERM would end the process through its default action.
void waitForTermination()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    int signal = 0;
    sigwait(&signals, &signal);
}

// New threads inherit the mask of the thread that creates them. Blocking here, before any library
// threads or children exist, leaves the signal pending for sigwait in the main thread.
void blockTermination()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

int directory(const char* url, const char* user, const char* password, const char* file)
{
    // A missing or unreadable file gives empty content, which is reported the same way as an empty
    // file.
    std::ifstream in(file);
    std::stringstream content;
    content << in.rdbuf();
    g_devices = content.str();
    if (g_devices.empty()) {
        std::fprintf(stderr, "No device list in %s\n", file);
        return 1;
    }
    blockTermination();
    natsOptions* options = nullptr;
    natsOptions_Create(&options);
    natsOptions_SetURL(options, url);
    natsOptions_SetUserInfo(options, user, password);
    // With -1 the library reconnects without limit after the connection drops.
    natsOptions_SetMaxReconnect(options, -1);
    natsConnection* connection = nullptr;
    natsStatus status = NATS_ERR;
    // This loop tries up to 100 connections 100 ms apart, about ten seconds in all, so a server
    // that is still starting has time to come up.
    for (int attempt = 0; attempt < 100 && status != NATS_OK; ++attempt) {
        status = natsConnection_Connect(&connection, options);
        if (status != NATS_OK) {
            usleep(100000);
        }
    }
    if (status != NATS_OK) {
        std::fprintf(stderr, "Cannot connect to %s: %s\n", url, natsStatus_GetText(status));
        return 1;
    }
    natsSubscription* subscription = nullptr;
    // The flush makes the server acknowledge the subscription before "answering" is printed. A
    // reader that waits for that line can then send requests right away.
    if (natsConnection_Subscribe(&subscription, connection, deviceListSubject, answer, nullptr) != NATS_OK ||
        natsConnection_Flush(connection) != NATS_OK) {
        std::fprintf(stderr, "Cannot subscribe to %s\n", deviceListSubject);
        return 1;
    }
    std::printf("answering %s\n", deviceListSubject);
    // Output goes to stdout, which may be a pipe, so the flush makes the line visible at once
    // rather than when the buffer fills.
    std::fflush(stdout);
    waitForTermination();
    natsSubscription_Destroy(subscription);
    natsConnection_Destroy(connection);
    natsOptions_Destroy(options);
    nats_Close();
    return 0;
}

int listen(int port, bool http)
{
    blockTermination();
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The address is left zero, so the socket binds to every IPv4 interface.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(server, 16) != 0) {
        std::perror("listen");
        return 1;
    }
    std::printf("listening on %d\n", port);
    std::fflush(stdout);
    // Accepting runs on its own so that SIGTERM ends the program at once.
    const pid_t acceptor = ::fork();
    if (acceptor == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The child inherited the blocked mask. Clearing it lets SIGTERM, sent by the parent or by
        // the kernel when the parent dies, end the child through the default action.
        sigset_t none;
        sigemptyset(&none);
        pthread_sigmask(SIG_SETMASK, &none, nullptr);
        while (true) {
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            const int client = ::accept(server, reinterpret_cast<sockaddr*>(&peer), &length);
            if (client < 0) {
                // A failed accept is simply retried; the loop only stops when the child is killed.
                continue;
            }
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
            std::printf("accepted %s\n", text);
            std::fflush(stdout);
            static const char hello[] = "hello\n";
            // The Content-Length of 8 counts the seven letters of the body plus its newline.
            static const char page[] = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 8\r\n"
                                       "Connection: close\r\n\r\noutside\n";
            if (http) {
                // The request's head is all a client sends; its content does not matter.
                char request[4096];
                [[maybe_unused]] const ssize_t read = ::read(client, request, sizeof request);
            }
            // The sizeof - 1 drops the terminating NUL of each array, so it is not sent.
            const std::string_view answer =
                http ? std::string_view(page, sizeof page - 1) : std::string_view(hello, sizeof hello - 1);
            [[maybe_unused]] const ssize_t sent = ::write(client, answer.data(), answer.size());
            ::close(client);
        }
    }
    waitForTermination();
    ::close(server);
    // The kill is skipped when fork failed and returned -1. Signalling -1 would reach every
    // process the caller may signal.
    if (acceptor > 0) {
        ::kill(acceptor, SIGTERM);
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    const std::string mode = argc > 1 ? argv[1] : "";
    // Each mode needs its exact argument count. Any other combination, or no mode at all, falls
    // through to the usage text.
    if (mode == "directory" && argc == 6) {
        return directory(argv[2], argv[3], argv[4], argv[5]);
    }
    if (mode == "listen" && argc == 3) {
        return listen(std::atoi(argv[2]), false);
    }
    if (mode == "http" && argc == 3) {
        return listen(std::atoi(argv[2]), true);
    }
    std::fprintf(stderr,
                 "Usage: %s directory URL USER PASSWORD DEVICES_JSON_FILE\n"
                 "       %s listen PORT\n"
                 "       %s http PORT\n",
                 argv[0],
                 argv[0],
                 argv[0]);
    // Status 2 marks a usage error, apart from the 1 that a mode returns when it fails.
    return 2;
}
