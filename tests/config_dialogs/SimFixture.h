#pragma once

// The simulated camera on the fixed control port, shared by every dialog test: the dialogs
// talk to cameraIp() and CONTROL_PORT as the real client does. Each test starts from the
// simulator's own configuration with no faults and counts the message boxes shown. The camera
// keeps its configuration in a state file, written on every set it takes: a refused value
// must leave that file untouched.

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/MessageBox.h"
#include "runtime/RunState.h"
#include "sim/CameraSim.h"

class SimDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SimOptions options;
        options.controlPort = 18001;
        options.videoPort = 0;
        options.logSink = [](const std::string&) {};
        s_stateFolder = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(s_stateFolder->isValid());
        options.stateFile = s_stateFolder->filePath(QStringLiteral("camera.json")).toStdString();
        s_sim = std::make_unique<CameraSim>(options);
        ASSERT_TRUE(s_sim->start());
        s_defaults = s_sim->config();
    }
    static void TearDownTestSuite()
    {
        s_sim.reset();
        s_stateFolder.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_sim);
        for (const std::string& name : CameraSim::faultNames())
            s_sim->setFault(name, false);
        s_sim->setConfig(s_defaults);
        setCameraIp("127.0.0.1");
        m_boxes.clear();
        m_baseline.clear();
        for (const char* method : {"set_configure_network", "set_configure_upload",
                                   "set_configure_tpd", "set_configure_exposure"})
            m_baseline[method] = sim().requestCount(method);
        setMessageBoxHook(
            [this](QWidget*, const QString& text, const QString&) { m_boxes.push_back(text); });
        m_questions.clear();
        m_answerYes = true;
        setQuestionBoxHook([this](QWidget*, const QString& text, const QString&) {
            m_questions.push_back(text);
            return m_answerYes;
        });
    }
    void TearDown() override
    {
        setMessageBoxHook({});
        setQuestionBoxHook({});
    }

    CameraSim& sim() { return *s_sim; }

    // The camera's state file as it is on disk: its text and when it was last written.
    struct StateFile {
        std::string text;
        std::filesystem::file_time_type written;
        bool operator==(const StateFile&) const = default;
    };
    static StateFile stateFile()
    {
        const std::string path =
            s_stateFolder->filePath(QStringLiteral("camera.json")).toStdString();
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return {text.str(), std::filesystem::last_write_time(path)};
    }
    static Json::Value stateObject(const char* configName)
    {
        Json::Value state;
        Json::Reader().parse(stateFile().text, state);
        return state[configName];
    }
    // Requests of that set method since the test began.
    int setsSinceStart(const std::string& method)
    {
        return sim().requestCount(method) - m_baseline[method];
    }
    // The body of the last set request of that method, as the camera received it.
    Json::Value lastBody(const char* method, const char* bodyKey)
    {
        return sim().lastRequest(method)[bodyKey];
    }

    // Runs confirm and says whether it ended the dialog, and with which result.
    template <typename Dialog> bool confirmEnds(Dialog& dialog, int* result = nullptr)
    {
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.OnOK();
        if (result && !finished.isEmpty())
            *result = finished.first().first().toInt();
        return !finished.isEmpty();
    }

    // Shows the dialog as the operator sees it (opening step included) and makes it active,
    // so that focus moves as it would under a keyboard.
    static void showActive(QDialog& dialog)
    {
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }

    // Confirms a shown dialog whose field holds a rejected value: exactly the prompt appears,
    // the dialog stays open with the focus on the field and its text selected, and the camera
    // received no set request and kept its configuration, its state file not written.
    template <typename Dialog>
    void expectRejected(Dialog& dialog, QLineEdit* field, const QString& prompt,
                        const std::string& setMethod, const char* configName)
    {
        const Json::Value before = sim().configObject(configName);
        const StateFile file = stateFile();
        m_boxes.clear();
        EXPECT_FALSE(confirmEnds(dialog)) << field->text().toStdString();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(m_boxes, std::vector<QString>{prompt});
        EXPECT_EQ(QApplication::focusWidget(), field) << field->objectName().toStdString();
        EXPECT_EQ(field->selectedText(), field->text());
        EXPECT_EQ(setsSinceStart(setMethod), 0);
        EXPECT_EQ(sim().configObject(configName), before);
        EXPECT_TRUE(stateFile() == file) << "the camera wrote its state file";
    }

    std::vector<QString> m_boxes;
    std::vector<QString> m_questions; // Yes/No questions asked, answered with m_answerYes
    bool m_answerYes = true;
    std::map<std::string, int> m_baseline;

    static inline std::unique_ptr<CameraSim> s_sim;
    static inline std::unique_ptr<QTemporaryDir> s_stateFolder;
    static inline Json::Value s_defaults;
};

// An address where nothing listens on the control port: connecting is refused at once.
inline constexpr const char* NOBODY = "127.0.0.2";
