/*
 * Builds a small busy indicator from an animated picture and a caption, laid out in a row or a
 * column. Construction only prepares the animation; start() shows the widget and runs it. A
 * different animation file can be set beforehand.
 */
#include "FileTrans/Windows/ZelkWaitLabel.h"

#include "Platform/PlatformPaths.h"

#include <QBoxLayout>
#include <QDir>
#include <QMovie>

ZelkWaitLabel::ZelkWaitLabel(QWidget *parent, bool horizontal)
    : QLabel(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Closing deletes the object, so create it with new and don't use the pointer after close().
    setAttribute(Qt::WA_DeleteOnClose);
    setScaledContents(true);
    m_movie = new QMovie(this);
    m_movie->setFileName(defaultMovieFile());
    m_picture = new QLabel(this);
    // The style sheets below select the two child labels by these object names; keep both
    // spellings in step.
    m_picture->setObjectName(QStringLiteral("movieLabel"));
    m_picture->setMovie(m_movie);
    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("bottonLabel"));
    m_caption->setWordWrap(true);
    m_caption->setText(QStringLiteral("数据正在加载中..."));
    if (horizontal) {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addWidget(m_picture);
        row->addWidget(m_caption);
        row->addStretch();
        setStyleSheet(QStringLiteral(".ZelkWaitLabel {} #movieLabel {}#bottonLabel {font-family: '微软雅黑'; "
                                     "font-size: 12px; color:#000000}"));
    } else {
        auto *column = new QVBoxLayout(this);
        // Bottom alignment above and top alignment below keep picture and caption together at the
        // middle of the column.
        column->addWidget(m_picture, 0, Qt::AlignBottom | Qt::AlignHCenter);
        column->addWidget(m_caption, 0, Qt::AlignTop | Qt::AlignHCenter);
        setStyleSheet(QStringLiteral(".ZelkWaitLabel {} #movieLabel {}#bottonLabel {font-family: '微软雅黑'; "
                                     "font-size: 14px; color:#ffffff}"));
    }
}

QString ZelkWaitLabel::defaultMovieFile()
{
    // cleanPath folds the two parent steps: /opt/app/bin/x64 leads to /opt/app/Channels/...
    return QDir::cleanPath(PlatformPaths::applicationDir()
                           + QStringLiteral("/../../Channels/ZelkWebDocPage/docicon/SearchLoading.gif"));
}

void ZelkWaitLabel::setMovieFile(const QString &path)
{
    // The movie stays stopped after the change until start() is called.
    m_movie->stop();
    m_movie->setFileName(path.isEmpty() ? defaultMovieFile() : path);
}

void ZelkWaitLabel::start()
{
    show();
    raise();
    m_movie->start();
}
