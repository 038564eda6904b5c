// 靶标 → 保存 against the simulated camera: the camera's own members of each target survive the
// save, read from the camera just before it; the state file the camera keeps shows the result.

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "liveview/CameraView.h"
#include "liveview/TargetCommands.h"
#include "runtime/RunState.h"
#include "sim/CameraSim.h"

namespace {

Json::Value readStateFile(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    Json::Value state;
    Json::Reader().parse(text.str(), state);
    return state;
}

class TargetSave : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_stateFile = m_folder.filePath(QStringLiteral("camera.json")).toStdString();
        SimOptions options;
        options.controlPort = 18001;
        options.videoPort = 0;
        options.targets = 3;
        options.stateFile = m_stateFile;
        options.logSink = [](const std::string&) {};
        m_sim = std::make_unique<CameraSim>(options);
        ASSERT_TRUE(m_sim->start());
        setCameraIp("127.0.0.1");
    }

    QTemporaryDir m_folder;
    std::string m_stateFile;
    std::unique_ptr<CameraSim> m_sim;
};

TEST_F(TargetSave, EntriesKeepTheCameraMembersAndNewOnesGetTheFiveAlone)
{
    CameraView view;
    view.LoadTargets(m_sim->configObject("tpd_cfg"));
    ASSERT_EQ(view.m_targetCount, 3);
    ASSERT_TRUE(view.DeleteTarget(0));
    ASSERT_TRUE(view.AddTarget(TARGET_BLACK_DOT, 90, 90, 0.3f));
    {
        HLockGuard guard(view);
        view.m_targets[0].roi.left += 16; // the target loaded second, moved
    }
    // The camera renames a target after the client loaded the list: the save keeps the name.
    Json::Value tpd = m_sim->configObject("tpd_cfg");
    tpd["targets"][2]["name"] = "east pier";
    tpd["targets"][2]["enable"] = 0;
    ASSERT_TRUE(m_sim->setConfigObject("tpd_cfg", tpd));
    const Json::Value before = tpd["targets"];

    ASSERT_TRUE(SaveTargets(&view));
    const Json::Value state = readStateFile(m_stateFile);
    const Json::Value& saved = state["tpd_cfg"]["targets"];
    ASSERT_EQ(saved.size(), 3u) << state.toStyledString();
    Json::Value moved = before[1];
    moved["roi"]["left"] = before[1]["roi"]["left"].asInt() + 16;
    EXPECT_EQ(saved[0], moved);
    EXPECT_EQ(saved[1], before[2]);
    EXPECT_EQ(saved[1]["name"], "east pier");
    EXPECT_EQ(saved[2].getMemberNames(), (std::vector<std::string>{"roi", "target_ddp", "target_mm",
                                                                   "target_pixels", "type"}));
    // Everything else in "tpd_cfg" stays as the camera had it.
    EXPECT_EQ(state["tpd_cfg"]["algorithm"], tpd["algorithm"]);
    EXPECT_EQ(state["tpd_cfg"]["queue_size"], tpd["queue_size"]);
}

TEST_F(TargetSave, AFailedReadSendsNothing)
{
    CameraView view;
    view.LoadTargets(m_sim->configObject("tpd_cfg"));
    const Json::Value before = m_sim->configObject("tpd_cfg");
    ASSERT_TRUE(m_sim->setFault("nonzero-code", true));
    EXPECT_FALSE(SaveTargets(&view));
    ASSERT_TRUE(m_sim->setFault("nonzero-code", false));
    EXPECT_EQ(m_sim->requestCount("set_configure_tpd"), 0);
    EXPECT_EQ(m_sim->configObject("tpd_cfg"), before);
}

} // namespace
