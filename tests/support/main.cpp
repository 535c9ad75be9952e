// The test main. Under Qt the screen gets its real backend (DejaVu metrics, QPainter
// rendering) on an offscreen QGuiApplication, so screen tests lay text out as the window does.
#include "app/upcalls.h"
#include "core/lib/libtrace.h"
#include "core/lib/modulestate.h"
#include "device/files.h"

#include <gtest/gtest.h>

#ifdef VARNOY_WITH_QT
#include "device/qt/scenepainter.h"
#endif

namespace {

// Every case starts from the state of a fresh process, whatever the one before it left, so
// the whole binary passes in one process, in any order.
class FreshModuleState : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        // A console sink left by a case may point into its gone fixture; the reset's own
        // trace lines are of no interest.
        lib::setConsole([](const std::string&) {});
        lib::setSecretSource(nullptr);
        modulestate::resetAll();
        lib::setConsole(nullptr);
    }
};

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The floors are bound to each other as at start-up, so a test of any one of them sees
    // its calls up reach the real modules.
    app::bindUpcalls();
    // Nothing a case writes outlives the process: waiting for the disk only slows the run.
    // The crash tests, which kill a real terminal, keep every write synced.
    dev::setWriteDurability(dev::Durability::Unsynced);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshModuleState);
#ifdef VARNOY_WITH_QT
    if (!::testing::GTEST_FLAG(list_tests))
        dev::qt::installOffscreenBackend();
#endif
    return RUN_ALL_TESTS();
}
