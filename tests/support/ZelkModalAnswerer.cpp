/*
 * Watches for a visible modal widget with a 10 ms timer, records its label texts and presses the
 * chosen button. The timer fires from whichever event loop is running, including the one of the
 * box itself.
 */
#include "ZelkModalAnswerer.h"

#include "ZelkModalHelper.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QWidget>

ZelkModalAnswerer::ZelkModalAnswerer(const QString &press)
    : m_press(press)
{
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &ZelkModalAnswerer::poll);
    m_timer.start();
}

void ZelkModalAnswerer::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (m_answering || !modal || !modal->isVisible())
        return;
    // Waiting for exposure and clicking can run events, so the timer may fire again meanwhile; the
    // flag keeps such a nested call from answering the same box twice.
    m_answering = true;
    if (QTest::qWaitForWindowExposed(modal)) {
        QStringList texts;
        for (QLabel *label : modal->findChildren<QLabel *>()) {
            if (!label->text().isEmpty())
                texts << label->text();
        }
        m_shown << texts.join(QLatin1Char('\n'));
        ZelkModal::clickIn(modal, m_press);
    }
    m_answering = false;
}
