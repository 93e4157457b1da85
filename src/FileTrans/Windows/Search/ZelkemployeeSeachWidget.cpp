/*
 * Draws the colleague search box and stands between its line edit and whoever listens to the box.
 * Arrow keys and focus changes pass straight through as signals, while typing and Return go
 * through slots so that the clear picture can follow them. Clicking that picture brings back the
 * hint and gives up the focus.
 */
#include "FileTrans/Windows/Search/ZelkemployeeSeachWidget.h"

#include "Controls/TvClickLabel.h"
#include "FileTrans/Windows/Search/ZelkEmployeeSearchEdit.h"
#include "FileTrans/Records/ZelkFileTransUtils.h"

#include <QPainter>
#include <QPixmap>

ZelkemployeeSeachWidget::ZelkemployeeSeachWidget(QWidget *parent)
    : QWidget(parent)
{
    initFileTransResources();
    setFixedSize(320, 26);
    m_edit = new ZelkEmployeeSearchEdit(this);
    m_edit->setFrame(false);
    m_edit->setFixedSize(291, 18);
    m_edit->move(27, 3);
    m_clear = new TvClickLabel(this);
    m_clear->setFixedSize(16, 16);
    m_clear->setPixmap(QPixmap(QStringLiteral(":/Resources/Resources/sedelete.png")));
    // The button ends 5 pixels before the right edge (320 - 21 + 16 = 315) and lies over the end
    // of the edit, which reaches to 27 + 291 = 318.
    m_clear->move(width() - 21, 5);
    m_clear->hide();

    connect(m_edit, &ZelkEmployeeSearchEdit::textEdited, this, &ZelkemployeeSeachWidget::slotTextEdited);
    connect(m_edit, &ZelkEmployeeSearchEdit::focusStatus, this, &ZelkemployeeSeachWidget::focusStatus);
    connect(m_edit, &ZelkEmployeeSearchEdit::sigDirectKeyPressed, this, &ZelkemployeeSeachWidget::sigDirectKeyPressed);
    connect(m_edit, &ZelkEmployeeSearchEdit::sigReturnPressed, this, &ZelkemployeeSeachWidget::slotReturnPressed);
    connect(m_clear, &TvClickLabel::clicked, this, &ZelkemployeeSeachWidget::slotClearText);
}

ZelkemployeeSeachWidget::~ZelkemployeeSeachWidget()
{
    // The edit loses the focus as it goes, after this object has stopped
    // being a search widget; what it says then must not reach here.
    disconnect(m_edit, nullptr, this, nullptr);
}

void ZelkemployeeSeachWidget::focusEdit()
{
    m_edit->setFocus(Qt::OtherFocusReason);
}

void ZelkemployeeSeachWidget::slotTextEdited(QString text)
{
    m_clear->setVisible(!text.isEmpty());
    emit sigTextEdited(text);
}

void ZelkemployeeSeachWidget::slotReturnPressed()
{
    m_clear->hide();
    emit sigReturnPressed();
}

// Hides the picture itself, as QLineEdit sends textEdited only for edits made by the user.
void ZelkemployeeSeachWidget::slotClearText()
{
    m_edit->showHint();
    m_edit->clearFocus();
    m_clear->hide();
}

void ZelkemployeeSeachWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(rect(), QPixmap(QStringLiteral(":/Resources/Resources/sousuo.png")));
}
