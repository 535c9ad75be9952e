// varnoy-sampletill: the till simulator. See README.md beside this file.
#include "device/files.h"
#include "generator.h"
#include "sampletill.h"
#include "wire.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <pthread.h>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

using namespace sampletill;

namespace {

// Reads the command line, then either writes a generated programming set and ends, or runs a
// SampleTill until SIGINT or SIGTERM arrives. parse fills Args and reports trouble as a text, with
// an empty one standing for help. main blocks the two signals before the till starts, prints the
// ports, runs the script and then hands standard input to a thread of its own. The main thread
// waits for a signal, stops the till and leaves without running destructors. Exit codes are 2 for
// a bad command line and 1 for a failure after that.
const char* kUsage =
    "usage: varnoy-sampletill [options]\n"
    "  --port N             port to listen on (default 5559; 0 picks a free one)\n"
    "  --bind ADDRESS       address to listen on (default 127.0.0.1)\n"
    "  --data DIR           folder of sample programming (default: the one beside the source)\n"
    "  --protocol V         protocol version the till speaks (default 3.3)\n"
    "  --password TEXT      socket password (default the terminal's default)\n"
    "  --password-file F    read the socket password from the first line of F\n"
    "  --log FILE           append the log to FILE as well as to stderr\n"
    "  --quiet              no log on stderr\n"
    "  --script FILE        run the commands in FILE at start\n"
    "  --control N          take commands on loopback port N (0 picks one)\n"
    "  --no-stdin           do not take commands from standard input\n"
    "  --uploads DIR        also write uploaded files below DIR\n"
    "  --update-port N      serve the update page on port N (the terminal asks 9980; 0 picks one)\n"
    "  --idle SECONDS       close a connection quiet this long (default 60)\n"
    "  --hang-connects      start with new connects hanging (command: hang on|off)\n"
    "  --remember-references  answer a repeated card payment reference as before instead of\n"
    "                       booking it again (command: references on|off)\n"
    "  --generate DIR       write a large programming set to DIR and stop\n"
    "     --groups N --products N (per group) --tables N --clerks N --seed N\n"
    "The first line on stdout is \"LISTENING <port>\", then \"CONTROL <port>\" with --control\n"
    "and \"UPDATE <port>\" with --update-port.\n";

struct Args {
    TillOptions till;
    std::optional<std::string> script;
    bool readStdin = true;
    // When set, main writes the set and returns before a till is started; the generator options
    // have no effect without it.
    std::optional<std::string> generate;
    GeneratorOptions generator;
};

bool toInt(const std::string& text, int min, int max, int& out)
{
    auto n = parseInteger(text);
    // The range is checked on the parsed number before the cast to int, and out is left alone on
    // failure.
    if (!n || *n < min || *n > max)
        return false;
    out = static_cast<int>(*n);
    return true;
}

// Returns nothing on success, an empty text for help, or the problem to print. Options are applied
// in order, so a repeated one replaces the earlier value.
std::optional<std::string> parse(const std::vector<std::string>& argv, Args& a)
{
    // Set before the loop so that --data can replace it.
    a.till.dataFolder = VARNOY_SAMPLETILL_DATA;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& opt = argv[i];
        // Takes the next word as the value whatever it looks like and moves i on, so the loop does
        // not read it again as an option. At the end of the line i stays where it is.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argv.size())
                return std::nullopt;
            return argv[++i];
        };
        auto intValue = [&](int min, int max, int& out) -> bool {
            // A missing value, text that is no number and a number out of range all come back as
            // false, so one message per option covers them.
            auto v = value();
            return v && toInt(*v, min, max, out);
        };
        // Holds a number until its check has passed, for options whose field is not handed to
        // intValue directly.
        int n = 0;
        if (opt == "--help" || opt == "-h") {
            return std::string();
        } else if (opt == "--port") {
            if (!intValue(0, 65535, a.till.port))
                return "--port takes 0 to 65535";
        } else if (opt == "--bind") {
            auto v = value();
            if (!v)
                return "--bind takes an address";
            a.till.bindAddress = *v;
        } else if (opt == "--data") {
            auto v = value();
            if (!v)
                return "--data takes a folder";
            a.till.dataFolder = *v;
        } else if (opt == "--protocol") {
            auto v = value();
            if (!v)
                return "--protocol takes a version";
            a.till.protocol = *v;
        } else if (opt == "--password") {
            auto v = value();
            if (!v || v->empty())
                return "--password takes a text";
            a.till.password = *v;
        } else if (opt == "--password-file") {
            auto v = value();
            // A missing file name is made into the same kind of result as a failed read, so the
            // one test below reports both.
            auto text = v ? dev::readWholeFile(*v) : dev::Result<std::string>::failure("--password-file takes a file");
            if (!text)
                return text.error();
            // Without a line feed find returns npos and substr takes the whole text. A carriage
            // return before the line feed is dropped next, so "abc\r\n" gives "abc".
            std::string first = text->substr(0, text->find('\n'));
            if (!first.empty() && first.back() == '\r')
                first.pop_back();
            // Refused here just as --password refuses an empty text.
            if (first.empty())
                return "the password file's first line is empty";
            a.till.password = first;
        } else if (opt == "--log") {
            auto v = value();
            if (!v)
                return "--log takes a file";
            a.till.logFile = *v;
        } else if (opt == "--quiet") {
            a.till.logToStderr = false;
        } else if (opt == "--script") {
            a.script = value();
            if (!a.script)
                return "--script takes a file";
        } else if (opt == "--control") {
            if (!intValue(0, 65535, n))
                return "--control takes 0 to 65535";
            // Set even when n is 0, which asks for a free port and differs from not giving the
            // option.
            a.till.controlPort = n;
        } else if (opt == "--update-port") {
            if (!intValue(0, 65535, n))
                return "--update-port takes 0 to 65535";
            a.till.updatePort = n;
        } else if (opt == "--hang-connects") {
            a.till.hangConnects = true;
        } else if (opt == "--remember-references") {
            a.till.rememberReferences = true;
        } else if (opt == "--no-stdin") {
            a.readStdin = false;
        } else if (opt == "--uploads") {
            auto v = value();
            if (!v)
                return "--uploads takes a folder";
            a.till.uploadFolder = *v;
        } else if (opt == "--idle") {
            if (!intValue(1, 86400, n))
                return "--idle takes 1 to 86400 seconds";
            a.till.idleSeconds = n;
        } else if (opt == "--generate") {
            a.generate = value();
            if (!a.generate)
                return "--generate takes a folder";
        } else if (opt == "--groups") {
            if (!intValue(1, 10000, a.generator.groups))
                return "--groups takes 1 to 10000";
        } else if (opt == "--products") {
            if (!intValue(1, 1000, a.generator.productsPerGroup))
                return "--products takes 1 to 1000";
        } else if (opt == "--tables") {
            if (!intValue(0, 100000, a.generator.tables))
                return "--tables takes 0 to 100000";
        } else if (opt == "--clerks") {
            if (!intValue(1, 999, a.generator.clerks))
                return "--clerks takes 1 to 999";
        } else if (opt == "--seed") {
            // The top value is the largest a 32-bit int holds, as n is an int. Seed 0 is accepted,
            // and the generator treats it as 1.
            if (!intValue(0, 2147483647, n))
                return "--seed takes a whole number";
            a.generator.seed = static_cast<std::uint32_t>(n);
        } else {
            return "unknown option " + opt;
        }
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    Args args;
    // Help goes to stdout with exit code 0; a real problem goes to stderr, followed by the usage,
    // with exit code 2.
    if (auto problem = parse(std::vector<std::string>(argv + 1, argv + argc), args)) {
        if (problem->empty()) {
            std::cout << kUsage;
            return 0;
        }
        std::cerr << "varnoy-sampletill: " << *problem << "\n" << kUsage;
        return 2;
    }
    if (args.generate) {
        if (dev::Status s = generateProgramming(*args.generate, args.generator); !s) {
            std::cerr << "varnoy-sampletill: " << s.error() << "\n";
            return 1;
        }
        std::cout << "GENERATED " << *args.generate << "\n";
        return 0;
    }

    // Signals are taken by this thread alone, so every other thread can block freely.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Must come before SampleTill::start, because a new thread inherits the mask of the one that
    // creates it. If a thread had the signals unblocked, one could be delivered there and end the
    // process before sigwait saw it.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    auto till = SampleTill::start(args.till);
    if (!till) {
        std::cerr << "varnoy-sampletill: " << till.error() << "\n";
        return 1;
    }
    (*till)->setQuitListener([] { ::kill(::getpid(), SIGTERM); });
    // Printed before the script runs, so it stays the first line on stdout. endl flushes it at
    // once for a program waiting on a pipe. The listener set above turns a quit into a SIGTERM to
    // this process, which ends up at the same sigwait as one from outside.
    std::cout << "LISTENING " << (*till)->port() << std::endl;
    if ((*till)->controlPort())
        std::cout << "CONTROL " << (*till)->controlPort() << std::endl;
    if ((*till)->updatePort())
        std::cout << "UPDATE " << (*till)->updatePort() << std::endl;
    if (args.script) {
        // A script that fails ends the program with exit code 1; standard input has not been read
        // by then.
        if (dev::Status s = (*till)->runScript(*args.script); !s) {
            std::cerr << "varnoy-sampletill: " << s.error() << "\n";
            return 1;
        }
    }
    if (args.readStdin) {
        // Commands typed or piped in; the thread ends with stdin and never holds up the exit.
        std::thread([t = till->get()] {
            std::string line;
            // The end of input finishes this thread but not the program, which goes on until a
            // signal comes. The bare pointer t stays good because main leaves through _Exit and
            // never destroys the till.
            while (std::getline(std::cin, line)) {
                // Replies end with an OK or ERROR line. A text without a line feed at its end gets
                // one first, so "abc" prints as "abc" and then OK on its own line, while an empty
                // reply prints just OK.
                auto r = t->command(line);
                if (!r)
                    std::cout << "ERROR " << r.error() << std::endl;
                else
                    std::cout << *r << (r->empty() || r->back() == '\n' ? "" : "\n") << "OK" << std::endl;
            }
        }).detach();
    }
    int signal = 0;
    // A blocked signal stays pending, so one sent during the start or the script is not lost and
    // is taken here at once.
    sigwait(&stopSignals, &signal);
    (*till)->stop();
    // _Exit does not flush the C++ streams, so output still in the buffer would be lost without
    // this.
    std::cout.flush();
    // The stdin thread may still be reading; leave without running destructors under it.
    std::_Exit(0);
}
