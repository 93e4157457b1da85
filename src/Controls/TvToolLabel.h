#pragma once

#include <QLabel>
#include <QPixmap>
#include <QRect>
#include <QString>

// An icon label that draws its image at a chosen size, centred, so the
// task-bar buttons grow on hover without changing their layout.
class TvToolLabel : public QLabel
{
    Q_OBJECT

public:
    explicit TvToolLabel(QWidget *parent = nullptr);

    void setImagePath(const QString &path) { m_imagePath = path; }
    QString imagePath() const { return m_imagePath; }
    // Loads the image and scales it into w x h (aspect kept), centred.
    void setImageSize(int w, int h);
    QRect drawRect() const { return m_drawRect; }
    int drawWidth() const { return m_drawWidth; }
    int drawHeight() const { return m_drawHeight; }
    QPixmap image() const { return m_pixmap; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Q_DISABLE_COPY(TvToolLabel)

    QString m_imagePath;
    QRect m_drawRect;
    int m_drawWidth = -1;
    int m_drawHeight = -1;
    QPixmap m_pixmap;
};
