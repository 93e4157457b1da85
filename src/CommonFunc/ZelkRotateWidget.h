#pragma once

#include "Base/ZelkCommonFuncGlobal.h"

#include <QString>
#include <QVector>
#include <QWidget>

class QImage;
class QTimer;

// Busy animation: cycles through the images <prefix>1.png ..
// <prefix>(frameCount-1).png while running and shows the still image
// <prefix>0.png while stopped.
class ZELKCOMMONFUNC_EXPORT ZelkRotateWidget : public QWidget
{
    Q_OBJECT
public:
    ZelkRotateWidget(QString imagePrefix, int frameCount, QWidget *parent = nullptr);
    virtual ~ZelkRotateWidget();

    int fps() const { return m_fps; }
    void setFps(int fps) { m_fps = fps; }

    // Whether the frames are cycling (between startRotate and stopRotate).
    bool isRotating() const;

    static const int DefaultFps = 9;
    static const int FallbackFps = 18;

public slots:
    void startRotate();
    void stopRotate();
    void slotUpdateUi();

protected:
    void paintEvent(QPaintEvent *event) override;
    int getTimerInterval();
    int getTotalFrames();

private:
    Q_DISABLE_COPY(ZelkRotateWidget)

    double m_angle = 0.0;
    double m_angleStep = 1.0;
    int m_fps = DefaultFps;
    QString m_imagePrefix;
    QImage *m_stillImage = nullptr;
    QVector<QImage *> m_frames;
    QTimer *m_timer = nullptr;
};
