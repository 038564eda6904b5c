/*
 * Creates, lays out and watches the tiles, one per camera. The tiles are children of the overview,
 * held in m_tiles in camera order. setCameraCount adds or removes tiles at the end, and
 * layoutTiles places them in the tileGrid shape. An event filter on every tile turns focus,
 * clicks, double-clicks, Enter and the arrow keys into select() and cameraOpened. m_current is the
 * selected index; select() refreshes every tile's mark but emits currentChanged only when the
 * index really changes. Showing or hiding the overview switches every tile's picture on or off, so
 * the video threads stop decoding while it is hidden.
 */
#include "overview/StationOverview.h"

#include <algorithm>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include "overview/OverviewTile.h"
#include "overview/TileText.h"
#include "platform/ui/GuiThread.h"

StationOverview::StationOverview(QWidget* parent) : QWidget(parent)
{
    // paintEvent fills its whole rect with black, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

StationOverview::~StationOverview() = default;

void StationOverview::setCameraCount(int count)
{
    GUI_THREAD_ONLY();
    count = std::max(count, 0);
    // Tiles are removed from the back, so the first count tiles keep their surfaces and states.
    while (static_cast<int>(m_tiles.size()) > count) {
        delete m_tiles.back();
        m_tiles.pop_back();
    }
    while (static_cast<int>(m_tiles.size()) < count) {
        auto* tile = new OverviewTile(this);
        // A tile added while the overview is hidden starts with no picture size, matching the
        // others.
        tile->setPictureShown(isVisible());
        // Routes the tile's focus, mouse and key events through eventFilter.
        tile->installEventFilter(this);
        tile->show();
        m_tiles.push_back(tile);
    }
    // After shrinking past the selected tile, or when tiles appear with none selected, the first
    // tile is selected; with no cameras the selection becomes -1.
    if (m_current >= count || (m_current < 0 && count > 0))
        select(count > 0 ? 0 : -1);
    layoutTiles();
}

ViewSurfacePtr StationOverview::tileSurface(int index) const
{
    GUI_THREAD_ONLY();
    if (index < 0 || index >= cameraCount())
        return nullptr;
    return m_tiles[size_t(index)]->surface();
}

void StationOverview::setTileStatus(int index, const TileStatus& status)
{
    GUI_THREAD_ONLY();
    if (index >= 0 && index < cameraCount())
        m_tiles[size_t(index)]->setStatus(status);
}

void StationOverview::setCurrentTile(int index)
{
    GUI_THREAD_ONLY();
    if (index < 0 || index >= cameraCount())
        return;
    select(index);
    m_tiles[size_t(index)]->setFocus(Qt::OtherFocusReason);
}

void StationOverview::select(int index)
{
    // The marks are set before the early return, so tiles just added get their mark even when the
    // index stays the same.
    for (size_t i = 0; i < m_tiles.size(); ++i)
        m_tiles[i]->setSelected(static_cast<int>(i) == index);
    if (index == m_current)
        return;
    m_current = index;
    emit currentChanged(index);
}

QWidget* StationOverview::tile(int index) const
{
    if (index < 0 || index >= cameraCount())
        return nullptr;
    return m_tiles[size_t(index)];
}

void StationOverview::resizeEvent(QResizeEvent*)
{
    layoutTiles();
}

void StationOverview::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::black);
}

void StationOverview::focusInEvent(QFocusEvent*)
{
    // Focus given to the overview itself is passed on to the selected tile.
    if (m_current >= 0)
        setCurrentTile(m_current);
}

void StationOverview::showEvent(QShowEvent*)
{
    for (OverviewTile* tile : m_tiles)
        tile->setPictureShown(true);
}

void StationOverview::hideEvent(QHideEvent*)
{
    for (OverviewTile* tile : m_tiles)
        tile->setPictureShown(false);
}

void StationOverview::layoutTiles()
{
    const TileGrid grid = tileGrid(cameraCount());
    // Columns are 0 only for no cameras, and then there is nothing to place.
    if (grid.columns <= 0)
        return;
    // Whole pixels shared out so that the tiles together fill the area exactly.
    const int width = std::max(this->width() - SPACING, 0);
    const int height = std::max(this->height() - SPACING, 0);
    for (int i = 0; i < cameraCount(); ++i) {
        const int column = i % grid.columns;
        const int row = i / grid.columns;
        // Example: width 100 and 3 columns give 96 to share out; the columns span 4-32, 36-64 and
        // 68-96, so each is 28 wide with 4-pixel gaps and a 4-pixel margin at the right.
        const int left = SPACING + column * width / grid.columns;
        const int right = (column + 1) * width / grid.columns;
        const int top = SPACING + row * height / grid.rows;
        const int bottom = (row + 1) * height / grid.rows;
        m_tiles[size_t(i)]->setGeometry(left, top, std::max(right - left, 0),
                                        std::max(bottom - top, 0));
    }
}

int StationOverview::indexOf(QObject* tile) const
{
    for (size_t i = 0; i < m_tiles.size(); ++i)
        if (m_tiles[i] == tile)
            return static_cast<int>(i);
    return -1;
}

int StationOverview::neighbour(int index, int key) const
{
    // Only called with a tile's index, so there is at least one camera and columns is never 0 in
    // the modulo below.
    const int columns = tileGrid(cameraCount()).columns;
    int to = index;
    switch (key) {
    case Qt::Key_Left:
        // Left and Right stop at the row's edge instead of wrapping into the neighbouring row.
        to = index % columns > 0 ? index - 1 : index;
        break;
    case Qt::Key_Right:
        to = index % columns < columns - 1 ? index + 1 : index;
        break;
    case Qt::Key_Up:
        to = index - columns;
        break;
    case Qt::Key_Down:
        to = index + columns;
        break;
    default:
        break;
    }
    // A move past either end keeps the tile. Example: 5 tiles in 3x2, Right from 4 gives 5, which
    // is out of range, so the selection stays at 4; Up from 1 gives -2 and also stays.
    return to >= 0 && to < cameraCount() ? to : index;
}

bool StationOverview::eventFilter(QObject* watched, QEvent* event)
{
    const int index = indexOf(watched);
    // Events of objects that are not tiles go to the base class untouched.
    if (index < 0)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn:
        select(index);
        break;
    case QEvent::MouseButtonPress:
        // Selected also where the click gives no focus (a window not active).
        select(index);
        break;
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            select(index);
            emit cameraOpened(index);
            // Consumed, so the tile does not also handle the double-click.
            return true;
        }
        break;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            select(index);
            emit cameraOpened(index);
            return true;
        }
        if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up ||
            key == Qt::Key_Down) {
            // Giving focus to the neighbour makes its FocusIn call select() again; that second
            // call emits nothing because the index is already current.
            setCurrentTile(neighbour(index, key));
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
