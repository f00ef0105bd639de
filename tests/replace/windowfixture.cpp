/*
 * Sets up and takes down the scratch folder, the window and the message capture around a test, and
 * starts a run through the window's own controls. openWindow() comes first: path() and child()
 * reach through the members it fills.
 */
#include "windowfixture.h"

#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

namespace windowfixture
{

using testfiles::writeBytes;

void WindowFixture::openWindow()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(writeBytes(path("a.txt"), "one abc\n"));
    QVERIFY(writeBytes(path("b.txt"), "nothing\n"));
    QVERIFY(writeBytes(path("c.txt"), "ABC two\r\n"));
    m_oldCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path())); // the window lists the working directory
    m_window = std::make_unique<frmReplace>();
    m_seen.clear();
    setMessageHandler([this](const ShownMessage &message) {
        m_seen.append({message, m_window->windowTitle()});
    });
}

void WindowFixture::closeWindow()
{
    // The handler reads m_window, so it goes before the window does; the working directory moves
    // back before its folder is deleted.
    setMessageHandler({});
    m_window.reset();
    QDir::setCurrent(m_oldCurrent);
    m_dir.reset();
}

void WindowFixture::startRun(const QStringList &names, const QString &find,
                             const QString &replacement)
{
    for (const QString &name : names)
        child<QListWidget>("List1")->addItem(name);
    child<QLineEdit>("Text1")->setText(find);
    child<QLineEdit>("Text2")->setText(replacement);
    child<QPushButton>("Command5")->click();
}

} // namespace windowfixture
