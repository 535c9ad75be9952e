/*
 * Small value types and the arithmetic between them. None of them keeps shared state, and the
 * operations return new values instead of changing their operands. A Rect stores its origin and
 * size and derives the far edges on demand. A Transform works on Points, and boxes go through it
 * corner by corner. Inversion is the one operation that can have no result.
 */
#pragma once
// Points, rectangles and 2D affine transforms in content points (y grows downwards).
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace dev {

struct Point {
    double x = 0;
    double y = 0;

    friend Point operator+(Point a, Point b) { return { a.x + b.x, a.y + b.y }; }
    friend Point operator-(Point a, Point b) { return { a.x - b.x, a.y - b.y }; }
    friend Point operator*(Point a, double s) { return { a.x * s, a.y * s }; }
    bool operator==(const Point&) const = default;
    // hypot avoids the overflow or underflow that squaring very large or tiny coordinates could
    // cause.
    double length() const { return std::hypot(x, y); }
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double left() const { return x; }
    double top() const { return y; }
    double right() const { return x + width; }
    double bottom() const { return y + height; }
    Point centre() const { return { x + width / 2, y + height / 2 }; }
    bool isEmpty() const { return width <= 0 || height <= 0; }
    // All four edges count as inside, so a point on a shared border belongs to both neighbours.
    bool contains(Point p) const { return p.x >= x && p.x <= right() && p.y >= y && p.y <= bottom(); }
    // Strict comparisons: boxes that only touch do not intersect. {0,0,10,10} and {10,0,5,5} fail
    // on 10 < 10.
    bool intersects(const Rect& o) const
    {
        return x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom();
    }
    Rect united(const Rect& o) const
    {
        const double l = std::min(x, o.x), t = std::min(y, o.y);
        return { l, t, std::max(right(), o.right()) - l, std::max(bottom(), o.bottom()) - t };
    }
    // Disjoint boxes give a size clamped to 0, never a negative one: {0,0,10,10} and {20,0,5,5}
    // give {20,0,0,5}, which isEmpty reports as empty.
    Rect intersected(const Rect& o) const
    {
        const double l = std::max(x, o.x), t = std::max(y, o.y);
        const double r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
        return { l, t, std::max(0.0, r - l), std::max(0.0, b - t) };
    }
    bool operator==(const Rect&) const = default;
};

// Insets of the safe area from the visible screen's edges, in content points.
struct Insets {
    double left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Insets&) const = default;
};

// x' = a*x + c*y + tx, y' = b*x + d*y + ty. (A * B) maps through B first, then A.
struct Transform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static Transform translation(double x, double y) { return { 1, 0, 0, 1, x, y }; }
    static Transform scaling(double sx, double sy) { return { sx, 0, 0, sy, 0, 0 }; }
    // With y growing downwards a positive angle turns clockwise on screen: 90 degrees takes (1,0)
    // to (0,1), up to rounding.
    static Transform rotation(double degrees)
    {
        const double r = degrees * std::numbers::pi / 180.0;
        const double cs = std::cos(r), sn = std::sin(r);
        return { cs, sn, -sn, cs, 0, 0 };
    }

    // Order matters: translation(10,0) * scaling(2,2) takes (3,0) to (16,0), while the swapped
    // product takes it to (26,0).
    Transform operator*(const Transform& o) const
    {
        return { a * o.a + c * o.b,       b * o.a + d * o.b,       a * o.c + c * o.d,
                 b * o.c + d * o.d,       a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty };
    }
    Point map(Point p) const { return { a * p.x + c * p.y + tx, b * p.x + d * p.y + ty }; }
    // The axis-aligned box around the mapped corners.
    Rect mapRect(const Rect& r) const
    {
        // All four corners are needed, because under rotation or shear any of them can become an
        // extreme.
        const Point p[4] = { map({ r.x, r.y }), map({ r.right(), r.y }), map({ r.x, r.bottom() }),
                             map({ r.right(), r.bottom() }) };
        double l = p[0].x, t = p[0].y, rr = p[0].x, bb = p[0].y;
        for (const Point& q : p) {
            l = std::min(l, q.x);
            t = std::min(t, q.y);
            rr = std::max(rr, q.x);
            bb = std::max(bb, q.y);
        }
        return { l, t, rr - l, bb - t };
    }
    // None when the transform collapses the plane (a scale of 0).
    std::optional<Transform> inverted() const
    {
        const double det = a * d - b * c;
        if (std::abs(det) < 1e-12)
            return std::nullopt;
        const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
        // The new offset is the old one sent through the inverted linear part and negated. For
        // scale 2 and tx 10 it is -5, so 16 maps back to 3.
        return Transform { ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty) };
    }
    bool isIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
};

} // namespace dev
