// zintaro-cli: the command-line front end on Zintaro's engines.
#include "Run.h"
#include "Terminal.h"

#include <iostream>

int main(int argc, char** argv)
{
    using namespace zintaro::cli;
    IgnoreFileSizeSignal();
    const Console console{std::cout, std::cerr, StandardErrorIsTerminal(), WorkingFolder()};
    return Run(std::vector<std::string>(argv + 1, argv + argc), console);
}
