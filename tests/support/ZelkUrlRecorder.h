#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

// Takes the desktop's URL handling for the given schemes while it lives:
// every address the program hands to the desktop (QDesktopServices) under
// one of them is recorded instead of opened. Capture by a file is switched
// off for that time, so the program's own opener reaches the desktop.
class ZelkUrlRecorder : public QObject
{
    Q_OBJECT

public:
    explicit ZelkUrlRecorder(const QStringList &schemes);
    ~ZelkUrlRecorder() override;

    QList<QUrl> opened() const { return m_opened; }
    void clear() { m_opened.clear(); }

public slots:
    void open(const QUrl &url);

private:
    Q_DISABLE_COPY(ZelkUrlRecorder)
    QStringList m_schemes;
    QList<QUrl> m_opened;
    QByteArray m_capture;
    bool m_hadCapture = false;
};
