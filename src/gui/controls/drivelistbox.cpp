#include "gui/controls/drivelistbox.h"

#include "core/platform/directory.h"
#include "core/platform/volumes.h"

#include <QDir>

namespace zembrit
{

DriveListBox::DriveListBox(QWidget *parent) : QComboBox(parent)
{
    refresh();
    const QString start = volumeRootOf(currentDirectory());
    m_quiet = true;
    setCurrentIndex(findText(start));
    m_quiet = false;
    // Direct connection: the handler has run to its end when setCurrentIndex returns.
    connect(this, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_quiet)
            Q_EMIT changed();
    });
}

QString DriveListBox::drive() const
{
    return currentText();
}

void DriveListBox::setDrive(const QString &driveText)
{
    int index = findText(driveText);
    if (index < 0) {
        // A drive that has left the source still gets its turn, so that it can fail visibly.
        m_quiet = true;
        addItem(driveText);
        m_quiet = false;
        index = count() - 1;
    }
    setCurrentIndex(index);
}

void DriveListBox::refresh()
{
    const QString shown = currentText();
    m_quiet = true;
    clear();
    for (const Volume &v : volumes())
        addItem(v.root);
    int index = findText(shown);
    if (index < 0 && !shown.isEmpty()) {
        addItem(shown);
        index = count() - 1;
    }
    setCurrentIndex(index);
    m_quiet = false;
}

void DriveListBox::showPopup()
{
    refresh(); // volumes come and go while the program runs
    QComboBox::showPopup();
}

} // namespace zembrit
