#include "platform/picture_view.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionFocusRect>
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

// Whether a device pixel whose centre lies 'centre' device pixels from the viewport's left
// (top) edge is the viewport's, which is 'extent' window pixels wide (tall). At a fractional
// scale an edge may cut a device pixel in half; the toolkit gives such a pixel to the widget
// on the right (below), and so it is here.
bool CentreOnViewport(double centre, int extent, double ratio) {
    return centre > 0 && centre <= extent * ratio;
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
    // Drawing copies whole 32-bit pixels, or looks up an indexed picture's bytes in its colour
    // table; any other depth is converted once here.
    m_picture =
        picture.isNull() || picture.depth() == 32 || picture.format() == QImage::Format_Indexed8
            ? picture
            : picture.convertToFormat(QImage::Format_ARGB32);
    m_zoom = 1.0;
    Layout();
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

void PictureView::ReplacePicture(const QImage& picture) {
    if (picture.isNull() || picture.size() != m_picture.size()) return SetPicture(picture);
    m_picture = picture.depth() == 32 || picture.format() == QImage::Format_Indexed8
                    ? picture
                    : picture.convertToFormat(QImage::Format_ARGB32);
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

std::optional<QPoint> PictureView::PixelAt(QPointF viewportPoint) const {
    if (m_picture.isNull()) return std::nullopt;
    // The device pixel under the point, counted from the window's top-left corner, as the
    // window's device pixels are what is drawn; its centre then taken from the viewport's
    // corner, as painting does.
    const double ratio = viewport()->devicePixelRatioF();
    const QPointF origin = QPointF(viewport()->mapTo(window(), QPoint(0, 0))) * ratio;
    const QPointF device = (viewportPoint * ratio) + origin;
    const double centreX = std::floor(device.x() + 1e-6) + 0.5 - origin.x();
    const double centreY = std::floor(device.y() + 1e-6) + 0.5 - origin.y();
    // Only what the viewport shows: not under a scroll bar.
    if (!CentreOnViewport(centreX, viewport()->width(), ratio) ||
        !CentreOnViewport(centreY, viewport()->height(), ratio))
        return std::nullopt;
    const long long x = ColumnAt(centreX, ratio), y = RowAt(centreY, ratio);
    if (x < 0 || y < 0 || x >= m_picture.width() || y >= m_picture.height()) return std::nullopt;
    return QPoint(static_cast<int>(x), static_cast<int>(y));
}

long long PictureView::ColumnAt(double centre, double ratio) const {
    return IndexAt(centre, ratio, horizontalScrollBar()->value(), m_picture.width());
}

long long PictureView::RowAt(double centre, double ratio) const {
    return IndexAt(centre, ratio, verticalScrollBar()->value(), m_picture.height());
}

long long PictureView::IndexAt(double centre, double ratio, int scroll, int size) const {
    const double content = centre / ratio + scroll;  // in window pixels of the zoomed picture
    const auto at = static_cast<long long>(std::floor(content / m_zoom));
    // Zoomed out, the picture may end inside a device pixel: the last one it touches shows its
    // last pixel rather than the background.
    if (at == size && content - 0.5 / ratio < size * m_zoom - 1e-9) return size - 1;
    return at;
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
    // Drawn device pixel by device pixel, each taking the picture pixel under its centre (the
    // mapping PixelAt uses), and put on the device one to one: nearest neighbour at any zoom
    // and scale, and only the exposed part, whatever the picture's size.
    const QTransform toDevice = painter.deviceTransform();
    const double ratio = toDevice.m11();
    const QRect exposed = toDevice.mapRect(QRectF(event->rect())).toAlignedRect();
    // The device columns (rows) that show the picture, and which picture column (row) each
    // shows; the mapping only grows, so they are one run.
    const auto run = [&](int from, int to, double origin, int size, bool columns) {
        std::vector<int> picked;
        int first = to;
        const int extent = columns ? viewport()->width() : viewport()->height();
        for (int d = from; d < to; ++d) {
            const double centre = d + 0.5 - origin;
            if (!CentreOnViewport(centre, extent, ratio)) continue;
            const long long at = columns ? ColumnAt(centre, ratio) : RowAt(centre, ratio);
            if (at < 0) continue;
            if (at >= size) break;
            if (picked.empty()) first = d;
            picked.push_back(static_cast<int>(at));
        }
        return std::pair{first, std::move(picked)};
    };
    const auto [left, columns] =
        run(exposed.left(), exposed.right() + 1, toDevice.dx(), m_picture.width(), true);
    const auto [top, rows] =
        run(exposed.top(), exposed.bottom() + 1, toDevice.dy(), m_picture.height(), false);
    if (columns.empty() || rows.empty()) return;
    const bool indexed = m_picture.format() == QImage::Format_Indexed8;
    QImage shown(static_cast<int>(columns.size()), static_cast<int>(rows.size()),
                 indexed ? QImage::Format_RGB32 : m_picture.format());
    const QList<QRgb> table = indexed ? m_picture.colorTable() : QList<QRgb>();
    for (int y = 0; y < shown.height(); ++y) {
        auto* out = reinterpret_cast<quint32*>(shown.scanLine(y));
        if (indexed) {
            const uchar* in = m_picture.constScanLine(rows[y]);
            for (int x = 0; x < shown.width(); ++x) out[x] = table.value(in[columns[x]]);
        } else {
            const auto* in = reinterpret_cast<const quint32*>(m_picture.constScanLine(rows[y]));
            for (int x = 0; x < shown.width(); ++x) out[x] = in[columns[x]];
        }
    }
    // At the scale of the device, so that each of its pixels lands on one device pixel.
    shown.setDevicePixelRatio(ratio);
    painter.drawImage(QPointF((left - toDevice.dx()) / ratio, (top - toDevice.dy()) / ratio),
                      shown);
    if (hasFocus()) {
        // The keyboard is here (Tab brought it): the arrows scroll, Ctrl+plus and minus zoom.
        QStyleOptionFocusRect focus;
        focus.initFrom(viewport());
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, viewport());
    }
}

void PictureView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void PictureView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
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
