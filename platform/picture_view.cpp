#include "platform/picture_view.h"

#include <algorithm>
#include <cmath>

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QWheelEvent>

namespace platform {

namespace {

// The zooms offered, smallest first; FitZoom() joins them below 1×.
constexpr double kZooms[] = {1.0 / 16, 1.0 / 12, 1.0 / 8, 1.0 / 6, 1.0 / 4, 1.0 / 3,
                             1.0 / 2,  2.0 / 3,  1,       2,       3,       4,
                             6,        8,        12,      16};
constexpr double kSame = 1e-9;  // zooms closer than this are one

// Pixels covered by n picture pixels at zoom, counting a part pixel as one.
int Covered(int n, double zoom) {
    return static_cast<int>(std::ceil(n * zoom - 1e-6));
}

}  // namespace

PictureView::PictureView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setBackgroundRole(QPalette::Window);
    // Clicks and movements over the picture belong to the window; the scroll bars keep theirs.
    // The view lets them through (a scroll area passes them on to its parent), movements
    // without a button included, which Qt would drop at a widget that does not track them.
    viewport()->setAttribute(Qt::WA_TransparentForMouseEvents);
    setMouseTracking(true);
    const auto shortcut = [this](QKeySequence keys, auto action) {
        auto* s = new QShortcut(keys, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, action);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Plus), [this] { ZoomIn(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { ZoomIn(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus), [this] { ZoomOut(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_0), [this] { SetZoom(1.0); });
}

void PictureView::SetRoom(const QRect& room) {
    m_room = room;
    Layout();
}

void PictureView::SetPicture(const QImage& picture) {
    m_picture = picture;
    m_zoom = 1.0;
    Layout();
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

double PictureView::FitZoom() const {
    if (m_picture.isNull() || m_room.isEmpty()) return 1.0;
    const QSize size = m_picture.size();
    return std::min(
        {1.0, double(m_room.width()) / size.width(), double(m_room.height()) / size.height()});
}

void PictureView::SetZoom(double zoom, std::optional<QPoint> anchor) {
    zoom = std::clamp(zoom, FitZoom(), kMaxZoom);
    if (std::abs(zoom - m_zoom) < kSame) return;
    const QPoint at = anchor.value_or(QPoint(0, 0));
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QPointF picturePoint = (QPointF(at) + scroll) / m_zoom;
    m_zoom = zoom;
    Layout();
    const QPointF newScroll = picturePoint * m_zoom - QPointF(at);
    horizontalScrollBar()->setValue(static_cast<int>(std::lround(newScroll.x())));
    verticalScrollBar()->setValue(static_cast<int>(std::lround(newScroll.y())));
    viewport()->update();
}

void PictureView::ZoomIn(std::optional<QPoint> anchor) {
    for (double zoom : kZooms)
        if (zoom > m_zoom + kSame) return SetZoom(zoom, anchor);
}

void PictureView::ZoomOut(std::optional<QPoint> anchor) {
    double next = FitZoom();
    for (double zoom : kZooms)
        if (zoom < m_zoom - kSame && zoom > next) next = zoom;
    SetZoom(next, anchor);
}

std::optional<QPoint> PictureView::PixelAt(QPoint viewportPoint) const {
    if (m_picture.isNull() || !viewport()->rect().contains(viewportPoint)) return std::nullopt;
    const QPoint content =
        viewportPoint + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QSize scaled = ScaledSize();
    if (content.x() < 0 || content.y() < 0 || content.x() >= scaled.width() ||
        content.y() >= scaled.height())
        return std::nullopt;
    // The pixel under the screen pixel's centre, as drawn (zoomed out, some picture pixels
    // fall between screen pixels); the last screen pixel, partly covered, takes the last one.
    const QSize size = m_picture.size();
    const int x = static_cast<int>(std::floor((content.x() + 0.5) / m_zoom));
    const int y = static_cast<int>(std::floor((content.y() + 0.5) / m_zoom));
    return QPoint(std::min(x, size.width() - 1), std::min(y, size.height() - 1));
}

QSize PictureView::ScaledSize() const {
    if (m_picture.isNull()) return {0, 0};
    const QSize size = m_picture.size();
    return {Covered(size.width(), m_zoom), Covered(size.height(), m_zoom)};
}

void PictureView::Layout() {
    const QSize scaled = ScaledSize();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    bool needH = scaled.width() > m_room.width();
    bool needV = scaled.height() > m_room.height();
    if (needH && !needV) needV = scaled.height() + bar > m_room.height();
    if (needV && !needH) needH = scaled.width() + bar > m_room.width();
    const int width = std::min(scaled.width() + (needV ? bar : 0), m_room.width());
    const int height = std::min(scaled.height() + (needH ? bar : 0), m_room.height());
    setHorizontalScrollBarPolicy(needH ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(needV ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setGeometry(QRect(m_room.topLeft(), QSize(std::max(width, 0), std::max(height, 0))));
    const int viewWidth = width - (needV ? bar : 0), viewHeight = height - (needH ? bar : 0);
    horizontalScrollBar()->setRange(0, std::max(0, scaled.width() - viewWidth));
    horizontalScrollBar()->setPageStep(std::max(1, viewWidth));
    horizontalScrollBar()->setSingleStep(std::max(1, viewWidth / 20));
    verticalScrollBar()->setRange(0, std::max(0, scaled.height() - viewHeight));
    verticalScrollBar()->setPageStep(std::max(1, viewHeight));
    verticalScrollBar()->setSingleStep(std::max(1, viewHeight / 20));
}

void PictureView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    if (m_picture.isNull()) return;
    const QSize size = m_picture.size();
    const QPoint scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // Only the picture pixels under the exposed part are drawn, each as a square of the
    // zoom's size: nearest neighbour, whatever the picture's size.
    const QRect exposed = event->rect().translated(scroll);
    const int left = std::max(0, static_cast<int>(std::floor(exposed.left() / m_zoom)));
    const int top = std::max(0, static_cast<int>(std::floor(exposed.top() / m_zoom)));
    const int right =
        std::min(size.width(), static_cast<int>(std::ceil((exposed.right() + 1) / m_zoom)));
    const int bottom =
        std::min(size.height(), static_cast<int>(std::ceil((exposed.bottom() + 1) / m_zoom)));
    if (right <= left || bottom <= top) return;
    const QRect source(left, top, right - left, bottom - top);
    const QRectF target(left * m_zoom - scroll.x(), top * m_zoom - scroll.y(),
                        source.width() * m_zoom, source.height() * m_zoom);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(target, m_picture, source);
}

bool PictureView::event(QEvent* event) {
    // A scroll area leaves the wheel to its viewport, which lets the mouse through here.
    if (event->type() == QEvent::Wheel) {
        wheelEvent(static_cast<QWheelEvent*>(event));
        return event->isAccepted();
    }
    return QAbstractScrollArea::event(event);
}

void PictureView::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        const QPoint at = viewport()->mapFrom(this, event->position().toPoint());
        if (event->angleDelta().y() > 0)
            ZoomIn(at);
        else if (event->angleDelta().y() < 0)
            ZoomOut(at);
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void PictureView::scrollContentsBy(int, int) {
    viewport()->update();
}

}  // namespace platform
