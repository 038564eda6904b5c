#pragma once

// Dialog 107, "添加靶标": the type, diameter and allowed deviation of a new target, which OK
// appends to the camera view's list in the middle of the visible picture, clear of the other
// targets. The diameter must be 1 to TARGET_MM_MAX mm and 1 pixel up to the picture's shorter
// side (once a frame has shown its size), the deviation 1 to 100 per cent; anything else is
// prompted for, naming the field, and the dialog stays open.

#include <memory>

#include <QDialog>

class CameraView;
class QWidget;
namespace Ui {
class Dialog107;
}

class CDialogAddTarget final : public QDialog {
    Q_OBJECT
public:
    CDialogAddTarget(CameraView* view, QWidget* parent);
    ~CDialogAddTarget() override;

    // Whether OK added a target (false after Cancel or with a full list).
    bool added() const { return m_added; }

private:
    void onOk();

    CameraView* m_view;
    std::unique_ptr<Ui::Dialog107> m_ui;
    bool m_added = false;
};

// Runs dialog 107 modally (menu 1060). True when a target was added.
bool RunAddTargetDialog(CameraView* view, QWidget* parent);
