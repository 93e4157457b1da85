#pragma once

#include <QLabel>

class QMovie;

// Busy indicator: an animation with the caption "数据正在加载中...", beside
// it (horizontal) or below it in white (over a dark tree). Deleted when
// closed.
class ZelkWaitLabel : public QLabel
{
    Q_OBJECT

public:
    ZelkWaitLabel(QWidget *parent, bool horizontal);

    // Empty: the document channel's loading animation.
    void setMovieFile(const QString &path);
    QMovie *movie() const { return m_movie; }
    QLabel *captionLabel() const { return m_caption; }

    // The default animation below the application folder.
    static QString defaultMovieFile();

public slots:
    void start();

private:
    Q_DISABLE_COPY(ZelkWaitLabel)

    QMovie *m_movie = nullptr;
    QLabel *m_picture = nullptr;
    QLabel *m_caption = nullptr;
};
