#pragma once

// The status bar under the two views: one label per field of statusFields, coloured by its
// level, with the details as hover text. The main window refreshes it twice a second.

#include <vector>

#include <QStatusBar>

#include "app/StatusFields.h"

class QLabel;

class StationStatusBar final : public QStatusBar {
public:
    explicit StationStatusBar(QWidget* parent);

    // Shows the fields; labels are made on first sight of a name and kept in order.
    void setFields(const std::vector<StatusField>& fields);
    // The label of a field by its name, or null.
    QLabel* field(const QString& name) const;
};
