// The program's icon: the main window's, the About box's and the menu's are one image, made
// from resources/zembrit.svg at build time (install_tree checks the other sizes).
#include "gui/about/frmabout.h"
#include "gui/mainwindow/frmreplace.h"

#include "common/controls.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QTest>

using namespace zembrit;

namespace
{
QImage argb(const QImage &image)
{
    // A pixmap keeps its pixels premultiplied: compare in that form.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QString themeIcon(int size)
{
    return QStringLiteral(ZEMBRIT_ICON_DIR "/hicolor/%1x%1/apps/" ZEMBRIT_APP_ID ".png").arg(size);
}

} // namespace

class TestIcon : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void windowsAndMenuShowOneImage();
};

void TestIcon::windowsAndMenuShowOneImage()
{
    const QImage compiled(QStringLiteral(":/zembrit.png"));
    QCOMPARE(compiled.size(), QSize(32, 32));
    const QImage menu(themeIcon(32));
    QCOMPARE(menu.size(), QSize(32, 32));
    QCOMPARE(argb(menu), argb(compiled));

    frmReplace main;
    QCOMPARE(argb(main.windowIcon().pixmap(32, 32).toImage()), argb(compiled));
    frmAbout about;
    QCOMPARE(argb(about.windowIcon().pixmap(32, 32).toImage()), argb(compiled));
    const QLabel *picture = testcontrols::control<QLabel>(&about, "Picture1");
    QCOMPARE(argb(picture->pixmap().toImage()), argb(compiled));
}

QTEST_MAIN(TestIcon)
#include "tst_icon.moc"
