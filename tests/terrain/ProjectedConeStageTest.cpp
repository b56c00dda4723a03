// The engine widget draws the view cones of the projected photographs: its
// scene holds the process-wide cone stage once, at priority 55 in pass 0
// (the stage's drawing is tested with the engine).
#include "terrain/widget/TerrainEngineWidget.h"
#include "engine/imagery/ProjectedTextureRenderStage.h"
#include "engine/render/StereoRenderStageList.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/NavigationTestSupport.h"
#include "tests/GLTestSupport.h"
#include "engine/render/TerrainEngine.h"

#include <gtest/gtest.h>

namespace projectedconestagetest {

TEST(ProjectedConeStage, TheEngineWidgetHoldsTheConeStage)
{
    testsupport::qtApplication();
    configtest::IniScope ini;
    navtest::UserSettingsScope user;
    TerrainEngineWidget widget(nullptr, "MainTerrainEngine");
    testing::internal::CaptureStdout(); // the start-up's GL strings
    const bool started = widget.checkOpenGL();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(started);

    ProjectedTextureRenderStage& stage = ProjectedTextureRenderStage::instance();
    int found = 0;
    for (const auto& entry : widget.engine().getSceneList().entries())
        if (entry.stage == &stage) {
            ++found;
            EXPECT_EQ(entry.priority, 55);
            EXPECT_EQ(entry.pass, 0);
        }
    EXPECT_EQ(found, 1);
}

} // namespace projectedconestagetest
