#include "ui/palettes_wnd.h"

#include <algorithm>

#include <QCoreApplication>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "platform/colorref.h"
#include "ui/corvane_dlg.h"

namespace {

// A swatch's place in the focus chain: it draws nothing and lets the mouse through; the window
// draws the frame of the focused one.
class SwatchStandIn : public QWidget {
  public:
    explicit SwatchStandIn(QWidget* parent) : QWidget(parent) {
        setFocusPolicy(Qt::TabFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void focusInEvent(QFocusEvent* event) override {
        parentWidget()->update();
        QWidget::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override {
        parentWidget()->update();
        QWidget::focusOutEvent(event);
    }
};

}  // namespace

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

int CPalettesWnd::FocusedSwatch() const {
    for (std::size_t s = 0; s < m_swatches.size(); ++s)
        if (m_swatches[s] && m_swatches[s]->hasFocus()) return int(s);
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
    // A stand-in a swatch, made and dropped at the end, so that the focus chain stays in order.
    const std::size_t swatches = 4 * std::size_t(palettes);
    while (m_swatches.size() > swatches) {
        delete m_swatches.back();
        m_swatches.pop_back();
    }
    while (m_swatches.size() < swatches) {
        const int s = int(m_swatches.size());
        auto* swatch = new SwatchStandIn(this);
        swatch->setObjectName(QStringLiteral("swatch%1.%2").arg(s / 4 + 1).arg(s % 4 + 1));
        swatch->setAccessibleName(
            QStringLiteral("Palette %1, Color #%2").arg(s / 4 + 1).arg(s % 4 + 1));
        swatch->setGeometry(SwatchRect(s / 4, s % 4));
        swatch->show();
        m_swatches.emplace_back(swatch);
    }
    ShowColours();
}

void CPalettesWnd::ShowColours() {
    const std::vector<tiles::Palette> all = m_owner->AllPalettes();
    for (std::size_t s = 0; s < m_swatches.size() && s < 4 * all.size(); ++s)
        if (m_swatches[s])
            m_swatches[s]->setAccessibleDescription(HexOf(platform::ToColorRef(all[s / 4][s % 4])));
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
    // The focused swatch framed in the highlight colour, a pixel clear of it all round (the
    // swatches stand three pixels apart).
    if (const int focused = FocusedSwatch(); focused >= 0) {
        dc.setPen(QPen(palette().color(QPalette::Highlight), 1));
        dc.drawRect(SwatchRect(focused / 4, focused % 4).adjusted(-2, -2, 1, 1));
    }
}

void CPalettesWnd::keyPressEvent(QKeyEvent* event) {
    // Escape here ends a pick as it does in the generator window.
    if (m_owner->m_pickIndex != 0 && event->key() == Qt::Key_Escape) {
        QCoreApplication::sendEvent(m_owner, event);
        return;
    }
    const int focused = FocusedSwatch();
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (focused < 0 || (modifiers != Qt::NoModifier && modifiers != Qt::ShiftModifier))
        return QWidget::keyPressEvent(event);
    const int palette = focused / 4, index = focused % 4;
    const int palettes = m_owner->m_paletteCount;
    int to = -1;  // the swatch an arrow key moves to
    switch (event->key()) {
        case Qt::Key_Space:
            if (modifiers != Qt::NoModifier) break;
            m_owner->StartPalettePick(palette, index + 1);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (modifiers != Qt::NoModifier) break;
            m_owner->EditColourOf(palette, index);
            return;
        case Qt::Key_F10:
            if (modifiers != Qt::ShiftModifier) break;
            m_owner->MenuOnSwatch(palette, index,
                                  mapToGlobal(SwatchRect(palette, index).bottomLeft()));
            return;
        // Along a row, on into the next column's row at its end; up and down the palettes.
        case Qt::Key_Left:
            to = index > 0 ? focused - 1 : palette >= kRows ? 4 * (palette - kRows) + 3 : -1;
            break;
        case Qt::Key_Right:
            to = index < 3 ? focused + 1 : palette + kRows < palettes ? 4 * (palette + kRows) : -1;
            break;
        case Qt::Key_Up:
            to = palette > 0 ? focused - 4 : -1;
            break;
        case Qt::Key_Down:
            to = palette + 1 < palettes ? focused + 4 : -1;
            break;
        default:
            break;
    }
    if (modifiers == Qt::NoModifier && to >= 0 && std::size_t(to) < m_swatches.size() &&
        m_swatches[std::size_t(to)]) {
        m_swatches[std::size_t(to)]->setFocus(Qt::OtherFocusReason);
        return;
    }
    QWidget::keyPressEvent(event);
}

void CPalettesWnd::mouseReleaseEvent(QMouseEvent* event) {
    const int swatch = SwatchAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || swatch < 0) return QWidget::mouseReleaseEvent(event);
    if (m_swatches[std::size_t(swatch)])
        m_swatches[std::size_t(swatch)]->setFocus(Qt::MouseFocusReason);
    m_owner->StartPalettePick(swatch / 4, swatch % 4 + 1);
}

void CPalettesWnd::mouseDoubleClickEvent(QMouseEvent* event) {
    const int swatch = SwatchAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || swatch < 0)
        return QWidget::mouseDoubleClickEvent(event);
    // The first click's pick ends as Edit Colour opens, the colour back as it was; the button's
    // release comes while the dialog is up, and so begins no pick.
    m_owner->EditColourOf(swatch / 4, swatch % 4);
}

void CPalettesWnd::contextMenuEvent(QContextMenuEvent* event) {
    // The generator window's menu, its Edit Colour on the swatch clicked or focused (palette
    // 1's first elsewhere).
    int swatch = event->reason() == QContextMenuEvent::Mouse ? SwatchAt(event->pos()) : -1;
    QPoint global = event->globalPos();
    if (event->reason() != QContextMenuEvent::Mouse && (swatch = FocusedSwatch()) >= 0)
        global = mapToGlobal(SwatchRect(swatch / 4, swatch % 4).bottomLeft());
    swatch = std::max(swatch, 0);
    m_owner->MenuOnSwatch(swatch / 4, swatch % 4, global);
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
