// The test main. Under Qt the screen gets its real backend (DejaVu metrics, QPainter
// rendering) on an offscreen QGuiApplication, so screen tests lay text out as the window does.
#include "app/upcalls.h"

#include <gtest/gtest.h>

#ifdef VARNOY_WITH_QT
#include "device/qt/scenepainter.h"
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The floors are bound to each other as at start-up, so a test of any one of them sees
    // its calls up reach the real modules.
    app::bindUpcalls();
#ifdef VARNOY_WITH_QT
    if (!::testing::GTEST_FLAG(list_tests))
        dev::qt::installOffscreenBackend();
#endif
    return RUN_ALL_TESTS();
}
