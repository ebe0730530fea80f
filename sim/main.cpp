// tqm2410-sim: a TQM2410 module on a serial line, for engineers without one on
// the desk and for the tool's end-to-end tests.
#include "sim/Options.h"
#include "sim/Server.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("tqm2410-sim %s\n", TQM_VERSION);
        return 0;
    }
    const sim::ParsedOptions parsed = sim::parseOptions({ argv + 1, argv + argc });
    if (parsed.help) {
        std::fputs(sim::usage().c_str(), stdout);
        return 0;
    }
    if (!parsed.config) {
        std::fprintf(stderr, "tqm2410-sim: %s\nTry tqm2410-sim --help.\n", parsed.error.c_str());
        return 2;
    }
    sim::Server server(*parsed.config);
    return server.run();
}
