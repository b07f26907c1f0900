// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/FileExistsDlg.h"

#include "model/DestinationNaming.h"
#include "sources/DownloadPrompts.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include <filesystem>

namespace clipvane
{
namespace
{

constexpr int kAutoCloseBit = 4;

} // namespace

// The dialog shows the clashing path read-only and offers two actions: saving under a new name,
// checked at first, or overwriting. The checkbox turns the choice into its "All" answer, as done()
// records.
CFileExistsDlg::CFileExistsDlg(const std::string& folder, const std::string& title,
                               const std::string& extension, QWidget* parent)
    : CAutoCloseDialog(kAutoCloseBit, parent),
      m_saveAsNew(new QRadioButton("Save with new name:", this)),
      m_overwrite(new QRadioButton("Overwrite the existing file", this)),
      m_newName(new QLineEdit(this)), m_always(new QCheckBox("Always use this action", this))
{
    setWindowTitle("File already exists");
    setMinimumWidth(480);
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    auto* path = new QLineEdit(
        QString::fromStdString((std::filesystem::path(folder) / (title + extension)).string()),
        this);
    path->setReadOnly(true);
    m_always->setToolTip("Always use this action if file alreasy exists");
    AutoCloseBox()->setText("Automatically close in 0:20");

    // The first free "title (n)"; typing replaces the added part, which is selected.
    const std::string proposal = MakeUniqueName(folder, title, extension);
    m_newName->setText(QString::fromStdString(proposal));
    // The selection starts after the title's own length. For title "clip" and proposal "clip (1)",
    // it covers " (1)", starting at 4 for 4 characters.
    const int given = static_cast<int>(QString::fromStdString(title).size());
    m_newName->setSelection(given, static_cast<int>(m_newName->text().size()) - given);
    m_saveAsNew->setChecked(true);
    // The radio buttons share a parent and so exclude each other, which means checking overwrite
    // unchecks save-as-new and disables the name field.
    connect(m_saveAsNew, &QRadioButton::toggled, m_newName, &QLineEdit::setEnabled);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* texts = new QVBoxLayout;
    texts->addWidget(new QLabel("The file already exists in the destination folder:", this));
    texts->addWidget(path);
    texts->addWidget(new QLabel("Please choose an action:", this));
    texts->addWidget(m_saveAsNew);
    texts->addWidget(m_newName);
    texts->addWidget(m_overwrite);
    texts->addWidget(m_always);
    texts->addWidget(AutoCloseBox());
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
    ChainTabOrder({path, m_saveAsNew, m_newName, m_overwrite, m_always, AutoCloseBox(),
                   buttons->button(QDialogButtonBox::Ok),
                   buttons->button(QDialogButtonBox::Cancel)});
    // Focus goes to the name field rather than the first widget of the tab chain, so typing acts
    // on the selection at once.
    m_newName->setFocus();
}

std::string CFileExistsDlg::NewTitle() const
{
    // This returns the field's text as typed, whatever action was chosen, and it matters only with
    // the new-name answers.
    return m_newName->text().toStdString();
}

void CFileExistsDlg::done(int result)
{
    // Accepting maps the overwrite or new-name choice and the checkbox to one of four answers, and
    // every other result, such as Cancel, gives kFileExistsCancel. The answer is set before the
    // base done() so that it is ready once the dialog finishes.
    if (result == QDialog::Accepted)
    {
        const bool always = m_always->isChecked();
        m_answer = m_overwrite->isChecked()
                       ? (always ? kFileExistsOverwriteAll : kFileExistsOverwrite)
                       : (always ? kFileExistsNewNameAll : kFileExistsNewName);
    }
    else
    {
        m_answer = kFileExistsCancel;
    }
    CAutoCloseDialog::done(result);
}

} // namespace clipvane
