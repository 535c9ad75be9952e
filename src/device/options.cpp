/*
 * Turns the command line into an Options value, or into a failure that carries the text to show.
 * One pass runs from left to right, and an option that needs a value also consumes the argument
 * after it. The first bad option ends the parse; a repeated one overwrites its earlier value.
 */
#include "device/options.h"

#include <cstdlib>

namespace dev {

std::string optionsUsage()
{
    return "usage: varnoy [--documents DIR] [--caches DIR] [--resources DIR]\n"
           "              [--device-profile FILE] [--environment device|simulator]\n"
           "              [--insets L,T,R,B] [--headless] [--quiet] [--quit-after MS]\n"
           "              [--screenshot FILE.png] [--report-frames MS] [--memory-overlay]\n"
           "  --quiet  the console leaves out the entry and exit of every function; the debug log\n"
           "           in the documents folder still holds every line\n";
}

Result<Options> parseOptions(const std::vector<std::string>& args)
{
    Options o;
    auto fail = [](const std::string& e) { return Result<Options>::failure(e); };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i onto the argument after the option, so the loop's own step then passes both.
        // With nothing left it returns false. The word is not examined: one that begins with -- is
        // taken as well.
        auto value = [&](std::string& out) -> bool {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--documents" || a == "--caches" || a == "--resources") {
            if (!value(v))
                return fail(a + " needs a folder");
            // Resolved against the working directory of this moment, so a later change of
            // directory does not move the folder.
            std::filesystem::path p = std::filesystem::absolute(v);
            if (a == "--documents")
                o.roots.documents = p;
            else if (a == "--caches")
                o.roots.caches = p;
            else
                o.roots.resources = p;
        } else if (a == "--device-profile") {
            if (!value(v))
                return fail(a + " needs a file");
            o.deviceProfile = v;
        } else if (a == "--environment") {
            if (!value(v) || (v != "device" && v != "simulator"))
                return fail("--environment takes device or simulator");
            o.environment = v;
        } else if (a == "--insets") {
            if (!value(v))
                return fail("--insets needs L,T,R,B");
            double vals[4];
            int n = 0;
            std::size_t pos = 0;
            // Each round reads one number up to the next comma. "10,20,0,5" ends with n at 4;
            // "10,20" has no comma after 20, leaves with n at 2 and is refused below.
            while (n < 4) {
                std::size_t comma = v.find(',', pos);
                std::string part = v.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
                char* end = nullptr;
                vals[n] = std::strtod(part.c_str(), &end);
                // strtod turns an empty part into 0 without complaint, so "1,,3,4" needs the empty
                // test; "5x" leaves end on the x.
                if (part.empty() || (end && *end) || vals[n] < 0)
                    return fail("--insets needs four numbers L,T,R,B");
                ++n;
                if (comma == std::string::npos)
                    break;
                pos = comma + 1;
            }
            if (n != 4)
                return fail("--insets needs four numbers L,T,R,B");
            o.insets = { vals[0], vals[1], vals[2], vals[3] };
        } else if (a == "--memory-overlay") {
            o.memoryOverlay = true;
        } else if (a == "--headless") {
            o.headless = true;
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (a == "--quit-after") {
            if (!value(v))
                return fail("--quit-after needs milliseconds");
            o.quitAfterMs = std::strtol(v.c_str(), nullptr, 10);
        } else if (a == "--report-frames") {
            char* end = nullptr;
            // Converts first, then tests: end still at the start means no digits, *end means
            // trailing text, as in "500ms".
            if (!value(v) || (o.reportFramesMs = std::strtol(v.c_str(), &end, 10), end == v.c_str() || *end || *o.reportFramesMs < 0))
                return fail("--report-frames needs milliseconds");
        } else if (a == "--screenshot") {
            if (!value(v))
                return fail("--screenshot needs a file");
            o.screenshot = v;
        } else if (a == "--help" || a == "-h") {
            // Help travels as a failure, with the usage as its text.
            return fail(optionsUsage());
        } else {
            o.rest.push_back(a);
        }
    }
    return o;
}

} // namespace dev
