// The layering check that CI runs, tried on small trees of its own: an include that runs up
// the floors, or up the order of the folders inside a floor, fails with the file, the line
// and the include named.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// An exit code of -1 means that the script could not be started or did not exit normally, so it
// cannot be mistaken for the script's own 0 or 1.
struct CheckResult {
    int exitCode = -1;
    std::string output;
};

// A test writes a small source tree with write(), then run() starts the real Python script on it
// and collects its exit code and messages.
class CheckLayers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test's name keep tests that run at the same time in separate
        // trees. The name of a parameterised case contains a slash, so its root lies one folder
        // deeper; create_directories makes both levels.
        m_root = fs::temp_directory_path() / ("varnoy-layers-" + std::to_string(::getpid()) + "-"
                                              + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so leftovers of an earlier run are removed before
        // they can mix with this tree.
        fs::remove_all(m_root);
        fs::create_directories(m_root / "src");
    }
    void TearDown() override { fs::remove_all(m_root); }

    void write(const std::string& path, const std::string& text)
    {
        const fs::path file = m_root / "src" / path;
        fs::create_directories(file.parent_path());
        // The temporary stream closes at the end of this statement, so the text is on file before
        // run() starts the script.
        std::ofstream(file) << text;
    }

    CheckResult run()
    {
        // popen reads only standard output, so 2>&1 is needed to bring error messages into the
        // result as well.
        const std::string command = "python3 " + (fs::path(VARNOY_SOURCE_DIR) / "scripts" / "check-layers.py").string()
            + " " + m_root.string() + " 2>&1";
        CheckResult result;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe)
            return result;
        std::array<char, 512> buffer {};
        // A line longer than 511 characters arrives in several pieces, and appending them restores
        // it. Reading to the end also keeps the script from blocking on a full pipe before pclose
        // waits for it.
        while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe))
            result.output += buffer.data();
        const int status = ::pclose(pipe);
        // pclose returns a wait status, not the exit code. WEXITSTATUS has a meaning only if
        // WIFEXITED is true, which it is not after a signal.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    fs::path m_root;
};

// Many of the included headers, such as comms/communications.h, are never written, yet the tree
// passes: the check goes by the path in the include and does not need the file.
TEST_F(CheckLayers, IncludesThatPointDownTheFloorsAndTheirFoldersPass)
{
    write("device/net.h", "#pragma once\n#include <string>\n");
    write("core/lib/lib.h", "#pragma once\n#include \"device/net.h\"\n");
    // The till link, the dialogs and the card bridge share a floor but have an order in it: comms
    // may include dlgs and eft, and dlgs may include eft. The fault cases below try the opposite
    // directions.
    write("comms/link.cpp", "#include \"core/lib/lib.h\"\n#include \"dlgs/dialogs.h\"\n#include \"eft/localEFT.h\"\n");
    write("dlgs/dialogs.h", "#pragma once\n#include \"eft/localEFT.h\"\n#include \"dlgs/frame.h\"\n");
    write("eft/localEFT.cpp", "#include \"eft/localEFT.h\"\n#include \"core/lib/lib.h\"\n");
    write("sale/sale.cpp", "#include \"comms/communications.h\"\n");
    write("orderscreen/infoarea.cpp", "#include \"sale/sale.h\"\n");
    write("floorplan/navbar.cpp", "#include \"orderscreen/newMenuBar.h\"\n");
    write("app/startup.cpp", "#include \"orderscreen/keyboard.h\"\n");
    // main.cpp is the one file outside device/qt that may include the Qt window. The same include
    // in app/startup.cpp is a fault case below.
    write("main.cpp", "#include \"app/startup.h\"\n#include \"device/qt/window.h\"\n");
    write("device/qt/window.cpp", "#include <QWidget>\n#include \"device/net.h\"\n");
    const CheckResult result = run();
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

struct Fault {
    const char* name;
    const char* file;
    const char* text;
    // A part of the expected output is enough, so some cases give the whole message and others
    // only the words that matter to them.
    const char* expected;
};

// GoogleTest finds this function through the namespace of Fault, so the two must stay together.
// Without it the parameter would be printed as raw bytes, which the TestNames tests reject.
void PrintTo(const Fault& c, std::ostream* os)
{
    *os << c.name << " in " << c.file;
}

class CheckLayersFaults : public CheckLayers, public ::testing::WithParamInterface<Fault> {};

TEST_P(CheckLayersFaults, AreNamedWithTheFileTheLineAndTheInclude)
{
    const Fault& fault = GetParam();
    // The faulty file is the only one in the tree, so the failure can come from nothing else.
    write(fault.file, fault.text);
    const CheckResult result = run();
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find(fault.expected), std::string::npos) << result.output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckLayersFaults,
    ::testing::Values(
        Fault { "core_includes_the_sale_engine", "core/lib/journal.cpp", "#include <string>\n#include \"sale/clerks.h\"\n",
                "src/core/lib/journal.cpp:2: includes \"sale/clerks.h\", which runs up from the core to the sale engine" },
        Fault { "engine_includes_a_view", "sale/sale.cpp", "#include \"orderscreen/salewindow.h\"\n",
                "src/sale/sale.cpp:1: includes \"orderscreen/salewindow.h\"" },
        Fault { "link_includes_the_shell", "comms/sync.cpp", "#include \"app/screenshell.h\"\n",
                "to the app" },
        Fault { "qt_outside_its_folder", "device/screen.cpp", "#include <QPainter>\n",
                "src/device/screen.cpp:1: includes <QPainter>" },
        Fault { "window_outside_main", "app/startup.cpp", "#include \"device/qt/window.h\"\n",
                "only main.cpp reaches the Qt window" },
        Fault { "folder_in_no_floor", "widgets/thing.cpp", "#include \"core/lib/lib.h\"\n",
                "src/widgets/thing.cpp: lies in no floor" },
        Fault { "dialogs_include_the_till_link", "dlgs/alert.cpp", "#include \"comms/communications.h\"\n",
                "src/dlgs/alert.cpp:1: includes \"comms/communications.h\", which runs up the till link, dialogs, card "
                "bridge floor from the dialogs to the till link" },
        Fault { "card_bridge_includes_the_dialogs", "eft/localEFT.cpp", "#include <string>\n#include \"dlgs/dialogs.h\"\n",
                "src/eft/localEFT.cpp:2: includes \"dlgs/dialogs.h\", which runs up the till link, dialogs, card bridge "
                "floor from the card bridge to the dialogs" },
        Fault { "order_screen_includes_the_floor_plan", "orderscreen/infoarea.cpp",
                "#include \"floorplan/floorplan.h\"\n", "from the order screen to the floor plan" },
        Fault { "app_includes_main", "app/startup.cpp", "#include \"main.cpp\"\n", "from the app to the start-up" },
        Fault { "core_folder_of_no_concern", "core/widgets/thing.h", "#pragma once\n",
                "src/core/widgets/thing.h: lies in no concern of core" }),
    [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

// Once core has its sub-folders, a file of core lies in one of them; before, the flat
// folder passes (CheckLayers.IncludesThatPointDownTheFloorsAndTheirFoldersPass).
TEST_F(CheckLayers, CoreFilesLieInItsConcernsOnceItHasThem)
{
    write("core/xml/xmlSimple.h", "#pragma once\n#include \"core/lib/libtrace.h\"\n");
    // lib includes settings and xml while both include lib, and the tree still passes: the folders
    // inside core have no order among themselves.
    write("core/lib/lib.cpp", "#include \"core/settings/globaldata.h\"\n#include \"core/xml/xmlSimple.h\"\n");
    write("core/settings/globaldata.cpp", "#include \"core/lib/lib.h\"\n");
    CheckResult result = run();
    EXPECT_EQ(result.exitCode, 0) << result.output;

    // This one file is added to a tree that has just passed, so the new failure is due to its
    // place directly under core.
    write("core/stray.cpp", "#include \"core/lib/lib.h\"\n");
    result = run();
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("src/core/stray.cpp: lies in no concern of core"), std::string::npos) << result.output;
}

TEST_F(CheckLayers, TheProjectItselfPasses)
{
    // This runs on the real source tree and throws the output away. To see which include is at
    // fault, run the script by hand.
    const std::string command = "python3 " + (fs::path(VARNOY_SOURCE_DIR) / "scripts" / "check-layers.py").string()
        + " " + std::string(VARNOY_SOURCE_DIR) + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

} // namespace
