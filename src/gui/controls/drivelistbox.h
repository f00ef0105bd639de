#pragma once
// The drive list: a drop-down of the volumes from platform/volumes.h, named by their roots.
#include <QComboBox>

namespace zembrit
{

class DriveListBox : public QComboBox
{
    Q_OBJECT
public:
    explicit DriveListBox(QWidget *parent = nullptr);

    // The drive text of the selected drive.
    QString drive() const;
    // Selects the drive; when it differs from the shown one, changed() runs before this returns.
    void setDrive(const QString &driveText);
    // Re-reads the volume source, keeping the selection without raising changed().
    void refresh();

Q_SIGNALS:
    // Raised when the user picks another drive and when the program sets one.
    void changed();

protected:
    void showPopup() override;

private:
    bool m_quiet = false;
};

} // namespace zembrit
