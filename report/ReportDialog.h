#pragma once

// 生成报告…: the operator picks the period (the last 30 days by default), the camera, the targets
// and the file; 生成 gathers and draws the report off the GUI thread behind a progress dialog
// that can cancel. The dialog stays open after a failure, with what was entered.

#include <string>

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;

class CDialogReport final : public QDialog {
public:
    explicit CDialogReport(std::string journalPath, QWidget* parent = nullptr);

    const QString& file() const { return m_file; }

    QDateTimeEdit* m_from;
    QDateTimeEdit* m_to;
    QComboBox* m_camera; // 全部相机, then every camera the journal holds
    QCheckBox* m_allTargets;
    QLineEdit* m_targets;
    QLineEdit* m_fileEdit;

    void accept() override;

private:
    bool run(const QString& file);

    std::string m_journalPath;
    QString m_file;
};

// Shows the dialog and tells the operator where the report went. GUI thread.
void RunReportDialog(QWidget* parent, const std::string& journalPath);
