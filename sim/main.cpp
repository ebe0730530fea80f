// tqm2410-sim: a TQM2410 module on a serial line, for engineers without one on
// the desk and for the tool's end-to-end tests.
#include "Options.h"
#include "Server.h"

#include <cstdio>

int main(int argc, char **argv)
{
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
