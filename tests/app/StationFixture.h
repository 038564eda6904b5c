#pragma once

// A station window of cameras that share one journal (measurements.sqlite in the working folder
// unless named; the process's history while it lasts), offscreen, built as the station's run
// builds it: the first camera's frame holds the window and the font, and the station window
// shows every camera. It is taken down in reverse when it goes out of scope, also when a test
// stops early, and the globals a station sets are reset for the next test.

#include <initializer_list>
#include <memory>
#include <vector>

#include <QFile>
#include <QFont>
#include <QPointer>

#include "app/MainFrame.h"
#include "app/MainWindow.h"
#include "app/StationCamera.h"
#include "app/StationWindow.h"
#include "app/WindowPlacement.h"
#include "history/History.h"
#include "platform/ui/Fonts.h"
#include "runtime/RunState.h"

class TestStation {
public:
    explicit TestStation(std::initializer_list<CameraEntry> entries,
                         const char* journalPath = "measurements.sqlite")
        : m_history(historyOn(journalPath))
    {
        QFile::remove(windowPlacementFile());
        g_history = &m_history;
        for (const CameraEntry& entry : entries)
            m_cameras.push_back(std::make_unique<StationCamera>(entry, m_cameras.empty(), m_history,
                                                                m_alarmOptions));
        MainFrameState& first = m_cameras.front()->frame();
        first.font = new QFont(platformFont("lucida console", 48, 400));
        MainFrameRun(&first);
        m_window = first.window;
        if (!m_window)
            return;
        std::vector<StationCamera*> cameras;
        for (const auto& camera : m_cameras)
            cameras.push_back(camera.get());
        m_station = new StationWindow(m_window, cameras); // owned by the window
    }

    ~TestStation()
    {
        delete m_window.data(); // the station window goes with it
        for (const auto& camera : m_cameras)
            MainFrameDestroyViews(&camera->frame());
        MainFrameState& first = m_cameras.front()->frame();
        delete first.font;
        first.font = nullptr;
        while (!m_cameras.empty())
            m_cameras.pop_back();
        g_history = nullptr;
        g_quit = 0;
        g_stationQuit = 0;
        setCameraIp(CameraContext::DEFAULT_ADDRESS);
        QFile::remove(windowPlacementFile());
    }

    TestStation(const TestStation&) = delete;
    TestStation& operator=(const TestStation&) = delete;

    // Null when the window could not be made; a test asserts it first.
    MainWindow* window() const { return m_window; }
    StationWindow* station() const { return m_station; }
    StationCamera& camera(size_t index) { return *m_cameras.at(index); }

private:
    static HistoryOptions historyOn(const char* journalPath)
    {
        HistoryOptions options;
        options.journalPath = journalPath;
        return options;
    }

    History m_history;
    const AlarmCenterOptions m_alarmOptions;
    std::vector<std::unique_ptr<StationCamera>> m_cameras;
    QPointer<MainWindow> m_window;
    StationWindow* m_station = nullptr;
};
