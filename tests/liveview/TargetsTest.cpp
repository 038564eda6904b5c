#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include "ViewTestUtil.h"
#include "liveview/CameraView.h"
#include "liveview/TargetCommands.h"
#include "liveview/core/Targets.h"
#include "platform/ui/MessageBox.h"

namespace {

Json::Value targetEntry(int type, int mm, int pixels, double ddp, SlotRect roi)
{
    Json::Value entry;
    entry["type"] = type;
    entry["target_mm"] = mm;
    entry["target_pixels"] = pixels;
    entry["target_ddp"] = ddp;
    entry["roi"]["left"] = roi.left;
    entry["roi"]["top"] = roi.top;
    entry["roi"]["right"] = roi.right;
    entry["roi"]["bottom"] = roi.bottom;
    return entry;
}

class TargetList : public testing::Test {
protected:
    CameraView view;
};

bool apart(const SlotRect& a, const SlotRect& b)
{
    return a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
}

bool inside(const SlotRect& r, int width, int height)
{
    return r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height;
}

// Where a new region lands: the middle of the wanted area, inside the picture, clear of the
// others by a quarter side, nearest first.
TEST(TargetPlacing, NewRegionsGoNearTheMiddleInsideThePictureAndClearOfOthers)
{
    struct Case {
        const char* what;
        int32_t centreX, centreY, side, width, height;
        std::vector<SlotRect> taken;
        SlotRect expected;
        int32_t labelRoom = 0;
    };
    const Case cases[] = {
        {"empty picture", 1024, 768, 200, 2048, 1536, {}, {924, 668, 1124, 868}},
        {"centre near the corner", 20, 30, 200, 2048, 1536, {}, {0, 0, 200, 200}},
        {"centre beyond the far corner", 5000, 5000, 200, 2048, 1536, {}, {1848, 1336, 2048, 1536}},
        {"picture smaller than the side", 50, 40, 200, 100, 80, {}, {10, 0, 90, 80}},
        // The nearest free place is a side and a quarter away, left or right of the taken one:
        // the first one found at that distance, the one above-left of it in scan order.
        {"middle taken",
         1024,
         768,
         200,
         2048,
         1536,
         {{924, 668, 1124, 868}},
         {924, 418, 1124, 618}},
        {"a region stored inside out",
         1024,
         768,
         200,
         2048,
         1536,
         {{1124, 868, 924, 668}},
         {924, 418, 1124, 618}},
        {"no room anywhere", 100, 100, 200, 400, 400, {{0, 0, 400, 400}}, {0, 0, 200, 200}},
        {"the label above keeps its room", 1024, 0, 200, 2048, 1536, {}, {924, 48, 1124, 248}, 48},
        {"label room and the middle taken",
         1024,
         0,
         200,
         2048,
         1536,
         {{924, 48, 1124, 248}},
         {674, 48, 874, 248},
         48},
    };
    for (const Case& c : cases) {
        const SlotRect placed =
            placeNewRegion(c.centreX, c.centreY, c.side, c.width, c.height, c.taken, c.labelRoom);
        EXPECT_EQ(placed, c.expected) << c.what << ": " << placed.left << "," << placed.top << ","
                                      << placed.right << "," << placed.bottom;
    }
}

TEST_F(TargetList, AddedTargetsFillThePictureFromItsMiddleWithoutStacking)
{
    // No frame yet: the camera's usual 2048 x 1536 picture.
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(view.AddTarget(TARGET_BLACK_DOT, 90, 90, 0.3f));
    EXPECT_EQ(view.m_targetCount, 12);
    EXPECT_EQ(view.m_targets[0].roi, (SlotRect{924, 668, 1124, 868}));
    for (int i = 0; i < 12; ++i) {
        const SlotRect& r = view.m_targets[i].roi;
        EXPECT_TRUE(inside(r, 2048, 1536)) << i;
        EXPECT_EQ(r.right - r.left, NEW_REGION_SIDE) << i;
        EXPECT_EQ(view.m_targets[i].origin, -1) << i;
        for (int j = 0; j < i; ++j)
            EXPECT_TRUE(apart(r, view.m_targets[j].roi)) << i << " on " << j;
    }
    // A target larger than the default region gets one half as large again as itself.
    ASSERT_TRUE(view.AddTarget(TARGET_WHITE_RING, 500, 400, 0.3f));
    const SlotRect& large = view.m_targets[12].roi;
    EXPECT_EQ(large.right - large.left, 600);
    EXPECT_TRUE(inside(large, 2048, 1536));
    // Added targets live in the list only, not in the loaded document.
    EXPECT_TRUE(view.m_targetDoc.isNull());
}

// With a frame shown, the picture is the frame times its zoom-out, and only the part of the
// view that is on screen counts as its middle.
TEST_F(TargetList, ANewTargetGoesToTheMiddleOfTheVisiblePicture)
{
    const std::vector<uint8_t> frame = viewtest::makeFrame(400, 300, [](int, int) { return 0u; });
    ASSERT_TRUE(view.SetFrame(frame.data(), 400, 300));
    view.m_zoomOut = 2;
    viewtest::paint(view, 400, 300);
    EXPECT_EQ(view.pictureSize(), QSize(800, 600)); // frame 400 x 300 at zoom-out 2

    QWidget parent;
    const QRect screen = QApplication::primaryScreen()->availableGeometry();
    // The view's right half hangs off the screen's right edge.
    parent.setGeometry(screen.right() + 1 - 200, screen.top(), 400, 300);
    view.CreateViewWindow(&parent, QRect(0, 0, 400, 300));
    parent.show();
    ASSERT_TRUE(view.AddTarget(TARGET_BLACK_DOT, 90, 90, 0.3f));
    const SlotRect& r = view.m_targets[0].roi;
    // The visible half is picture x 0 to 400: its middle is x 200, y 300.
    EXPECT_EQ(r, (SlotRect{100, 200, 300, 400}));
    view.DestroyViewWindow();
}

TEST_F(TargetList, FullListTakesNothingAndDeleteStopsAtEmpty)
{
    for (int i = 0; i < MAX_TARGETS; ++i)
        ASSERT_TRUE(view.AddTarget(TARGET_WHITE_RING, 50, 120, 0.25f));
    EXPECT_FALSE(view.AddTarget(TARGET_WHITE_RING, 50, 120, 0.25f));
    EXPECT_EQ(view.m_targetCount, MAX_TARGETS);

    EXPECT_EQ(view.targetToDelete(), MAX_TARGETS - 1);
    EXPECT_TRUE(view.DeleteTarget(view.targetToDelete()));
    EXPECT_EQ(view.m_targetCount, MAX_TARGETS - 1);
    for (int i = 0; i < 60; ++i)
        view.DeleteTarget(view.targetToDelete());
    EXPECT_EQ(view.m_targetCount, 0);
    EXPECT_EQ(view.targetToDelete(), -1);
    EXPECT_FALSE(view.DeleteTarget(0));
}

TEST_F(TargetList, LoadReadsMembersLenientlyAndKeepsTheDocumentWhole)
{
    Json::Value doc;
    doc["other"] = "kept";
    doc["targets"].append(targetEntry(2, 50, 120, 0.25, {1, 2, 3, 4}));
    Json::Value bare;
    bare["type"] = "1";       // a text reads 0
    bare["target_mm"] = 12.7; // a real converts as the library converts it
    doc["targets"].append(bare);
    doc["targets"].append("not an object");
    for (int i = 3; i < 50; ++i)
        doc["targets"].append(targetEntry(0, i, i, 0.1, {i, i, i + 10, i + 10}));

    view.m_targets[0].grab = HANDLE_MOVE;
    view.m_targets[0].screenRect = {5, 6, 7, 8};
    view.LoadTargets(doc);
    EXPECT_EQ(view.m_targetCount, MAX_TARGETS);
    EXPECT_EQ(view.m_targetDoc, doc); // all 50 entries stay in the document
    const TargetSlot& first = view.m_targets[0];
    EXPECT_EQ(first.type, 2);
    EXPECT_EQ(first.target_mm, 50);
    EXPECT_EQ(first.target_pixels, 120);
    EXPECT_FLOAT_EQ(first.target_ddp, 0.25f);
    EXPECT_EQ(first.roi, (SlotRect{1, 2, 3, 4}));
    EXPECT_EQ(first.grab, HANDLE_MOVE); // loading leaves the drawing's state alone
    EXPECT_EQ(first.screenRect, (SlotRect{5, 6, 7, 8}));
    EXPECT_EQ(view.m_targets[1].type, 0);
    EXPECT_EQ(view.m_targets[1].target_mm, 12);
    EXPECT_EQ(view.m_targets[1].roi, (SlotRect{}));
    EXPECT_EQ(view.m_targets[2].target_mm, 0);
    EXPECT_EQ(view.m_targets[47].target_mm, 47);

    for (const char* text :
         {"null", "{}", "{\"targets\": 5}", "{\"targets\": {\"a\": 1}}", "[1]"}) {
        Json::Value other;
        Json::Reader().parse(text, other);
        view.LoadTargets(other);
        EXPECT_EQ(view.m_targetCount, 0) << text;
    }
}

TEST_F(TargetList, SavedListHasFiveMembersPerEntryAndNullWhenEmpty)
{
    Json::Value empty;
    view.TargetsToJson(empty);
    ASSERT_TRUE(empty.isObject());
    EXPECT_TRUE(empty.isMember("targets"));
    EXPECT_TRUE(empty["targets"].isNull());

    ASSERT_TRUE(view.AddTarget(TARGET_BLACK_DOT, 90, 90, 0.3f));
    {
        HLockGuard guard(view);
        view.m_targets[0].roi = {10, 10, 210, 210};
    }
    const Json::Value doc = BuildTargetsDocument(view);
    ASSERT_EQ(doc.getMemberNames(), std::vector<std::string>{"targets"});
    const Json::Value& entry = doc["targets"][0];
    EXPECT_EQ(entry.getMemberNames().size(), 5u);
    EXPECT_EQ(entry["type"], 0);
    EXPECT_EQ(entry["target_mm"], 90);
    EXPECT_EQ(entry["target_pixels"], 90);
    EXPECT_EQ(entry["target_ddp"].asDouble(), 0.30000001192092896);
    EXPECT_EQ(entry["roi"]["left"], 10);
    EXPECT_EQ(entry["roi"]["top"], 10);
    EXPECT_EQ(entry["roi"]["right"], 210);
    EXPECT_EQ(entry["roi"]["bottom"], 210);
    const std::string text = Json::writeString(Json::StreamWriterBuilder(), doc);
    EXPECT_NE(text.find("0.30000001192092896"), std::string::npos) << text;
    // The view now holds the saved document: what records added to the old one is gone.
    EXPECT_EQ(view.m_targetDoc, doc);
}

TEST_F(TargetList, SaveAndReloadRoundTripKeepsOrderAndDropsUnknownMembers)
{
    Json::Value camera;
    for (int i = 0; i < 5; ++i) {
        Json::Value entry =
            targetEntry(i % 2, 10 + i, 20 + i, 0.05 * i, {i, 2 * i, 100 + i, 200 + i});
        entry["rectangle"]["left"] = 1; // added by records; not part of the saved form
        entry["name"] = "extra";
        camera["targets"].append(entry);
    }
    view.LoadTargets(camera);
    Json::Value saved;
    view.TargetsToJson(saved);
    ASSERT_EQ(saved["targets"].size(), 5u);
    for (Json::ArrayIndex i = 0; i < 5; ++i) {
        EXPECT_FALSE(saved["targets"][i].isMember("name"));
        EXPECT_FALSE(saved["targets"][i].isMember("rectangle"));
        EXPECT_EQ(saved["targets"][i]["target_mm"], int(10 + i));
    }
    CameraView other;
    other.LoadTargets(saved);
    ASSERT_EQ(other.m_targetCount, 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(other.m_targets[i].type, view.m_targets[i].type);
        EXPECT_EQ(other.m_targets[i].target_mm, view.m_targets[i].target_mm);
        EXPECT_EQ(other.m_targets[i].target_pixels, view.m_targets[i].target_pixels);
        EXPECT_EQ(other.m_targets[i].target_ddp, view.m_targets[i].target_ddp);
        EXPECT_EQ(other.m_targets[i].roi, view.m_targets[i].roi);
    }
}

// A save starts each entry the camera had from the camera's own entry, found by where the
// target was loaded from, whatever was deleted or added in between.
TEST_F(TargetList, SavedEntriesKeepTheCameraMembersOfTheEntryTheyCameFrom)
{
    Json::Value loaded;
    for (int i = 0; i < 3; ++i)
        loaded["targets"].append(
            targetEntry(i % 2, 100, 40, 0.25, {i * 300, 0, i * 300 + 200, 200}));
    view.LoadTargets(loaded);
    ASSERT_TRUE(view.DeleteTarget(1));
    ASSERT_TRUE(view.AddTarget(TARGET_WHITE_RING, 70, 50, 0.2f));
    {
        HLockGuard guard(view);
        view.m_targets[0].target_mm = 120; // edited by the operator
    }

    // The camera's list as read just before the save: its own members, one of them renamed on
    // the camera since the load, and an "roi" with a member of its own.
    Json::Value camera(Json::arrayValue);
    for (int i = 0; i < 3; ++i) {
        Json::Value entry = targetEntry(i % 2, 100, 40, 0.25, {i * 300, 0, i * 300 + 200, 200});
        entry["name"] = "P" + std::to_string(i + 1);
        entry["enable"] = i == 2 ? 0 : 1;
        entry["roi"]["shape"] = "rect";
        camera.append(entry);
    }
    camera[2]["name"] = "east pier";

    const Json::Value saved = BuildTargetsDocument(view, camera)["targets"];
    ASSERT_EQ(saved.size(), 3u);
    Json::Value first = camera[0];
    first["target_mm"] = 120;
    EXPECT_EQ(saved[0], first);
    EXPECT_EQ(saved[1], camera[2]) << "the target loaded third keeps the third entry's members";
    EXPECT_EQ(saved[2].getMemberNames().size(), 5u) << "a new target has the five members alone";
    EXPECT_EQ(saved[2]["target_mm"], 70);

    // An entry the camera no longer has, or holds as no object, leaves the five members.
    view.LoadTargets(loaded);
    Json::Value shorter(Json::arrayValue);
    shorter.append("not an object");
    const Json::Value alone = BuildTargetsDocument(view, shorter)["targets"];
    for (Json::ArrayIndex i = 0; i < 3; ++i)
        EXPECT_EQ(alone[i].getMemberNames().size(), 5u) << i;
}

TEST(TargetDrag, DistanceRoundsHalfAwayFromZero)
{
    struct Case {
        int32_t pixels;
        float factor;
        int32_t expected;
    } cases[] = {{1, 0.25f, 4}, {10, 0.25f, 40}, {-3, 0.25f, -12},
                 {1, 0.4f, 3},  {-1, 0.4f, -3},  {0, 0.5f, 0},
                 {3, 2.0f, 2},  {-3, 2.0f, -2},  {7, std::numeric_limits<float>::infinity(), 0}};
    for (const Case& c : cases)
        EXPECT_EQ(dragDistance(c.pixels, c.factor), c.expected) << c.pixels << " / " << c.factor;

    SlotRect r{0, 0, 10, 10};
    applyDrag(r, HANDLE_MOVE, 5, -5);
    EXPECT_EQ(r, (SlotRect{5, -5, 15, 5}));
    SlotRect edge{0, 0, 2147483600, 10};
    applyDrag(edge, HANDLE_RIGHT, 1000, 0); // saturates instead of wrapping
    EXPECT_EQ(edge.right, 2147483647);
}

// Two targets drawn at scale 0.5 with zoom-out 2: target 0 at (25, 25, 75, 75) on screen,
// target 1 shares its right edge, so their right handles overlap.
class TargetEditing : public testing::Test {
protected:
    void SetUp() override
    {
        const std::vector<uint8_t> frame =
            viewtest::makeFrame(200, 200, [](int, int) { return 0u; });
        ASSERT_TRUE(view.SetFrame(frame.data(), 200, 200));
        view.m_zoomOut = 2;
        Json::Value doc;
        doc["targets"].append(targetEntry(0, 90, 90, 0.3, {100, 100, 300, 300}));
        doc["targets"].append(targetEntry(1, 90, 90, 0.3, {140, 100, 300, 300}));
        view.LoadTargets(doc);
        viewtest::paint(view, 100, 100);
    }

    void move(int x, int y, Qt::MouseButtons buttons)
    {
        QMouseEvent event(QEvent::MouseMove, QPointF(x, y), QPointF(x, y), Qt::NoButton, buttons,
                          Qt::NoModifier);
        view.onMouseMove(&event);
    }
    void button(QEvent::Type type, int x, int y)
    {
        QMouseEvent event(type, QPointF(x, y), QPointF(x, y), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        type == QEvent::MouseButtonPress ? view.onMousePress(&event) : view.onMouseRelease(&event);
    }

    CameraView view;
};

TEST_F(TargetEditing, DraggingARightEdgeTenPixelsMovesItForty)
{
    move(75, 50, Qt::NoButton);
    EXPECT_EQ(view.m_hover, HANDLE_RIGHT);
    // The earlier target wins where the handles overlap.
    EXPECT_EQ(view.m_targets[0].grab, HANDLE_RIGHT);
    EXPECT_EQ(view.m_targets[1].grab, HANDLE_NONE);
    button(QEvent::MouseButtonPress, 75, 50);
    for (int x = 76; x <= 85; ++x)
        move(x, 50, Qt::LeftButton);
    EXPECT_EQ(view.m_targets[0].roi, (SlotRect{100, 100, 340, 300}));
    EXPECT_EQ(view.m_targets[1].roi, (SlotRect{140, 100, 300, 300}));
    button(QEvent::MouseButtonRelease, 85, 50);
    EXPECT_EQ(view.m_targets[0].grab, HANDLE_NONE);
    EXPECT_EQ(view.m_hover, HANDLE_RIGHT); // until the next move
    move(90, 90, Qt::NoButton);
    EXPECT_EQ(view.m_hover, HANDLE_NONE);
}

TEST_F(TargetEditing, MovingTheCentreShiftsTheWholeRegion)
{
    move(45, 45, Qt::NoButton); // inside target 0's centre area (38, 38)-(63, 63)
    ASSERT_EQ(view.m_hover, HANDLE_MOVE);
    button(QEvent::MouseButtonPress, 45, 45);
    move(42, 50, Qt::LeftButton);
    EXPECT_EQ(view.m_targets[0].roi, (SlotRect{88, 120, 288, 320}));
    button(QEvent::MouseButtonRelease, 42, 50);
}

TEST_F(TargetEditing, ButtonDownWithoutAHandleChangesNothing)
{
    move(5, 5, Qt::NoButton);
    button(QEvent::MouseButtonPress, 5, 5);
    move(30, 30, Qt::LeftButton);
    move(75, 50, Qt::LeftButton); // passing over a handle with the button down picks nothing
    move(80, 50, Qt::LeftButton);
    EXPECT_EQ(view.m_targets[0].roi, (SlotRect{100, 100, 300, 300}));
    EXPECT_EQ(view.m_targets[1].roi, (SlotRect{140, 100, 300, 300}));
    button(QEvent::MouseButtonRelease, 80, 50);
}

TEST_F(TargetEditing, CursorFollowsTheHandleAndThePointerStaysInTheView)
{
    ViewWindow* window = view.CreateViewWindow(nullptr, QRect(0, 0, 100, 100));
    struct Case {
        QPoint at;
        Qt::CursorShape shape;
    } cases[] = {{{25, 50}, Qt::SizeHorCursor},
                 {{50, 25}, Qt::SizeVerCursor},
                 {{50, 75}, Qt::SizeVerCursor},
                 {{50, 50}, Qt::SizeAllCursor},
                 {{90, 10}, Qt::ArrowCursor}};
    for (const Case& c : cases) {
        move(c.at.x(), c.at.y(), Qt::NoButton);
        EXPECT_EQ(window->cursor().shape(), c.shape) << c.at.x() << "," << c.at.y();
    }

    move(75, 50, Qt::NoButton);
    button(QEvent::MouseButtonPress, 75, 50);
    EXPECT_EQ(QWidget::mouseGrabber(), window);
    // Far outside the view: the position counts as the view's right edge, x = 99.
    move(400, 50, Qt::LeftButton);
    EXPECT_EQ(view.m_targets[0].roi.right, 300 + 24 * 4);
    button(QEvent::MouseButtonRelease, 400, 50);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    view.DestroyViewWindow();
}

// A press selects the target under it: the one whose handle is held, else the smallest region
// holding the point; a press on nothing clears the choice. The chosen target is drawn heavier.
TEST_F(TargetEditing, APressSelectsTheTargetUnderItAndDrawsItSelected)
{
    const auto orange = [](QRgb pixel) {
        return (pixel & 0xffffffu) == (CameraView::COLOUR_WHITE_RING & 0xffffffu);
    };
    const int before = viewtest::countPixels(viewtest::paint(view, 100, 100), orange);
    EXPECT_EQ(view.selectedTarget(), -1);

    move(40, 30, Qt::NoButton); // inside both regions, on no handle
    button(QEvent::MouseButtonPress, 40, 30);
    button(QEvent::MouseButtonRelease, 40, 30);
    EXPECT_EQ(view.selectedTarget(), 1) << "the inner region";
    EXPECT_EQ(view.targetToDelete(), 1);
    EXPECT_GT(viewtest::countPixels(viewtest::paint(view, 100, 100), orange), before);

    move(75, 50, Qt::NoButton); // the right handles overlap: target 0's is held
    button(QEvent::MouseButtonPress, 75, 50);
    button(QEvent::MouseButtonRelease, 75, 50);
    EXPECT_EQ(view.selectedTarget(), 0);

    move(5, 5, Qt::NoButton);
    button(QEvent::MouseButtonPress, 5, 5);
    button(QEvent::MouseButtonRelease, 5, 5);
    EXPECT_EQ(view.selectedTarget(), -1);
    EXPECT_EQ(view.targetToDelete(), 1) << "none selected: the last";
    EXPECT_EQ(viewtest::countPixels(viewtest::paint(view, 100, 100), orange), before);
}

// 删除 asks first, naming the target it will remove, and removes exactly that one on Yes.
TEST_F(TargetEditing, DeleteAsksNamingTheSelectedTargetAndRemovesIt)
{
    Json::Value doc = view.m_targetDoc;
    doc["targets"][1]["name"] = "west pier";
    view.LoadTargets(doc);
    view.selectTarget(0);
    std::vector<QString> questions;
    bool answer = false;
    const QuestionBoxHook previous =
        setQuestionBoxHook([&](QWidget*, const QString& text, const QString&) {
            questions.push_back(text);
            return answer;
        });
    EXPECT_FALSE(DeleteChosenTarget(&view, nullptr));
    EXPECT_EQ(view.m_targetCount, 2) << "No keeps it";
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].startsWith(QStringLiteral("删除靶标 0？")))
        << questions[0].toStdString();
    EXPECT_TRUE(questions[0].contains(QStringLiteral("0,黑,90,90,0.30")));

    answer = true;
    EXPECT_TRUE(DeleteChosenTarget(&view, nullptr));
    ASSERT_EQ(view.m_targetCount, 1);
    EXPECT_EQ(view.m_targets[0].roi, (SlotRect{140, 100, 300, 300})) << "target 1 is left";
    EXPECT_EQ(view.selectedTarget(), -1);

    // Nothing selected: the last, named as the camera calls it.
    EXPECT_TRUE(DeleteChosenTarget(&view, nullptr));
    ASSERT_EQ(questions.size(), 3u);
    EXPECT_TRUE(
        questions[2].startsWith(QStringLiteral("删除靶标 0 (相机中的名称 \"west pier\")？")))
        << questions[2].toStdString();
    EXPECT_EQ(view.m_targetCount, 0);
    EXPECT_FALSE(DeleteChosenTarget(&view, nullptr)) << "an empty list asks nothing";
    EXPECT_EQ(questions.size(), 3u);
    setQuestionBoxHook(previous);
}

} // namespace
