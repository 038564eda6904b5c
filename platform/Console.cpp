#include "platform/Console.h"

#include <cstdio>

#include <unistd.h>

namespace platform {

const char* ansiColorSequence(int attribute)
{
    // Indexed by the attribute; ANSI orders its colours red=1, green=2, blue=4, the console
    // orders them blue=1, green=2, red=4, hence the shuffled table.
    static const char* const sequences[16] = {
        "\033[30m", "\033[34m", "\033[32m", "\033[36m", "\033[31m", "\033[35m",
        "\033[33m", "\033[0m",  "\033[90m", "\033[94m", "\033[92m", "\033[96m",
        "\033[91m", "\033[95m", "\033[93m", "\033[97m",
    };
    if (attribute < 0 || attribute > 15)
        return "";
    return sequences[attribute];
}

bool stdoutIsTerminal()
{
    static const bool terminal = isatty(STDOUT_FILENO) == 1;
    return terminal;
}

void setConsoleColor(int attribute)
{
    if (stdoutIsTerminal())
        std::fputs(ansiColorSequence(attribute), stdout);
}

} // namespace platform
