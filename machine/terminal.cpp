#include "terminal.h"

namespace machine {

std::unique_ptr<TerminalFrontEnd> startTerminal(Machine&, bool, std::string& error) {
    error = "the terminal front end is not built yet";
    return nullptr;
}

}  // namespace machine
