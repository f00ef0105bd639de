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
    // Rows in tab order; controls inside entriesFrame are placed relative to it.
    // clang-format off
    const ControlRow controls[] = {
        // member      name        parent    caption   left  top   width height  focus
        {entriesFrame, "Frame1",   nullptr,  {},       {0,    0,    3255, 3015}, Focus::None},
        {entryList,    "List1",    "Frame1", {},       {120,  240,  2055, 2550}, Focus::Tab},
        {addButton,    "Command3", "Frame1", u"添加",  {2280, 360,  855,  375},  Focus::Tab},
        {deleteButton, "Command4", "Frame1", u"删除",  {2280, 840,  855,  375},  Focus::Tab},
        {okButton,     "Command1", nullptr,  u"确定",  {1320, 3120, 855,  375},  Focus::Tab},
        {cancelButton, "Command2", nullptr,  u"取消",  {2280, 3120, 855,  375},  Focus::Tab},
    };
    // clang-format on
    buildControls(this, controls);

    // Enter in the list must not press a button that nobody chose.
    for (QPushButton *button : {okButton, cancelButton, addButton, deleteButton})
        button->setAutoDefault(false);

    connect(okButton, &QPushButton::clicked, this, &frmFilter::saveAndClose);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(addButton, &QPushButton::clicked, this, &frmFilter::addPattern);
    connect(deleteButton, &QPushButton::clicked, this, &frmFilter::deleteCurrent);
    connect(entryList, &QListWidget::itemChanged, this, &frmFilter::tickChanged);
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
    const int current = entryList->currentRow();
    if (deleteEntry(m_entries, current))
        delete entryList->takeItem(current);
}

void frmFilter::tickChanged(QListWidgetItem *item)
{
    m_entries[entryList->row(item)].ticked = item->checkState() == Qt::Checked;
}

void frmFilter::appendItem(const FilterEntry &entry)
{
    auto *item = new QListWidgetItem(entry.text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(entry.ticked ? Qt::Checked : Qt::Unchecked);
    entryList->addItem(item);
}

} // namespace zembrit
