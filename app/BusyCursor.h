#pragma once

// The busy cursor of a camera command that runs on the GUI thread. Taking it repaints the
// window first (the menu that started the command has just closed over it), then shows the
// wait cursor until the command returns or a dialog of the command opens, whichever is first:
// a dialog waiting for the operator is not busy.

#include <QObject>

class QWidget;

class BusyCursor final : public QObject {
public:
    explicit BusyCursor(QWidget* window);
    ~BusyCursor() override;
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

    bool active() const { return m_active; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void release();

    bool m_active = false;
};
