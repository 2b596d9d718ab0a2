#include "ui/palettes_wnd.h"

#include <QCoreApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "platform/colorref.h"
#include "ui/corvane_dlg.h"

CPalettesWnd::CPalettesWnd(CCorvaneDlg* owner) : QWidget(owner, Qt::Tool), m_owner(owner) {
    setObjectName(QStringLiteral("Palettes"));
    setWindowTitle(QStringLiteral("Palettes"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    owner->installEventFilter(this);
}

bool CPalettesWnd::eventFilter(QObject* watched, QEvent* event) {
    // Beside the generator window wherever it goes.
    if (watched == m_owner && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        Refresh();
    return QWidget::eventFilter(watched, event);
}

QRect CPalettesWnd::SwatchRect(int palette, int index) {
    const int left = 10 + kColumnWidth * (palette / kRows) + 28 + 18 * index;
    const int top = 8 + kRowHeight * (palette % kRows);
    return {left, top, kSwatchSize, kSwatchSize};
}

int CPalettesWnd::SwatchAt(QPoint point) const {
    const int palettes = m_owner->m_paletteCount;
    for (int p = 0; p < palettes; ++p)
        for (int k = 0; k < 4; ++k)
            if (SwatchRect(p, k).contains(point)) return 4 * p + k;
    return -1;
}

void CPalettesWnd::Refresh() {
    const int palettes = m_owner->m_paletteCount;
    const int columns = (palettes + kRows - 1) / kRows;
    const int rows = palettes < kRows ? palettes : kRows;
    setFixedSize(10 + kColumnWidth * columns, 8 + kRowHeight * rows + 4);
    // Beside the generator window, its top level with the generator window's.
    const QRect frame = m_owner->frameGeometry();
    move(frame.right() + 8, frame.top());
    update();
}

void CPalettesWnd::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    const std::vector<tiles::Palette> all = m_owner->AllPalettes();
    for (int p = 0; p < static_cast<int>(all.size()); ++p) {
        const QRect first = SwatchRect(p, 0);
        dc.drawText(QRect(first.left() - 28, first.top(), 24, first.height()),
                    Qt::AlignRight | Qt::AlignVCenter, QString::number(p + 1));
        for (int k = 0; k < 4; ++k)
            dc.fillRect(SwatchRect(p, k), QColor(tiles::RedOf(all[p][k]), tiles::GreenOf(all[p][k]),
                                                 tiles::BlueOf(all[p][k])));
    }
}

void CPalettesWnd::keyPressEvent(QKeyEvent* event) {
    // Escape here ends a pick as it does in the generator window.
    if (m_owner->m_pickIndex != 0 && event->key() == Qt::Key_Escape) {
        QCoreApplication::sendEvent(m_owner, event);
        return;
    }
    QWidget::keyPressEvent(event);
}

void CPalettesWnd::mouseReleaseEvent(QMouseEvent* event) {
    const int swatch = SwatchAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || swatch < 0) return QWidget::mouseReleaseEvent(event);
    m_owner->StartPalettePick(swatch / 4, swatch % 4 + 1);
}

bool CPalettesWnd::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int swatch = SwatchAt(help->pos());
        if (swatch < 0) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        const tiles::Color colour = m_owner->AllPalettes()[std::size_t(swatch / 4)][swatch % 4];
        QToolTip::showText(help->globalPos(),
                           QStringLiteral("Palette %1, Color #%2: %3")
                               .arg(swatch / 4 + 1)
                               .arg(swatch % 4 + 1)
                               .arg(HexOf(platform::ToColorRef(colour))),
                           this, SwatchRect(swatch / 4, swatch % 4));
        return true;
    }
    return QWidget::event(event);
}
