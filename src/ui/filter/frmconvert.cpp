/*
 * Lets the user edit a list of file filters, each with a tick box, and saves it to a file. The
 * list widget is the working copy: the constructor fills it from the file, adding and deleting
 * change only the widget, and save writes all its rows back. A failed load is remembered in
 * m_loadError; exec then reports it instead of opening the dialog, and save refuses to write.
 * Closing by Cancel therefore leaves the file as it was.
 */
#include "ui/filter/frmconvert.h"

#include "core/platform/appinfo.h"
#include "ui/platform/messagebox.h"
#include "ui/platform/twips.h"

#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>

namespace zembrit {

namespace {
// In twips, 1440 to the inch: at 96 dpi, 15 twips make a pixel and the client area comes to 217 by
// 239 pixels.
constexpr int clientWidthTwips = 3255;
constexpr int clientHeightTwips = 3585;

QString dialogCaption()
{
    return QStringLiteral("过滤文件");
}
} // namespace

frmConvert::frmConvert(QWidget *parent) : frmConvert(programFilterFile(), parent) {}

frmConvert::frmConvert(const QString &filePath, QWidget *parent)
    : QDialog(parent), m_filePath(filePath)
{
    setObjectName(QStringLiteral("frmConvert"));
    // Tool-window border: narrow title bar with a close box only, kept out of the taskbar.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(dialogCaption());
    setFixedSize(twipsSize(this, clientWidthTwips, clientHeightTwips));
    // Must come before load, which adds its rows to List1.
    createControls();
    load();
}

void frmConvert::createControls()
{
    // Each control has a parent, and Qt deletes it along with that parent.
    Frame1 = new QGroupBox(this);
    List1 = new QListWidget(Frame1);
    Command3 = new QPushButton(QStringLiteral("添加"), Frame1);
    Command4 = new QPushButton(QStringLiteral("删除"), Frame1);
    Command1 = new QPushButton(QStringLiteral("确定"), this);
    Command2 = new QPushButton(QStringLiteral("取消"), this);

    // Controls inside Frame1 are placed relative to it; Frame1 stands at the dialog's corner.
    const std::pair<QWidget *, TwipsRect> layout[] = {
        {Frame1, {0, 0, 3255, 3015}},      {List1, {120, 240, 2055, 2550}},
        {Command3, {2280, 360, 855, 375}}, {Command4, {2280, 840, 855, 375}},
        {Command1, {1320, 3120, 855, 375}}, {Command2, {2280, 3120, 855, 375}},
    };
    for (const auto &[widget, rect] : layout)
        placeInTwips(widget, rect);

    const std::pair<QWidget *, const char *> names[] = {
        {Frame1, "Frame1"},     {List1, "List1"},       {Command3, "Command3"},
        {Command4, "Command4"}, {Command1, "Command1"}, {Command2, "Command2"}};
    for (const auto &[widget, name] : names)
        widget->setObjectName(QString::fromLatin1(name));

    Frame1->setFocusPolicy(Qt::NoFocus);
    setTabOrder(List1, Command3);
    setTabOrder(Command3, Command4);
    setTabOrder(Command4, Command1);
    setTabOrder(Command1, Command2);
    // Enter in the list must not press a button that nobody chose.
    for (QPushButton *button : {Command1, Command2, Command3, Command4})
        button->setAutoDefault(false);

    // Connected to save, not straight to accept, so that the dialog closes as accepted only after
    // the file has been written.
    connect(Command1, &QPushButton::clicked, this, &frmConvert::save);
    connect(Command2, &QPushButton::clicked, this, &QDialog::reject);
    connect(Command3, &QPushButton::clicked, this, &frmConvert::addEntry);
    connect(Command4, &QPushButton::clicked, this, &frmConvert::deleteEntry);
}

void frmConvert::load()
{
    const LoadedEntries loaded = loadFilterEntries(m_filePath);
    m_loadError = loaded.error;
    // On failure the list stays empty. Nothing is shown yet, because this runs inside the
    // constructor; exec reports the error.
    if (m_loadError)
        return;
    for (const FilterEntry &entry : loaded.entries)
        appendItem(entry);
}

int frmConvert::exec()
{
    if (m_loadError) {
        // The message belongs to the parent window, since this dialog is not on screen. The result
        // is also stored, so that result() agrees with the value returned.
        showError(parentWidget(), filterFileErrorText(*m_loadError));
        setResult(QDialog::Rejected);
        return QDialog::Rejected;
    }
    return QDialog::exec();
}

void frmConvert::showEvent(QShowEvent *event)
{
    // Centred on the first show only; a dialog shown again stays where the user moved it.
    if (!m_centred) {
        centreOnScreen(this);
        m_centred = true;
    }
    QDialog::showEvent(event);
}

void frmConvert::save()
{
    // A list that never loaded would overwrite the file with nothing.
    if (m_loadError) {
        reject();
        return;
    }
    // An error that is set means the save failed; no value means success.
    if (const auto error = saveFilterEntries(m_filePath, entries())) {
        showError(this, filterFileErrorText(*error));
        return; // stays open with its edits, so nothing is lost
    }
    accept();
}

void frmConvert::addEntry()
{
    const QString input = inputBox(this, addPrompt(), addTitle(), addDefaultText());
    // The input is checked against the rows now in the list, including additions not yet saved.
    // Empty ends without a message.
    switch (addDecision(entries(), input)) {
    case AddDecision::Duplicate:
        showError(this, duplicateEntryText(input));
        break;
    case AddDecision::Invalid:
        showError(this, invalidEntryText(input));
        break;
    case AddDecision::Empty:
        break;
    case AddDecision::Accept:
        // A new entry goes to the end of the list, unticked, and reaches the file only through
        // save.
        appendItem(FilterEntry{input, false});
        break;
    }
}

void frmConvert::deleteEntry()
{
    const int current = List1->currentRow();
    // currentRow is -1 when no row is current, as in an empty list.
    if (current < 0 || current >= List1->count())
        return;
    // takeItem removes the row but hands its ownership to the caller, so without the delete the
    // item would leak.
    delete List1->takeItem(current);
}

FilterEntries frmConvert::entries() const
{
    FilterEntries result;
    result.reserve(List1->count());
    for (int i = 0; i < List1->count(); ++i) {
        const QListWidgetItem *item = List1->item(i);
        // Rows are read from top to bottom, so the saved order is the order shown.
        result.append(FilterEntry{item->text(), item->checkState() == Qt::Checked});
    }
    return result;
}

void frmConvert::appendItem(const FilterEntry &entry)
{
    auto *item = new QListWidgetItem(entry.text);
    // ItemIsEditable is left out, so a text cannot be changed in place and get round the check in
    // addEntry.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    // Set for unticked entries too: an item without a check state shows no box to tick.
    item->setCheckState(entry.ticked ? Qt::Checked : Qt::Unchecked);
    // The list takes ownership of the item.
    List1->addItem(item);
}

} // namespace zembrit
