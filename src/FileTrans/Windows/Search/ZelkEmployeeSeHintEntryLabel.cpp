/*
 * Shows one search hit as a row of icon and name and reports the pointer or a click on it by
 * employee id. The constructor copies the candidate's values, loads the picture and has markedName
 * build the rich text once, so a new search text needs a new row.
 */
#include "FileTrans/Windows/Search/ZelkEmployeeSeHintEntryLabel.h"

#include "Controls/TvClickLabel.h"
#include "FileTrans/Records/ZelkFileTransUtils.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QPixmap>

ZelkEmployeeSeHintEntryLabel::ZelkEmployeeSeHintEntryLabel(const QString &searchText,
                                                           const ZelkEmployeeSearchCandidate &candidate,
                                                           QWidget *parent)
    : QLabel(parent)
    , m_employeeId(candidate.employeeId)
    , m_name(candidate.name)
    , m_iconPath(candidate.iconPath)
    , m_searchText(searchText)
{
    setFixedSize(320, EntryHeight);
    setStyleSheet(QStringLiteral("background-color: white;"));

    m_icon = new TvClickLabel(this);
    m_icon->setFixedSize(16, 16);
    QImageReader reader(m_iconPath);
    // The format is taken from the file's content, so a picture whose suffix doesn't match its
    // format still loads.
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    // If the picture can't be read, the icon label stays blank but keeps its 16 by 16 space, and
    // the names stay aligned.
    if (!image.isNull())
        m_icon->setPixmap(QPixmap::fromImage(image.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));

    m_text = new TvClickLabel(this);
    m_text->setFont(QFont(QStringLiteral("微软雅黑"), 9));
    m_text->setTextFormat(Qt::RichText);
    m_text->setText(markedName(m_name, m_searchText));

    auto *row = new QHBoxLayout(this);
    row->setSpacing(5);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_icon);
    row->addWidget(m_text, 1);

    // Entering the icon or the text reports the row, but a click counts on the text only.
    connect(m_icon, &TvClickLabel::enterLabel, this,
            &ZelkEmployeeSeHintEntryLabel::slotEnteryEntry);
    connect(m_text, &TvClickLabel::enterLabel, this, &ZelkEmployeeSeHintEntryLabel::slotEnteryEntry);
    connect(m_text, &TvClickLabel::clicked, this, &ZelkEmployeeSeHintEntryLabel::slotClicked);
}

// Tries the name itself first, then its initials, ignoring case in both. Searching "nn" in "Anna"
// matches at 1, giving "A", the marked "nn" and "a".
QString ZelkEmployeeSeHintEntryLabel::markedName(const QString &name, const QString &searchText)
{
    const int length = searchText.size();
    auto mark = [](const QString &text) {
        return QStringLiteral("<font color=red><B>%1</B></font>").arg(text.toHtmlEscaped());
    };
    // Names come from the organisation service: escaped, so a name cannot
    // bring its own markup.
    auto rest = [&](int position) { return name.mid(qMin(name.size(), position + length)).toHtmlEscaped(); };
    int position = name.indexOf(searchText, 0, Qt::CaseInsensitive);
    if (position >= 0)
        return name.left(position).toHtmlEscaped() + mark(searchText) + rest(position);
    position = pinyinInitials(name).indexOf(searchText, 0, Qt::CaseInsensitive);
    if (position < 0 || searchText.isEmpty())
        return name.toHtmlEscaped();
    // With one initial per character, a position in the initials is also a position in the name.
    // If 张三丰 has the initials ZSF, "sf" matches at 1 with length 2, so 三丰 is marked and nothing is
    // left over.
    return name.left(position).toHtmlEscaped() + mark(name.mid(position, length)) + rest(position);
}

void ZelkEmployeeSeHintEntryLabel::slotClicked()
{
    emit sigSelEmployee(m_employeeId);
}

void ZelkEmployeeSeHintEntryLabel::slotEnteryEntry()
{
    emit sigEnterTool(m_employeeId);
}
