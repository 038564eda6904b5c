#pragma once

// 导出CSV…: the operator picks a time range (the last 24 hours by default), the targets and
// the file; the export then runs off the GUI thread behind a progress dialog that can cancel.

#include <QDialog>

#include "history/CsvExport.h"

class QCheckBox;
class QDateTimeEdit;
class QLineEdit;

class CDialogExport final : public QDialog {
public:
    explicit CDialogExport(QWidget* parent = nullptr);

    // Valid after the dialog was accepted.
    const ExportQuery& query() const { return m_query; }
    const QString& file() const { return m_file; }

    QDateTimeEdit* m_from;
    QDateTimeEdit* m_to;
    QCheckBox* m_allTargets;
    QLineEdit* m_targets;
    QLineEdit* m_fileEdit;

    void accept() override;

private:
    ExportQuery m_query;
    QString m_file;
};

// Shows the dialog and, when confirmed, exports the journal with a progress dialog; tells
// the operator the outcome. GUI thread.
void RunCsvExport(QWidget* parent, const std::string& journalPath);
