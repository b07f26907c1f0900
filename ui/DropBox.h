// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

namespace clipvane
{

// The small floating box that stays on top of other windows, shows the total download speed
// in kilobytes per second and takes links dragged from a browser.
class CDropBox : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kSize = 48;

    explicit CDropBox(QWidget* owner = nullptr);

    // The total speed in bytes per second; 0 shows the idle picture.
    void SetSpeed(qint64 bytesPerSecond);
    bool IsBusy() const { return !m_text.isEmpty(); }
    // Where the box goes: the stored place, or near the right edge at half height when that is
    // missing or off the screen.
    static QPoint Placement(QPoint stored, QSize screen);

signals:
    void TextDropped(const QString& text);
    void FilesDropped(const QStringList& paths, bool recursive);
    void DoubleClicked();
    void MenuRequested(const QPoint& globalPosition);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_text;
    QPoint m_grab;
    bool m_hovered = false;
};

// The text of a total speed: "%d" of whole kilobytes per second rounded up, or empty at 0.
QString DropBoxSpeedText(qint64 bytesPerSecond);

} // namespace clipvane
