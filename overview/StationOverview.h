#pragma once

// The station overview: one tile per camera in a grid that fills the widget (1: 1x1, 2: 2x1,
// 3-4: 2x2, 5-6: 3x2, 7-9: 3x3, ...), each with its live picture, name and address, state and
// alarm. Double-click or Enter on a tile opens its camera (cameraOpened); a click or the arrow
// keys select a tile (the keyboard focus goes with it), and the selected tile keeps its mark
// while the focus is elsewhere (an open menu): it names the camera the window's menus act on.
// GUI thread only, except what tileSurface hands out.

#include <vector>

#include <QWidget>

#include "overview/TileStatus.h"
#include "platform/ui/ViewSurface.h"

class OverviewTile;

class StationOverview final : public QWidget {
    Q_OBJECT
public:
    // Pixels between tiles and around the grid.
    static constexpr int SPACING = 4;

    explicit StationOverview(QWidget* parent = nullptr);
    ~StationOverview() override;

    // Tiles for count cameras; the tiles of the first cameras stay (with their surfaces and
    // states), tiles beyond count go.
    void setCameraCount(int count);
    int cameraCount() const { return static_cast<int>(m_tiles.size()); }
    // The surface a camera's video thread presents its tile's picture into (any thread may
    // use it; it outlives the tile, drawing into it then does nothing). While the overview is
    // hidden the surface has no size: paintTileJpeg then returns before decoding anything.
    // Null for no such tile.
    ViewSurfacePtr tileSurface(int index) const;
    void setTileStatus(int index, const TileStatus& status);
    // The selected tile: the one that has or last had the keyboard focus (-1: no cameras).
    int currentTile() const { return m_current; }
    // Selects the tile and gives it the keyboard focus, as coming back from a camera's view does.
    void setCurrentTile(int index);
    // The tile widget itself (null for no such tile), for placing and tests.
    QWidget* tile(int index) const;

signals:
    void cameraOpened(int index);
    // Another tile is selected.
    void currentChanged(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // The keyboard focus given to the overview goes on to its current tile.
    void focusInEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutTiles();
    int indexOf(QObject* tile) const;
    // Makes index the selected tile and marks it.
    void select(int index);
    // The tile the arrow key moves to from index, or index itself at the grid's edge.
    int neighbour(int index, int key) const;

    std::vector<OverviewTile*> m_tiles;
    int m_current = -1;
};
