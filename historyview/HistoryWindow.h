#pragma once

// 历史曲线: the camera, its targets (several at once, each in its colour), the quantity and a
// time range (the last hour, 24 hours, 7 days, 30 days, a year, or from–to) over the
// interactive chart; exports of what is shown as PNG, PDF and, through the CSV export, as rows.

#include <functional>
#include <string>
#include <vector>

#include <QWidget>

#include "historyview/HistoryChartWidget.h"

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QListWidget;
class QPushButton;

// What the CSV export is opened with: the shown camera, targets and span.
struct HistoryCsvRequest {
    std::string camera;
    std::vector<int> targets;
    WallMs from = 0, to = 0; // [from, to)
};

class HistoryWindow final : public QWidget {
public:
    // Reads source; preselects camera when the journal holds it; exportCsv opens the CSV
    // export for the shown range. now: the wall clock the ranges end at.
    HistoryWindow(HistorySource source, std::string camera,
                  std::function<void(const HistoryCsvRequest&)> exportCsv,
                  std::function<WallMs()> now = {}, QWidget* parent = nullptr);

    HistoryChartWidget* chart() const { return m_chart; }

    QComboBox* m_camera;
    QListWidget* m_targets; // checkable, one item per target the camera has in the journal
    QComboBox* m_quantity;
    QComboBox* m_range;
    QDateTimeEdit* m_from;
    QDateTimeEdit* m_to;
    QPushButton* m_apply;
    QPushButton* m_png;
    QPushButton* m_pdf;
    QPushButton* m_csv;
    QLabel* m_status;

    // The exports of what is shown; false after saying why in the status line.
    bool exportPng(const QString& file);
    bool exportPdf(const QString& file);
    HistoryCsvRequest csvRequest() const;

private:
    void takeCatalogue(HistoryCatalogue catalogue);
    // Draws what the fields say: over the chosen range anew, or (keepShown) over the span
    // shown, for other targets or another quantity.
    void apply(bool keepShown = false);
    TimeSpan chosenSpan() const;
    std::vector<int> checkedTargets() const;
    void showStatus();
    // Logs an export and says in the status line what it wrote or why it failed.
    void exported(const QString& file, bool done, const QString& error);
    QString askFile(const QString& title, const QString& suffix, const QString& filter);

    HistoryChartWidget* m_chart;
    std::string m_preferredCamera;
    std::function<void(const HistoryCsvRequest&)> m_exportCsv;
    std::function<WallMs()> m_now;
    bool m_filling = false; // fields being filled from the journal: no read per change
    QString m_exported;     // what the last export wrote, for the status line
};

// The window on the journal at journalPath, one per call; it deletes itself when closed.
HistoryWindow* OpenHistoryWindow(const std::string& journalPath, const std::string& camera,
                                 std::function<void(const HistoryCsvRequest&)> exportCsv,
                                 QWidget* parent);
