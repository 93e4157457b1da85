/*
 * Shows one row of picture, name and department and turns clicks and file drops on it into the
 * same signal. The constructor sets the look from the record's status, and the handlers later ask
 * isActive() before they highlight or emit sigDropEvent. Accepting a drag is left to
 * ZelkDragAcceptance, which does not look at that state. The record is read again on events, so it
 * must outlive the tile.
 */
#include "FileTrans/Windows/OrgPanel/ZelkDragLable.h"

#include "FileTrans/Records/ST_EmployeeInfo.h"
#include "FileTrans/Windows/OrgPanel/ZelkDragAcceptance.h"
#include "FileTrans/Records/ZelkFileTransUtils.h"

#include <QDropEvent>
#include <QHBoxLayout>
#include <QMimeData>

namespace {

// The selector matches the object name set in the constructor, so the border stays off the child
// labels; renaming the object would lose the highlight.
const QString HighlightStyle = QStringLiteral(
    "#ZelkDragLable{background: transparent;border-radius:0px; border-style: outset; border-color:rgb(85,85,85); "
    "border-width: 1px 1px 1px 1px;}");

} // namespace

QString ZelkDragLable::normalStyle()
{
    return QStringLiteral("background: transparent;border-radius:0px; border-style: hidden; border-color:#e3eaf2; "
                          "border-width: 1px 1px 1px 1px;");
}

ZelkDragLable::ZelkDragLable(const QString &name, const QString &department, int width, ST_EmployeeInfo *colleague,
                             QWidget *parent)
    : QLabel(parent)
    , m_colleague(colleague)
    , m_width(width)
{
    initFileTransResources();
    setObjectName(QStringLiteral("ZelkDragLable"));
    setFixedSize(width - 13, m_height);
    setAcceptDrops(true);
    setStyleSheet(normalStyle());

    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("m_personLogo"));
    m_picture->setFixedSize(30, 30);
    QString picture;
    if (!colleague)
        picture = QStringLiteral(":/Resources/Resources/zhuzhi.png");
    else if (colleague->status == 0)
        picture = QStringLiteral(":/Resources/Resources/zaixian-on.png");
    else if (colleague->status == 1)
        picture = QStringLiteral(":/Resources/Resources/zaixian.png");
    else if (colleague->status == 2)
        picture = QStringLiteral(":/Resources/Resources/lixian.png");
    // A status outside 0 to 2 leaves the path empty and the tile without a picture, yet isActive()
    // still counts it as active.
    if (!picture.isEmpty())
        m_picture->setPixmap(QPixmap(picture));

    m_name = new QLabel(this);
    // Plain text keeps a name such as <b>Li</b> literal, where QLabel's default would render it as
    // markup.
    m_name->setTextFormat(Qt::PlainText);
    m_name->setText(name);
    m_name->setObjectName(QStringLiteral("m_personName"));
    m_name->setFixedSize(colleague ? 60 : 100, 30);
    m_department = new QLabel(this);
    m_department->setTextFormat(Qt::PlainText);
    m_department->setText(department);
    m_department->setObjectName(QStringLiteral("m_personOrg"));
    // A width of 300 gives a tile of 287 and a department label of 187; widths up to 113 leave
    // nothing for this label.
    m_department->setFixedSize(width - 13 - 100, 30);

    auto *row = new QHBoxLayout(this);
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    if (colleague)
        row->addSpacing(20);
    row->addWidget(m_picture, 0, Qt::AlignCenter);
    row->addSpacing(2);
    row->addWidget(m_name, 0, Qt::Alignment(192));
    row->addSpacing(2);
    row->addWidget(m_department, 0, Qt::Alignment(192));
    row->addStretch();

    // Greying and picture are set once here, while isActive() reads the current status, so a later
    // change shows only on a rebuilt tile.
    if (colleague && colleague->status == 2) {
        m_name->setEnabled(false);
        m_department->setEnabled(false);
    }
}

bool ZelkDragLable::isActive() const
{
    return m_colleague && m_colleague->status != 2;
}

void ZelkDragLable::mousePressEvent(QMouseEvent *event)
{
    // A click sends an empty url list, which dropEvent() never does, so receivers can tell the two
    // apart. The base handler runs after the emit, so a directly connected slot must not delete
    // the tile at once.
    if (isActive())
        emit sigDropEvent(m_colleague, QList<QUrl>());
    QLabel::mousePressEvent(event);
}

void ZelkDragLable::enterEvent(QEvent *event)
{
    if (isActive())
        setStyleSheet(HighlightStyle);
    QLabel::enterEvent(event);
}

void ZelkDragLable::leaveEvent(QEvent *event)
{
    // Resets without asking isActive(), as the status may have changed since the highlight was
    // set.
    setStyleSheet(normalStyle());
    QLabel::leaveEvent(event);
}

void ZelkDragLable::dragEnterEvent(QDragEnterEvent *event)
{
    if (isActive())
        setStyleSheet(HighlightStyle);
    ZelkDragAcceptance::enter(event, this);
}

void ZelkDragLable::dragMoveEvent(QDragMoveEvent *event)
{
    // Inactive tiles report movement too; the position is in the tile's own coordinates.
    if (ZelkDragAcceptance::move(event))
        emit sigDropMoveEvent(event->pos());
}

void ZelkDragLable::dragLeaveEvent(QDragLeaveEvent *event)
{
    setStyleSheet(normalStyle());
    QLabel::dragLeaveEvent(event);
}

void ZelkDragLable::dropEvent(QDropEvent *event)
{
    // Qt sends no leave event after a drop, so the highlight has to be cleared here, before the
    // early return.
    setStyleSheet(normalStyle());
    if (!isActive())
        return;
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty())
        emit sigDropEvent(m_colleague, urls);
}
