#pragma once

// The status bar under the two views: one label per field of statusFields, coloured by its
// level, with the details as hover text. The main window refreshes it twice a second. Fields
// that do not fit give way by importance (fitFields): an amber or red one keeps at least its
// brief text.

#include <vector>

#include <QStatusBar>

#include "app/StatusFields.h"

class QLabel;

class StationStatusBar final : public QStatusBar {
public:
    explicit StationStatusBar(QWidget* parent);

    // Shows the fields; labels are made on first sight of a name and kept in order.
    void setFields(const std::vector<StatusField>& fields);
    // The label of a field by its name, or null; its "shownText" property holds what it shows
    // (its whole text, its brief one, or nothing).
    QLabel* field(const QString& name) const;

private:
    // Fits the fields into the bar's width and places them.
    void layoutFields();

    QWidget* m_row;
    std::vector<QLabel*> m_order; // the fields left to right
};
