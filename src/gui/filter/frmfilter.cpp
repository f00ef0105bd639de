#include "gui/filter/frmfilter.h"

#include "core/platform/appinfo.h"
#include "gui/controls/controltable.h"
#include "gui/controls/messagebox.h"
#include "gui/controls/windowplacement.h"
#include "texts/filtertexts.h"

#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>

namespace zembrit
{

namespace
{
constexpr int clientWidthTwips = 3255;
constexpr int clientHeightTwips = 3585;
} // namespace

frmFilter::frmFilter(QWidget *parent) : frmFilter(programFilterFile(), parent) {}

frmFilter::frmFilter(const QString &filePath, QWidget *parent)
    : QDialog(parent), m_filePath(filePath)
{
    // The filter settings form's own name, as the program's forms are named (frmReplace,
    // frmConvert, frmAbout) and found by it; the class is named for what it does.
    setObjectName(QStringLiteral("frmConvert"));
    makeFixedToolWindow(this, clientWidthTwips, clientHeightTwips);
    setWindowTitle(filterDialogTitle());
    createControls();
    load();
}

void frmFilter::createControls()
{
    // Rows in tab order; controls inside Frame1 are placed relative to it.
    // clang-format off
    const ControlRow controls[] = {
        // member  name        parent    caption   left  top   width height  focus
        {Frame1,   "Frame1",   nullptr,  {},       {0,    0,    3255, 3015}, Focus::None},
        {List1,    "List1",    "Frame1", {},       {120,  240,  2055, 2550}, Focus::Tab},
        {Command3, "Command3", "Frame1", u"添加",  {2280, 360,  855,  375},  Focus::Tab},
        {Command4, "Command4", "Frame1", u"删除",  {2280, 840,  855,  375},  Focus::Tab},
        {Command1, "Command1", nullptr,  u"确定",  {1320, 3120, 855,  375},  Focus::Tab},
        {Command2, "Command2", nullptr,  u"取消",  {2280, 3120, 855,  375},  Focus::Tab},
    };
    // clang-format on
    buildControls(this, controls);

    // Enter in the list must not press a button that nobody chose.
    for (QPushButton *button : {Command1, Command2, Command3, Command4})
        button->setAutoDefault(false);

    connect(Command1, &QPushButton::clicked, this, &frmFilter::saveAndClose);
    connect(Command2, &QPushButton::clicked, this, &QDialog::reject);
    connect(Command3, &QPushButton::clicked, this, &frmFilter::addPattern);
    connect(Command4, &QPushButton::clicked, this, &frmFilter::deleteCurrent);
    connect(List1, &QListWidget::itemChanged, this, &frmFilter::tickChanged);
}

void frmFilter::load()
{
    LoadedEntries loaded = loadFilterEntries(m_filePath);
    m_loadError = loaded.error;
    if (m_loadError)
        return;
    m_entries = std::move(loaded.entries);
    for (const FilterEntry &entry : m_entries)
        appendItem(entry);
}

int frmFilter::exec()
{
    if (m_loadError) {
        showError(parentWidget(), filterFileErrorText(*m_loadError));
        setResult(QDialog::Rejected);
        return QDialog::Rejected;
    }
    return QDialog::exec();
}

void frmFilter::saveAndClose()
{
    // A list that never loaded would overwrite the file with nothing.
    if (m_loadError) {
        reject();
        return;
    }
    if (const auto error = saveFilterEntries(m_filePath, m_entries)) {
        showError(this, filterFileErrorText(*error));
        return; // stays open with its edits, so nothing is lost
    }
    accept();
}

void frmFilter::addPattern()
{
    const QString input = inputBox(this, addPrompt(), addTitle(), addDefaultText());
    switch (addEntry(m_entries, input)) {
    case AddDecision::Duplicate:
        showError(this, duplicateEntryText(input));
        break;
    case AddDecision::Invalid:
        showError(this, invalidEntryText(input));
        break;
    case AddDecision::Empty:
        break;
    case AddDecision::Accept:
        appendItem(m_entries.constLast());
        break;
    }
}

void frmFilter::deleteCurrent()
{
    const int current = List1->currentRow();
    if (deleteEntry(m_entries, current))
        delete List1->takeItem(current);
}

void frmFilter::tickChanged(QListWidgetItem *item)
{
    m_entries[List1->row(item)].ticked = item->checkState() == Qt::Checked;
}

void frmFilter::appendItem(const FilterEntry &entry)
{
    auto *item = new QListWidgetItem(entry.text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(entry.ticked ? Qt::Checked : Qt::Unchecked);
    List1->addItem(item);
}

} // namespace zembrit
