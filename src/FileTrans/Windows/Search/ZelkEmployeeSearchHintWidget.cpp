/*
 * Filters a fixed list of candidates by name or initials and shows the hits as rows, with one of
 * them current. showMatches rebuilds the rows for each search text and starts at the first.
 * Direction keys and the pointer both move m_index, and slotReturnPressed picks the row it names.
 * Rows report a click through sigSelEmployee, which this widget passes on unchanged.
 */
#include "FileTrans/Windows/Search/ZelkEmployeeSearchHintWidget.h"

#include "FileTrans/Windows/Search/ZelkEmployeeSeHintEntryLabel.h"
#include "FileTrans/Records/ZelkFileTransUtils.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

const QString CurrentStyle = QStringLiteral("background-color: #EFEFEF;");
const QString OtherStyle = QStringLiteral("background-color: white;");

} // namespace

ZelkEmployeeSearchHintWidget::ZelkEmployeeSearchHintWidget(const QList<ZelkEmployeeSearchCandidate> &candidates,
                                                           QWidget *parent)
    : QLabel(parent)
    , m_candidates(candidates)
{
    setStyleSheet(QStringLiteral("background-color:white;"));
    setFixedWidth(ListWidth);
    m_scrollArea = new QScrollArea(this);
    // ZelkEmployeeSearchEdit looks for this property on the focused widget and its parents.
    // Without it, focus moving into the list would count as leaving the search.
    m_scrollArea->setProperty("ZelkEmployeeSearchHintWidget", true);
    m_scrollArea->setStyleSheet(QStringLiteral("background-color: white;"));
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->verticalScrollBar()->setPageStep(100);
    m_scrollArea->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar::handle:vertical {background: #E2E2E2;border: 0px solid grey;border-radius:3px;"
                       "max-width: 8px;min-height: 50px;}QScrollBar::vertical {border:0px solid grey;width: 8px;"
                       "margin:0px 1px 0px 0px}"));
    m_scrollArea->setWidgetResizable(true);
    m_panel = new QWidget;
    m_scrollArea->setWidget(m_panel);
    auto *layout = new QVBoxLayout(this);
    // The margin of 1 leaves room for the frame that paintEvent draws around the edge.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(m_scrollArea);
}

// Replaces all rows, so pointers to earlier entries are dead after the call. Ends by showing and
// raising the list, with or without hits. An empty search text is contained in any name and so
// lists all candidates.
void ZelkEmployeeSearchHintWidget::showMatches(const QString &searchText, int entryWidth)
{
    qDeleteAll(m_entries);
    m_entries.clear();
    m_index = 0;
    int y = 0;
    int visible = 0;
    for (const ZelkEmployeeSearchCandidate &candidate : qAsConst(m_candidates)) {
        // The same two tests as in markedName, so a listed name also has a part to mark.
        const bool hit = candidate.name.contains(searchText, Qt::CaseInsensitive)
                         || pinyinInitials(candidate.name).contains(searchText, Qt::CaseInsensitive);
        if (!hit)
            continue;
        auto *entry = new ZelkEmployeeSeHintEntryLabel(searchText, candidate, m_panel);
        entry->setFixedWidth(entryWidth);
        connect(entry, &ZelkEmployeeSeHintEntryLabel::sigSelEmployee, this,
                &ZelkEmployeeSearchHintWidget::sigSelEmployee);
        connect(entry, &ZelkEmployeeSeHintEntryLabel::sigEnterTool, this,
                &ZelkEmployeeSearchHintWidget::slotEnterTool);
        // The panel has no layout, so rows are stacked by hand: with a height of 26 they stand at
        // 0, 26, 52 and so on.
        entry->move(0, y);
        // Children added to a panel that is already visible stay hidden until shown.
        entry->show();
        m_entries.append(entry);
        y += entry->height();
        // Remembers the height of exactly VisibleRows rows; further rows enlarge the panel but not
        // the window, and are reached by scrolling.
        if (m_entries.size() == VisibleRows)
            visible = y;
    }
    m_panel->setFixedHeight(y);
    if (!m_entries.isEmpty()) {
        if (m_noHitLabel)
            m_noHitLabel->hide();
        // Matches m_index = 0 set above; the other rows keep the white from their constructor.
        m_entries.first()->setStyleSheet(CurrentStyle);
        // With 3 hits and a larger VisibleRows, y is 78 and the list becomes 83 high.
        setFixedHeight(m_entries.size() >= VisibleRows ? visible : y + 5);
    } else {
        // Made on the first search without hits and reused after that. It lies outside the layout,
        // hence the fixed size and the move, and it is raised so the scroll area doesn't cover it.
        if (!m_noHitLabel) {
            m_noHitLabel = new QLabel(QStringLiteral("没找到，换个名字试试"), this);
            m_noHitLabel->setFont(QFont(QStringLiteral("微软雅黑"), 9));
            m_noHitLabel->setFixedSize(m_noHitLabel->sizeHint());
        }
        m_noHitLabel->move(0, 0);
        m_noHitLabel->show();
        m_noHitLabel->raise();
        setFixedHeight(m_noHitLabel->height() + 10);
    }
    m_scrollArea->verticalScrollBar()->setValue(0);
    show();
    raise();
}

void ZelkEmployeeSearchHintWidget::markCurrent()
{
    for (int i = 0; i < m_entries.size(); ++i)
        m_entries.at(i)->setStyleSheet(i == m_index ? CurrentStyle : OtherStyle);
}

// Moves the current row for keys passed on by the search edit. The paging keys step by one row
// like the arrows, and both directions wrap round: with 4 rows, Down on row 3 leads to row 0.
// Other keys leave the row as it is.
void ZelkEmployeeSearchHintWidget::slotDirectKeyPressed(int nKey)
{
    const int last = m_entries.size() - 1;
    if (last < 0)
        return;
    switch (nKey) {
    case Qt::Key_Home:
        m_index = 0;
        break;
    case Qt::Key_End:
        m_index = last;
        break;
    case Qt::Key_Up:
    case Qt::Key_PageUp:
        m_index = m_index <= 0 ? last : m_index - 1;
        break;
    case Qt::Key_Down:
    case Qt::Key_PageDown:
        m_index = m_index >= last ? 0 : m_index + 1;
        break;
    default:
        break;
    }
    markCurrent();
    // Brings the current row to the top of the view; row 5 scrolls to 5 * 26 = 130. The scroll bar
    // limits the value itself, so the last rows stay lower down. This relies on rows being
    // EntryHeight high.
    m_scrollArea->verticalScrollBar()->setValue(m_index * ZelkEmployeeSeHintEntryLabel::EntryHeight);
}

void ZelkEmployeeSearchHintWidget::keyPressEvent(QKeyEvent *event)
{
    const int last = m_entries.size() - 1;
    if (last >= 0) {
        if (event->key() == Qt::Key_Up)
            m_index = m_index <= 0 ? last : m_index - 1;
        else
            m_index = m_index >= last ? 0 : m_index + 1;
        markCurrent();
    }
    QLabel::keyPressEvent(event);
}

void ZelkEmployeeSearchHintWidget::slotReturnPressed()
{
    // The range check also covers an empty list, where m_index is 0 but no row exists. Going
    // through slotClicked makes Return and a mouse click take the same path.
    if (m_index >= 0 && m_index < m_entries.size())
        m_entries.at(m_index)->slotClicked();
}

// Makes the row under the pointer current, so the arrow keys go on from there. Ids are compared
// without regard to case, and an unknown id leaves m_index unchanged. It doesn't scroll, as the
// list would otherwise move under the pointer.
void ZelkEmployeeSearchHintWidget::slotEnterTool(QString strCode)
{
    for (int i = 0; i < m_entries.size(); ++i) {
        ZelkEmployeeSeHintEntryLabel *entry = m_entries.at(i);
        if (entry->employeeId().compare(strCode, Qt::CaseInsensitive) == 0) {
            entry->setStyleSheet(CurrentStyle);
            m_index = i;
        } else {
            entry->setStyleSheet(OtherStyle);
        }
    }
}

void ZelkEmployeeSearchHintWidget::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QColor(QStringLiteral("#E0E0E0")));
    // Pixels count from 0, so the last column and row are one less than the size: at a height of
    // 83 the bottom line is drawn at 82.
    const int right = width() - 1;
    const int bottom = height() - 1;
    painter.drawLine(0, 0, right, 0);
    painter.drawLine(0, 0, 0, bottom);
    painter.drawLine(0, bottom, right, bottom);
    painter.drawLine(right, 0, right, bottom);
}
