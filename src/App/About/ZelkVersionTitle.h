#pragma once

#include <QLabel>

class TvCustomButton;

// The picture band of the about box with its close button.
class ZelkVersionTitle : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY(ZelkVersionTitle)

public:
    explicit ZelkVersionTitle(QWidget *parent = nullptr);

    TvCustomButton *closeButton() const { return m_closeButton; }

signals:
    void sigCloseClicked();

private:
    TvCustomButton *m_closeButton = nullptr;
};
