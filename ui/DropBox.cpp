// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/DropBox.h"

#include "ui/Icons.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>

namespace clipvane
{

// Whole kilobytes are rounded up by adding 1023 before dividing: 1 byte/s gives "1", 1024 gives
// "1" and 1025 gives "2". Negative speeds also give the empty text, which IsBusy reads as idle.
QString DropBoxSpeedText(qint64 bytesPerSecond)
{
    return bytesPerSecond > 0 ? QString::number((bytesPerSecond + 1023) / 1024) : QString();
}

// A stored point is dropped when either coordinate is negative, when the box would cross the right
// edge, or when y is within 128 pixels of the bottom. On a 1920x1080 screen, (1900, 500) fails
// because 1900 > 1872, and the box goes to (1824, 540).
QPoint CDropBox::Placement(QPoint stored, QSize screen)
{
    int x = stored.x();
    int y = stored.y();
    if (x < 0 || y < 0 || x > screen.width() - kSize || y > screen.height() - 128)
    {
        x = -1;
        y = -1;
    }
    if (x == -1 || y == -1)
    {
        x = screen.width() - 96;
        y = screen.height() / 2;
    }
    return {x, y};
}

CDropBox::CDropBox(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    // The translucent background lets the icon's transparency and the painter's opacity show
    // through, and showing without activating leaves the focus where it was.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(kSize, kSize);
    setAcceptDrops(true);
    setCursor(Qt::ArrowCursor);
    setToolTip("Drag and drop video link here from your browser");
    setWindowTitle(QString());
}

void CDropBox::SetSpeed(qint64 bytesPerSecond)
{
    const QString text = DropBoxSpeedText(bytesPerSecond);
    // It repaints only when the rounded text changes, so speeds within the same kilobyte cause no
    // redraw. The window title carries the same text.
    if (text == m_text)
    {
        return;
    }
    m_text = text;
    setWindowTitle(text);
    update();
}

void CDropBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Half see-through unless the pointer is on it or it has the focus.
    painter.setOpacity(isActiveWindow() || m_hovered ? 1.0 : 0.5);
    painter.drawPixmap(0, 0, Icons::DropBox(IsBusy()));
    const auto count = static_cast<int>(m_text.size());
    for (int index = 0; index < count; ++index)
    {
        const int digit = m_text.at(index).digitValue();
        // Each digit is 8 pixels wide, and the digits are centred as a group: "123" starts at (48
        // - 24) / 2 = 12 and draws at 12, 20 and 28, each at y 19.
        painter.drawPixmap((kSize - 8 * count) / 2 + 8 * index, (kSize - 10) / 2,
                           Icons::Digit(digit));
    }
}

void CDropBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
    {
        // The pointer's offset from the frame's corner is kept so that dragging moves the box
        // without the grabbed point jumping.
        m_grab = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
}

void CDropBox::mouseMoveEvent(QMouseEvent* event)
{
    if ((event->buttons() & Qt::LeftButton) != 0)
    {
        move(event->globalPosition().toPoint() - m_grab);
    }
}

void CDropBox::mouseDoubleClickEvent(QMouseEvent*)
{
    emit DoubleClicked();
}

void CDropBox::contextMenuEvent(QContextMenuEvent* event)
{
    // From the keyboard, the menu opens at the box's centre, since the box is 48 pixels square.
    const QPoint at = event->reason() == QContextMenuEvent::Keyboard ? mapToGlobal(QPoint(24, 24))
                                                                     : event->globalPos();
    emit MenuRequested(at);
}

void CDropBox::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasText() || event->mimeData()->hasUrls())
    {
        event->setDropAction((event->modifiers() & Qt::ControlModifier) != 0 ? Qt::CopyAction
                                                                             : Qt::MoveAction);
        event->accept();
    }
}

void CDropBox::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasText() || event->mimeData()->hasUrls())
    {
        event->accept();
    }
}

void CDropBox::dropEvent(QDropEvent* event)
{
    const QMimeData* mime = event->mimeData();
    QStringList files;
    // Local files win over any text. Links that are not local files are skipped here and reach
    // TextDropped only as the drop's text. Ctrl or Shift sets the recursive flag.
    for (const QUrl& url : mime->urls())
    {
        if (url.isLocalFile())
        {
            files << url.toLocalFile();
        }
    }
    if (!files.isEmpty())
    {
        emit FilesDropped(files,
                          (event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) != 0);
    }
    else if (mime->hasText() && !mime->text().trimmed().isEmpty())
    {
        emit TextDropped(mime->text());
    }
    else
    {
        // A drop with neither files nor non-blank text is left unaccepted.
        return;
    }
    event->acceptProposedAction();
}

void CDropBox::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange)
    {
        // Opacity depends on isActiveWindow, so gaining or losing activation needs a repaint.
        update();
    }
    QWidget::changeEvent(event);
}

void CDropBox::enterEvent(QEnterEvent*)
{
    m_hovered = true;
    update();
}

void CDropBox::leaveEvent(QEvent*)
{
    m_hovered = false;
    update();
}

} // namespace clipvane
