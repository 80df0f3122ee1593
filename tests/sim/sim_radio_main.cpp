// Runs a simulated radio module on a pseudo-terminal until standard input closes, for trying the
// centre by hand: VEXA_RADIO_PORT=<printed path> ./VEXACenter
// Arguments: end nodes as NAME=ADDR64 in hexadecimal (e.g. E101=0013A20040A1B201).
#include "sim/sim_radio.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int argc, char **argv)
{
    sim::SimRadio radio;
    if (!radio.ok()) {
        std::fprintf(stderr, "cannot open a pseudo-terminal\n");
        return 1;
    }
    for (int i = 1; i < argc; ++i) {
        const char *eq = std::strchr(argv[i], '=');
        if (!eq) {
            std::fprintf(stderr, "ignored %s (want NAME=ADDR64)\n", argv[i]);
            continue;
        }
        sim::SimNode n;
        n.ni.assign(argv[i], static_cast<size_t>(eq - argv[i]));
        n.addr64 = std::strtoull(eq + 1, nullptr, 16);
        n.addr16 = static_cast<uint16_t>(0x1000 + i);
        radio.add_node(n);
    }
    std::printf("%s\n", radio.port_path().c_str());
    std::fflush(stdout);
    char buf[64];
    while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
    }
    return 0;
}
