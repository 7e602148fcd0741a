// fake_firebase_server: the test double of the Firebase REST services as a
// program, for trying the cloud commands of ledger-tool from a shell.
//
//   fake_firebase_server [--port N] [--project ID] [--port-file PATH]
//
// Listens on 127.0.0.1 until it gets SIGINT or SIGTERM. Point a program at it
// with FIREBASE_AUTH_EMULATOR_HOST, FIRESTORE_EMULATOR_HOST and
// FUNCTIONS_EMULATOR_HOST set to 127.0.0.1:<port>.
#include "fake_firebase.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int)
{
    g_stop = 1;
}
} // namespace

int main(int argc, char **argv)
{
    int port = 0;
    std::string project = "demo-ledgerwick";
    std::string portFile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else if (arg == "--project" && i + 1 < argc) {
            project = argv[++i];
        } else if (arg == "--port-file" && i + 1 < argc) {
            portFile = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--port N] [--project ID] [--port-file PATH]\n",
                         argv[0]);
            return 2;
        }
    }
    fake_firebase::FakeFirebase server(project);
    if (!server.start(port)) {
        std::fprintf(stderr, "fake_firebase_server: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::printf("fake_firebase_server: project %s on 127.0.0.1:%d\n", project.c_str(),
                server.port());
    std::fflush(stdout);
    if (!portFile.empty()) {
        std::ofstream(portFile) << server.port() << "\n";
    }
    while (!g_stop) {
        pause();
    }
    server.stop();
    return 0;
}
