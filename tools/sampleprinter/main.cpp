// varnoy-sampleprinter: the sample receipt printer. See README.md beside this file.
#include "sampleprinter.h"

#include <cctype>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace sampleprinter;

namespace {

// Turns the command line into PrinterOptions, starts a SamplePrinter with them and then drives it
// from standard input. parse fills the options or hands back a problem text, which usage prints
// and turns into the exit code. main announces the port, then feeds lines to runCommand until that
// returns false or the input ends. Status words go through parseStatus both at start and in
// commands, so the two accept the same spellings. The exit code is 2 for a bad command line and 1
// when the printer cannot start.
const char* kUsage =
    "usage: varnoy-sampleprinter [options]\n"
    "  --port N          port to listen on (default 9100, 9101 with --service; 0 picks a free one)\n"
    "  --bind ADDRESS    address to listen on (default 127.0.0.1)\n"
    "  --service         play the print service on the device instead of a network printer\n"
    "  --status S        the status answered: online (default), offline, silent or a byte 0xNN\n"
    "  --jobs FILE       append every job's bytes to FILE\n"
    "The first line on stdout is \"LISTENING <port>\". Commands on stdin, one a line:\n"
    "  status S          change the status answered\n"
    "  jobs              the jobs printed so far, one a line in hexadecimal\n"
    "  quit\n";

// A status word of the command line: the byte to answer, or none for silence.
struct StatusWord {
    // Tells a word that was not recognised from "silent", since both leave status empty.
    bool understood = false;
    std::optional<unsigned char> status;
};

StatusWord parseStatus(const std::string& text)
{
    if (text == "online")
        return { true, kOnline };
    if (text == "offline")
        return { true, kOffline };
    if (text == "silent")
        return { true, std::nullopt };
    // The size and digit checks come first, so stoi cannot throw here: "0x1A" passes "1A" on and
    // gives 26. The casts keep negative char values away from isxdigit, which is undefined for
    // them.
    if (text.size() == 4 && text.rfind("0x", 0) == 0 && std::isxdigit(static_cast<unsigned char>(text[2]))
        && std::isxdigit(static_cast<unsigned char>(text[3])))
        return { true, static_cast<unsigned char>(std::stoi(text.substr(2), nullptr, 16)) };
    return {};
}

// The value that follows option i, moving i on to it; none after the last word.
std::optional<std::string> valueAfter(const std::vector<std::string>& argv, std::size_t& i)
{
    if (i + 1 >= argv.size())
        return std::nullopt;
    return argv[++i];
}

// Returns nothing when the options are usable, an empty text when help was asked for, and
// otherwise the problem to show.
std::optional<std::string> parse(const std::vector<std::string>& argv, PrinterOptions& o)
{
    // Kept apart from o.port until the loop is over, because the default depends on the kind and
    // --service may come after --port.
    std::optional<int> port;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& opt = argv[i];
        auto value = [&argv, &i] { return valueAfter(argv, i); };
        if (opt == "--help" || opt == "-h") {
            return std::string();
        } else if (opt == "--port") {
            auto v = value();
            try {
                // A missing value becomes -1, as does text that stoi throws on, such as a word or
                // a number too large for int, so the range check below turns them all away.
                port = v ? std::stoi(*v) : -1;
            } catch (...) {
                port = -1;
            }
            if (*port < 0 || *port > 65535)
                return "--port takes 0 to 65535";
        } else if (opt == "--bind") {
            auto v = value();
            if (!v)
                return "--bind takes an address";
            o.bindAddress = *v;
        } else if (opt == "--service") {
            o.kind = Kind::Service;
        } else if (opt == "--status") {
            auto v = value();
            const StatusWord word = v ? parseStatus(*v) : StatusWord {};
            if (!word.understood)
                return "--status takes online, offline, silent or 0xNN";
            o.status = word.status;
        } else if (opt == "--jobs") {
            auto v = value();
            if (!v)
                return "--jobs takes a file";
            o.jobFile = *v;
        } else {
            return "unknown option " + opt;
        }
    }
    // An explicit 0 counts as a value and is kept; with --service and no --port the result is
    // 9101.
    o.port = port.value_or(o.kind == Kind::Service ? kDefaultServicePort : kDefaultPrinterPort);
    return std::nullopt;
}

std::string hex(const std::string& bytes)
{
    std::ostringstream out;
    // Reading as unsigned char keeps bytes from 0x80 up from becoming negative ints. The width is
    // set again for each byte because it lasts for one output only. ESC followed by "@" gives
    // "1B40".
    for (unsigned char b : bytes)
        out << std::uppercase << std::hex << std::setw(2) << std::setfill('0') << static_cast<int>(b);
    return out.str();
}

// The usage asked for (an empty problem), or the problem with it.
int usage(const std::string& problem)
{
    if (problem.empty()) {
        std::cout << kUsage;
        return 0;
    }
    std::cerr << "varnoy-sampleprinter: " << problem << "\n" << kUsage;
    return 2;
}

// One command line; false for quit.
bool runCommand(SamplePrinter& printer, const std::string& line)
{
    std::istringstream words(line);
    std::string command, argument;
    // Words after the second are ignored. A blank line leaves command empty and is answered with
    // OK.
    words >> command >> argument;
    if (command == "quit")
        return false;
    if (command == "status") {
        const StatusWord word = parseStatus(argument);
        if (!word.understood) {
            std::cout << "ERROR status takes online, offline, silent or 0xNN" << std::endl;
            return true;
        }
        printer.setStatus(word.status);
    } else if (command == "jobs") {
        // A connection that is still open is not listed yet. The OK after the last line marks the
        // end of the list.
        for (const std::string& job : printer.jobs())
            std::cout << hex(job) << "\n";
    } else if (!command.empty()) {
        std::cout << "ERROR unknown command " << command << std::endl;
        return true;
    }
    // endl flushes, so a program reading through a pipe gets the reply, and the job lines before
    // it, at once.
    std::cout << "OK" << std::endl;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    PrinterOptions options;
    if (auto problem = parse(std::vector<std::string>(argv + 1, argv + argc), options))
        return usage(*problem);
    auto printer = SamplePrinter::start(options);
    if (!printer) {
        std::cerr << "varnoy-sampleprinter: " << printer.error() << "\n";
        return 1;
    }
    // The port is asked of the printer, because with --port 0 the options still hold 0.
    std::cout << "LISTENING " << (*printer)->port() << std::endl;
    // SIGINT and SIGTERM end the program as they would any other; the jobs are on disk by
    // then. Without commands it prints until it is stopped.
    std::string line;
    // Still true after the loop if the input ended without quit; the program then pauses and the
    // printer goes on serving.
    bool more = true;
    while (more && std::getline(std::cin, line))
        more = runCommand(**printer, line);
    if (more)
        ::pause();
    (*printer)->stop();
    return 0;
}
