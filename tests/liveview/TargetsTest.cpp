#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include "ViewTestUtil.h"
#include "liveview/CameraView.h"
#include "liveview/TargetCommands.h"
#include "liveview/core/Targets.h"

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
    void SetUp() override
    {
        g_nextRoiLeft = 10;
        g_nextRoiTop = 10;
    }
    CameraView view;
};

TEST_F(TargetList, AddedTargetsStepBy50AndWrapAt1000)
{
    for (int i = 0; i < 21; ++i)
        ASSERT_TRUE(view.AddTarget(TARGET_BLACK_DOT, 90, 90, 0.3f));
    EXPECT_EQ(view.m_targetCount, 21);
    EXPECT_EQ(view.m_targets[0].roi, (SlotRect{10, 10, 210, 210}));
    EXPECT_EQ(view.m_targets[1].roi, (SlotRect{60, 60, 260, 260}));
    EXPECT_EQ(view.m_targets[2].roi, (SlotRect{110, 110, 310, 310}));
    EXPECT_EQ(view.m_targets[19].roi, (SlotRect{960, 960, 1160, 1160}));
    EXPECT_EQ(view.m_targets[20].roi, (SlotRect{10, 10, 210, 210}));
    // Added targets live in the list only, not in the loaded document.
    EXPECT_TRUE(view.m_targetDoc.isNull());
}

TEST_F(TargetList, FullListTakesNothingAndDeleteStopsAtEmpty)
{
    for (int i = 0; i < MAX_TARGETS; ++i)
        ASSERT_TRUE(view.AddTarget(TARGET_WHITE_RING, 50, 120, 0.25f));
    const int32_t nextLeft = g_nextRoiLeft;
    EXPECT_FALSE(view.AddTarget(TARGET_WHITE_RING, 50, 120, 0.25f));
    EXPECT_EQ(view.m_targetCount, MAX_TARGETS);
    EXPECT_EQ(g_nextRoiLeft, nextLeft);

    view.DeleteLastTarget();
    EXPECT_EQ(view.m_targetCount, MAX_TARGETS - 1);
    for (int i = 0; i < 60; ++i)
        view.DeleteLastTarget();
    EXPECT_EQ(view.m_targetCount, 0);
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

} // namespace
