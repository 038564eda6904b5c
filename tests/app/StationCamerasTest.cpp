// The station's camera list: the CAMERA arguments, the checks that keep two cameras apart, the
// record folder a name gives (never outside "record"), and cameras.ini kept and read back.

#include <QStringList>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "app/StationCameras.h"
#include "records/RecordFiles.h"
#include "support/ScratchDir.h"

namespace {

CommandLine parse(std::initializer_list<const char*> arguments)
{
    QStringList list{QStringLiteral("torvex-client")};
    for (const char* argument : arguments)
        list << QString::fromUtf8(argument);
    return parseCommandLine(list);
}

} // namespace

TEST(StationCameras, ArgumentsGiveNameAndAddressOrARefusal)
{
    struct Case {
        const char* text;
        CameraEntry entry;
        bool ok;
    };
    const Case cases[] = {
        {"192.168.1.100", {"", "192.168.1.100"}, true},
        {"北桥=192.168.1.101", {"北桥", "192.168.1.101"}, true},
        {" span 2 = 10.0.0.2 ", {"span 2", "10.0.0.2"}, true},
        {"a=b=10.0.0.3", {"a=b", "10.0.0.3"}, true}, // the last "=" splits
        {"north=", {}, false},
        {"=10.0.0.4", {}, false},
        {"north=12345678901234567890123456789012", {}, false}, // 32 characters
    };
    for (const Case& c : cases) {
        std::string error;
        const CameraEntry entry = parseCameraArgument(c.text, error);
        EXPECT_EQ(error.empty(), c.ok) << c.text << ": " << error;
        if (c.ok) {
            EXPECT_EQ(entry, c.entry) << c.text;
        }
    }

    const CommandLine three = parse({"--yes", "north=10.0.0.2", "10.0.0.3", "south=10.0.0.4"});
    ASSERT_TRUE(three.run) << three.error;
    EXPECT_EQ(three.cameras, (std::vector<CameraEntry>{
                                 {"north", "10.0.0.2"}, {"", "10.0.0.3"}, {"south", "10.0.0.4"}}));
    EXPECT_EQ(*three.cameraIp, "10.0.0.2");
    const CommandLine twice = parse({"10.0.0.2", "again=10.0.0.2"});
    EXPECT_FALSE(twice.run);
    EXPECT_EQ(twice.exitStatus, 2);
    EXPECT_NE(twice.error.find("given twice"), std::string::npos) << twice.error;
}

TEST(StationCameras, RecordFoldersStayInsideRecordAndApart)
{
    EXPECT_EQ(cameraRecordFolder("192.168.1.101"), "record/192.168.1.101");
    EXPECT_EQ(cameraRecordFolder("北桥"), "record/北桥");
    EXPECT_EQ(cameraRecordFolder("../etc"), "record/.._etc");
    EXPECT_EQ(cameraRecordFolder(".."), "record/_..");
    EXPECT_EQ(cameraRecordFolder("."), "record/_.");
    EXPECT_EQ(cameraRecordFolder("a/b"), "record/a_b");
    EXPECT_EQ(cameraRecordFolder(""), "record/_");

    // "a/b" and "a\b" clean alike: two cameras may not share a folder.
    EXPECT_NE(checkStationCameras({{"a/b", "10.0.0.2"}, {"a\\b", "10.0.0.3"}}), "");
    EXPECT_EQ(checkStationCameras({{"a", "10.0.0.2"}, {"", "10.0.0.3"}}), "");
    // One camera keeps "record" itself; only its address must be its own.
    EXPECT_EQ(checkStationCameras({{"x", "10.0.0.2"}}), "");
}

TEST(StationCameras, TheListIsKeptAndReadBack)
{
    testsupport::ScratchDir scratch("torvex-cameras");
    const std::string file = scratch.file("cameras.ini");
    EXPECT_TRUE(loadStationCameras(file).empty());
    const std::vector<CameraEntry> list = {
        {"北桥 1", "192.168.1.101"}, {"", "192.168.1.102"}, {"x=y", "192.168.1.103"}};
    ASSERT_TRUE(saveStationCameras(file, list));
    EXPECT_EQ(loadStationCameras(file), list);
    // Saving a shorter list leaves none of the longer one behind.
    ASSERT_TRUE(saveStationCameras(file, {list[1]}));
    EXPECT_EQ(loadStationCameras(file), std::vector<CameraEntry>{list[1]});
}
