#pragma once

// 导出CSV…: the operator picks a time range (the last 24 hours by default), the camera, the
// targets and the file; 导出 runs the export off the GUI thread behind a progress dialog that
// can cancel. The dialog closes only once the file is written: a refused or failed export
// leaves it open with what was entered, after saying why.

#include <string>
#include <vector>

#include <QDateTime>
#include <QDialog>

#include "app/CDialogExportTimeField.h"
#include "history/CsvExport.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

class CDialogExport final : public QDialog {
public:
    explicit CDialogExport(std::string journalPath, QWidget* parent = nullptr);

    // Valid after the dialog was accepted.
    const ExportQuery& query() const { return m_query; }
    const QString& file() const { return m_file; }
    uint64_t rowsWritten() const { return m_rows; }

    CDialogExportTimeField* m_from;
    CDialogExportTimeField* m_to;
    QComboBox* m_camera; // 全部相机, then every camera the journal holds measurements of
    QCheckBox* m_allTargets;
    QLineEdit* m_targets;
    QLineEdit* m_fileEdit;

    void accept() override;

private:
    // The query and file from the fields, or false after telling the operator what is wrong.
    bool readFields(ExportQuery& query, QString& file);
    // Runs the export behind a progress dialog; false after a failure was shown, or a cancel.
    bool runExport(const ExportQuery& query, const QString& file);

    std::string m_journalPath;
    ExportQuery m_query;
    QString m_file;
    uint64_t m_rows = 0;
};

// Shows the dialog and tells the operator how many rows went to which file. GUI thread.
void RunCsvExport(QWidget* parent, const std::string& journalPath);

// The fields an export opened from elsewhere starts with: the camera (empty: all), the targets
// (empty: all) and the range.
struct ExportPrefill {
    std::string camera;
    std::vector<int> targets;
    QDateTime from, to;
};
// RunCsvExport with the fields filled in from prefill.
void RunCsvExport(QWidget* parent, const std::string& journalPath, const ExportPrefill& prefill);
