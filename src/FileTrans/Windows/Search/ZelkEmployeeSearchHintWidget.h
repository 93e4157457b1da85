#pragma once

#include "FileTrans/Windows/Search/ZelkEmployeeSearchCandidate.h"

#include <QLabel>
#include <QList>

class QScrollArea;
class ZelkEmployeeSeHintEntryLabel;

// The hit list that drops down under the colleague search: one entry per
// matching colleague in candidate order, at most seven rows visible, moved
// through with the arrow keys of the search edit.
class ZelkEmployeeSearchHintWidget : public QLabel
{
    Q_OBJECT

public:
    static constexpr int VisibleRows = 7;
    static constexpr int ListWidth = 320;

    ZelkEmployeeSearchHintWidget(const QList<ZelkEmployeeSearchCandidate> &candidates, QWidget *parent = nullptr);

    // Rebuilds the entries for the text and shows the list.
    void showMatches(const QString &searchText, int entryWidth);

    const QList<ZelkEmployeeSeHintEntryLabel *> &entries() const { return m_entries; }
    int currentIndex() const { return m_index; }
    QScrollArea *scrollArea() const { return m_scrollArea; }
    QLabel *noHitLabel() const { return m_noHitLabel; }

signals:
    void sigSelEmployee(QString strCode);

public slots:
    void slotDirectKeyPressed(int nKey);
    void slotReturnPressed();

private slots:
    void slotEnterTool(QString strCode);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Q_DISABLE_COPY(ZelkEmployeeSearchHintWidget)

    void markCurrent();

    QList<ZelkEmployeeSearchCandidate> m_candidates;
    QList<ZelkEmployeeSeHintEntryLabel *> m_entries;
    int m_index = 0;
    QLabel *m_noHitLabel = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    QWidget *m_panel = nullptr;
};
