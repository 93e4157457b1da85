#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

// While it lives, answers every modal box that comes up by pressing the
// given button (see ZelkModal::clickIn) and keeps the texts of its labels,
// so a test sees which boxes a call showed, none included, without waiting.
class ZelkModalAnswerer : public QObject
{
    Q_OBJECT

public:
    explicit ZelkModalAnswerer(const QString &press = QStringLiteral("确定"));

    // The label texts of each box answered, one entry per box, joined by "\n".
    QStringList shown() const { return m_shown; }

private:
    Q_DISABLE_COPY(ZelkModalAnswerer)
    void poll();

    QString m_press;
    QStringList m_shown;
    QTimer m_timer;
    bool m_answering = false;
};
