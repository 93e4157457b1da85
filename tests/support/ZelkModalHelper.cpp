/*
 * Answers a modal box from inside the event loop that its exec() runs. whenShown queues a poll
 * that repeats until a modal widget is visible and exposed, then hands it to the action, which
 * typically calls clickIn. Failures are reported through QTest::qFail, and a box that is already
 * up is closed so that the blocked call can return.
 */
#include "ZelkModalHelper.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

namespace ZelkModal {

void whenShown(const std::function<void(QWidget *)> &action, int timeoutMs)
{
    // Polls from the event loop that exec() runs; gives up at the deadline.
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    // The closure captures the pointer that owns it, so each way out clears *poll to break the
    // cycle. The timers run copies of the function, so clearing it does not destroy the one being
    // executed.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [action, started, timeoutMs, poll]() {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) {
            // The deadline counts only while no box is visible; one found late is still answered.
            if (started->elapsed() > timeoutMs) {
                QTest::qFail("no modal box was shown", __FILE__, __LINE__);
                *poll = nullptr;
                return;
            }
            QTimer::singleShot(10, *poll);
            return;
        }
        const auto run = action;
        *poll = nullptr;
        if (QTest::qWaitForWindowExposed(modal)) {
            run(modal);
        } else {
            QTest::qFail("the modal box was never exposed", __FILE__, __LINE__);
            modal->close();
        }
    };
    QTimer::singleShot(0, *poll);
}

QAbstractButton *buttonWithText(QWidget *box, const QString &text)
{
    for (QAbstractButton *b : box->findChildren<QAbstractButton *>()) {
        // The text is compared as stored, so a mnemonic's ampersand counts: "OK" does not match
        // "&OK".
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

void clickIn(QWidget *box, const QString &what)
{
    // "close" and "escape" are taken before button texts, so buttons with just these labels cannot
    // be chosen by text.
    if (what == QLatin1String("close")) {
        auto *close = box->findChild<QPushButton *>(QStringLiteral("m_pBtnClose"));
        if (!close) {
            QTest::qFail("the box has no close button", __FILE__, __LINE__);
            box->close(); // the run that shows it must still end
            return;
        }
        QTest::mouseClick(close, Qt::LeftButton);
    } else if (what == QLatin1String("escape")) {
        QTest::keyClick(box, Qt::Key_Escape);
    } else {
        QAbstractButton *b = buttonWithText(box, what);
        if (!b) {
            QTest::qFail(qPrintable(QStringLiteral("the box has no button \"%1\"").arg(what)), __FILE__, __LINE__);
            box->close();
            return;
        }
        QTest::mouseClick(b, Qt::LeftButton);
    }
}

} // namespace ZelkModal
