#include "overview/StationOverview.h"

#include <set>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "overview/OverviewTile.h"
#include "overview/TileText.h"

namespace {

// A picture of one colour filling the tile's picture window, as its video thread would present.
void presentSolid(StationOverview& overview, int index, QRgb colour)
{
    const ViewSurfacePtr surface = overview.tileSurface(index);
    ASSERT_NE(surface, nullptr);
    QImage picture = surface->takeCanvas();
    ASSERT_FALSE(picture.isNull());
    picture.fill(colour);
    surface->present(std::move(picture));
}

QImage grabbed(StationOverview& overview)
{
    QApplication::processEvents();
    return overview.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Where a tile's picture window is, in the overview's coordinates.
QRect pictureRect(StationOverview& overview, int index)
{
    auto* tile = static_cast<OverviewTile*>(overview.tile(index));
    const QRect local = tile->pictureWindow()->geometry();
    return QRect(tile->mapTo(&overview, local.topLeft()), local.size());
}

TileStatus tileStatus(const std::string& name, const std::string& address, bool online)
{
    TileStatus status;
    status.name = name;
    status.address = address;
    status.online = online;
    return status;
}

bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) < 8 && std::abs(qGreen(a) - qGreen(b)) < 8 &&
           std::abs(qBlue(a) - qBlue(b)) < 8;
}

// For every count, the tiles lie in the grid's cells, as large as each other, filling the area
// between the spacings, and each tile shows its own camera's picture.
TEST(StationOverview, TilesFillTheAreaInTheirGrid)
{
    StationOverview overview;
    overview.resize(1200, 800);
    overview.show();
    for (const int count : {1, 2, 3, 5, 8, 10, 4}) {
        SCOPED_TRACE(count);
        overview.setCameraCount(count);
        ASSERT_EQ(overview.cameraCount(), count);
        const TileGrid grid = tileGrid(count);
        std::set<int> lefts;
        std::set<int> tops;
        for (int i = 0; i < count; ++i) {
            const QRect r = overview.tile(i)->geometry();
            lefts.insert(r.left());
            tops.insert(r.top());
            EXPECT_NEAR(r.width(),
                        (1200 - StationOverview::SPACING) / grid.columns - StationOverview::SPACING,
                        1);
            EXPECT_NEAR(r.height(),
                        (800 - StationOverview::SPACING) / grid.rows - StationOverview::SPACING, 1);
            EXPECT_TRUE(overview.rect().contains(r));
            // The outer tiles reach the spacing at the widget's edges.
            constexpr int S = StationOverview::SPACING;
            if (i % grid.columns == 0) {
                EXPECT_EQ(r.left(), S);
            }
            if (i % grid.columns == grid.columns - 1) {
                EXPECT_EQ(r.right(), 1200 - S - 1);
            }
            if (i / grid.columns == 0) {
                EXPECT_EQ(r.top(), S);
            }
            if (i / grid.columns == grid.rows - 1) {
                EXPECT_EQ(r.bottom(), 800 - S - 1);
            }
        }
        EXPECT_EQ(int(lefts.size()), grid.columns);
        EXPECT_EQ(int(tops.size()), grid.rows);
        for (int i = 0; i < count; ++i) {
            overview.setTileStatus(i, tileStatus("", "10.0.0." + std::to_string(i + 1), true));
            presentSolid(overview, i, qRgb(20 * i + 40, 255 - 20 * i, 90));
        }
        const QImage shot = grabbed(overview);
        for (int i = 0; i < count; ++i) {
            const QPoint centre = pictureRect(overview, i).center();
            EXPECT_TRUE(near(shot.pixel(centre), qRgb(20 * i + 40, 255 - 20 * i, 90)))
                << "tile " << i << " shows " << std::hex << shot.pixel(centre);
        }
    }
}

// Fewer cameras keep the first tiles and their surfaces; a dropped tile's surface outlives it
// without a window, so a video thread still holding it draws nothing.
TEST(StationOverview, FewerCamerasKeepTheFirstTiles)
{
    StationOverview overview;
    overview.resize(900, 600);
    overview.setCameraCount(5);
    const ViewSurfacePtr first = overview.tileSurface(0);
    const ViewSurfacePtr dropped = overview.tileSurface(4);
    overview.setCameraCount(3);
    EXPECT_EQ(overview.tileSurface(0), first);
    EXPECT_EQ(overview.tileSurface(4), nullptr);
    EXPECT_EQ(overview.tileSurface(-1), nullptr);
    EXPECT_FALSE(dropped->hasWindow());
    EXPECT_TRUE(dropped->takeCanvas().isNull());
    overview.setCameraCount(0);
    EXPECT_EQ(overview.currentTile(), -1);
}

// A hidden overview (another page shown, the window minimised) gives its tiles' surfaces no
// size, so the cameras' video threads decode nothing for them; shown again, the tiles have
// their size back.
TEST(StationOverview, HiddenOverviewGivesItsTilesNoSize)
{
    StationOverview overview;
    overview.resize(900, 600);
    overview.setCameraCount(2);
    EXPECT_TRUE(overview.tileSurface(0)->size().isEmpty()) << "not shown yet";
    overview.show();
    const QSize shown = overview.tileSurface(1)->size();
    EXPECT_GT(shown.width(), 300);
    EXPECT_GT(shown.height(), 300);
    overview.hide();
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(overview.tileSurface(i)->size().isEmpty());
        EXPECT_TRUE(overview.tileSurface(i)->takeCanvas().isNull());
    }
    overview.show();
    EXPECT_EQ(overview.tileSurface(1)->size(), shown);
    overview.setCameraCount(3);
    EXPECT_FALSE(overview.tileSurface(2)->size().isEmpty()) << "a tile added while shown";
}

// An alarmed tile has a red frame and its alarm in red under its state; no other tile turns red.
// An offline camera's last picture is dimmed.
TEST(StationOverview, AlarmFrameAndOfflinePicture)
{
    StationOverview overview;
    overview.resize(800, 600);
    overview.show();
    overview.setCameraCount(4);
    for (int i = 0; i < 4; ++i) {
        TileStatus status =
            tileStatus("相机" + std::to_string(i), "10.0.0." + std::to_string(i + 1), true);
        status.fps = 25;
        overview.setTileStatus(i, status);
        presentSolid(overview, i, qRgb(255, 255, 255));
    }
    TileStatus alarmed = tileStatus("相机2", "10.0.0.3", true);
    alarmed.alarmed = true;
    alarmed.alarmText = "超限 靶标0 x 25.00/10.00 mm";
    overview.setTileStatus(2, alarmed);
    const TileStatus offline = tileStatus("相机1", "10.0.0.2", false);
    overview.setTileStatus(1, offline);
    const QImage shot = grabbed(overview);

    const auto isAlarmRed = [](QRgb c) { return near(c, OverviewTile::COLOUR_ALARM); };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const QRect tile = overview.tile(i)->geometry();
        // The middle of each edge of the frame.
        const QPoint edges[] = {{tile.center().x(), tile.top() + 1},
                                {tile.left() + 1, tile.center().y()},
                                {tile.right() - 1, tile.center().y()},
                                {tile.center().x(), tile.bottom() - 1}};
        for (const QPoint& edge : edges)
            EXPECT_EQ(isAlarmRed(shot.pixel(edge)), i == 2) << edge.x() << "," << edge.y();
        // Red text only in the alarmed tile's text band.
        const QRect picture = pictureRect(overview, i);
        const QRect band(picture.left(), picture.bottom() + 1, picture.width(),
                         tile.bottom() - OverviewTile::BORDER - picture.bottom());
        int red = 0;
        for (int y = band.top(); y <= band.bottom(); ++y)
            for (int x = band.left(); x <= band.right(); ++x)
                red += qRed(shot.pixel(x, y)) > 150 && qGreen(shot.pixel(x, y)) < 90 ? 1 : 0;
        if (i == 2) {
            EXPECT_GT(red, 30);
        } else if (i != 1) { // the offline state is written in a light red
            EXPECT_EQ(red, 0);
        }
        // The offline camera's picture is dimmed, the others show theirs as presented.
        const QRgb corner = shot.pixel(picture.topLeft() + QPoint(2, 2));
        if (i == 1) {
            EXPECT_LT(qRed(corner), 128);
        } else {
            EXPECT_EQ(corner & 0xffffff, 0xffffffu);
        }
    }
    EXPECT_NE(static_cast<OverviewTile*>(overview.tile(2))->lines().alarm.find("超限"),
              std::string::npos);
}

// Enter or a double-click opens the camera of a tile; the arrow keys move between tiles within
// the grid and stop at its edges. The picture lets the mouse through to its tile.
TEST(StationOverview, KeysAndDoubleClickOpenACamera)
{
    StationOverview overview;
    overview.resize(900, 600);
    overview.show();
    overview.setCameraCount(5); // 3 x 2: 0 1 2 / 3 4
    QSignalSpy opened(&overview, &StationOverview::cameraOpened);
    EXPECT_EQ(overview.currentTile(), 0);
    const auto press = [&](Qt::Key key) {
        QTest::keyClick(overview.tile(overview.currentTile()), key);
        return overview.currentTile();
    };
    EXPECT_EQ(press(Qt::Key_Left), 0);
    EXPECT_EQ(press(Qt::Key_Up), 0);
    EXPECT_EQ(press(Qt::Key_Right), 1);
    EXPECT_EQ(press(Qt::Key_Down), 4);
    EXPECT_EQ(press(Qt::Key_Down), 4);
    EXPECT_EQ(press(Qt::Key_Right), 4); // no tile below 2
    EXPECT_EQ(press(Qt::Key_Left), 3);
    EXPECT_EQ(press(Qt::Key_Left), 3);
    EXPECT_EQ(press(Qt::Key_Up), 0);
    EXPECT_EQ(press(Qt::Key_Right), 1);
    EXPECT_EQ(press(Qt::Key_Right), 2);
    EXPECT_EQ(press(Qt::Key_Right), 2);
    EXPECT_EQ(opened.count(), 0);
    press(Qt::Key_Return);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.takeFirst().at(0).toInt(), 2);
    press(Qt::Key_Enter);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.takeFirst().at(0).toInt(), 2);
    QTest::keyClick(overview.tile(1), Qt::Key_Space);
    EXPECT_EQ(opened.count(), 0);

    // Focus given to the overview (as the window does when it shows it) reaches the tile.
    overview.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&overview));
    overview.setFocus();
    EXPECT_EQ(QApplication::focusWidget(), overview.tile(2));

    const QPoint onPicture = pictureRect(overview, 3).center();
    EXPECT_EQ(overview.childAt(onPicture), overview.tile(3));
    QTest::mouseClick(overview.tile(3), Qt::LeftButton);
    EXPECT_EQ(opened.count(), 0) << "a single click only selects";
    QTest::mouseDClick(overview.tile(3), Qt::LeftButton);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.takeFirst().at(0).toInt(), 3);
    EXPECT_EQ(overview.currentTile(), 3);
}

// A click selects a tile (currentChanged); the selected tile keeps its blue frame while the
// keyboard focus is elsewhere (a menu, a dialog), since it names the camera they act on.
TEST(StationOverview, TheSelectedTileKeepsItsMarkWithoutTheFocus)
{
    QWidget window;
    window.resize(900, 640);
    auto* overview = new StationOverview(&window);
    overview->setGeometry(0, 0, 900, 600);
    auto* elsewhere = new QLineEdit(&window);
    elsewhere->setGeometry(0, 605, 200, 30);
    overview->setCameraCount(3);
    QSignalSpy changed(overview, &StationOverview::currentChanged);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QTest::mouseClick(overview->tile(1), Qt::LeftButton);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.takeFirst().at(0).toInt(), 1);
    QTest::mouseClick(overview->tile(1), Qt::LeftButton);
    EXPECT_EQ(changed.count(), 0) << "the same tile again changes nothing";
    elsewhere->setFocus();
    ASSERT_TRUE(elsewhere->hasFocus());
    EXPECT_EQ(overview->currentTile(), 1);

    const QImage shot = grabbed(*overview);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QRect tile = overview->tile(i)->geometry();
        const QRgb edge = shot.pixel(tile.left() + 1, tile.center().y());
        EXPECT_EQ(near(edge, OverviewTile::COLOUR_FOCUS), i == 1);
        EXPECT_EQ(static_cast<OverviewTile*>(overview->tile(i))->selected(), i == 1);
    }
}

} // namespace
