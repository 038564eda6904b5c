#pragma once

// A main frame built as its UI run builds it, without the run loop around it.

#include <gtest/gtest.h>

#include <QFile>
#include <QFont>

#include "AppTestSupport.h"
#include "app/MainFrame.h"
#include "app/MainWindow.h"
#include "app/WindowPlacement.h"
#include "chart/ChartChildView.h"
#include "liveview/CameraView.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/MessageBox.h"
#include "runtime/RunState.h"

class FrameFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        apptest::application();
        g_quit = 0;
        g_reconnect = 0;
        questions.clear();
        answerYes = true;
        setQuestionBoxHook([this](QWidget*, const QString& text, const QString&) {
            questions.push_back(text);
            return answerYes;
        });
        // Each window opens where the client puts a new one, not where an earlier test left it.
        QFile::remove(windowPlacementFile());
        frame = new MainFrameState;
        frame->font = new QFont(platformFont("lucida console", 48, 400));
        g_mainFrame = frame;
        MainFrameRun(frame);
        ASSERT_EQ(frame->windowCreated.load(), 1);
        ASSERT_NE(frame->window, nullptr);
    }

    void TearDown() override
    {
        delete frame->window;
        MainFrameDestroyViews(frame);
        delete frame->font;
        g_mainFrame = nullptr;
        delete frame;
        g_quit = 0;
        g_reconnect = 0;
        setQuestionBoxHook({});
        QFile::remove(windowPlacementFile());
    }

    QRect clientRect() const { return frame->window->clientArea()->rect(); }

    // Resizes the window so that its client area is height rows high.
    bool setClientHeight(int height)
    {
        MainWindow* window = frame->window;
        const int extra = window->height() - window->clientArea()->height();
        window->resize(window->width(), height + extra);
        return apptest::waitHandlingEvents([&] { return clientRect().height() == height; }, 3000);
    }

    // Resizes the window so that its client area is width columns wide.
    bool setClientWidth(int width)
    {
        MainWindow* window = frame->window;
        window->resize(width, window->height());
        return apptest::waitHandlingEvents([&] { return clientRect().width() == width; }, 3000);
    }

    MainFrameState* frame = nullptr;
    // Yes/No questions the commands asked, each answered with answerYes.
    std::vector<QString> questions;
    bool answerYes = true;
};
